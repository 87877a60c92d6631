// Recording files on the virtual card: names, camera mode, back-links, size limits, write
// retries and the file information at close.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "main/card_check.h"
#include "plat/plat.h"
#include "qrformat/file_info.h"
#include "qrformat/verify.h"
#include "recording_fixtures.h"
#include "sdrec/files.h"
#include "sim_fixture.h"
#include "vorn.h"

namespace {

// 2009-03-05 14:07:09 and 23:00:00 / 23:05:00 of the same day.
constexpr time_t kAfternoon = 1236262029;
constexpr time_t kLate = 1236294000;

// Drives the recorder's file functions against a simulated unit. They work on program-wide
// globals, so SetUp has to restore what an earlier test may have left in g_system and the flags.
class RecordingFiles : public simtest::SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        system_clear();
        g_system.model_id = 4;
        g_system.hw_version = 2;
        g_system.sw_version = 0x0101014B;
        g_system.disk_size = 7648800;
        // The test with six failed writes leaves both flags changed; without these two lines the
        // tests after it would start in the write error state.
        flagWriteError = 0;
        flagMain = 1;
        gVornDev = plat::open("/dev/vorn", O_RDWR | O_NONBLOCK);
        ASSERT_GE(gVornDev, 0);
        CheckWriteProtect();
    }
    void TearDown() override
    {
        // A test may end with its file still open, as LargestRecordAndRefusedRecord does; it has
        // to be finished while the simulated unit still exists.
        if (gFP > 0) closeFile(0);
        plat::close(gVornDev);
        gVornDev = 0;
        SimFixture::TearDown();
    }

    static std::string open_at(uint32_t kind, time_t when, uint32_t index)
    {
        g_system.nFileIndex = index;
        struct timeval tv {when, 0};
        EXPECT_EQ(openFile(kind, &tv), 0);
        return newest_name(kind);
    }

    // Takes the last directory entry, which is the newest file as long as the listing is in name
    // order and a test's indexes do not fall. At the equal index 37 "NOGPS" still sorts behind
    // "2009", since letters follow digits.
    static std::string newest_name(uint32_t kind)
    {
        struct dirent** list = nullptr;
        const char* dir = is_event_kind(kind) ? "/mnt/mmc/data/event" : "/mnt/mmc/data/normal";
        const int n = plat::scandir(dir, &list);
        // The count includes "." and "..", so there is a recording to name only from 3 on; an
        // empty or failed listing gives an empty name.
        std::string name = n > 2 ? list[n - 1]->d_name : "";
        for (int i = 0; i < n; ++i) free(list[i]);
        free(list);
        return name;
    }

    std::vector<uint8_t> card_bytes(const std::string& rel)
    {
        std::ifstream in(unit().card_dir() / rel, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    static std::string faults_of(const std::vector<uint8_t>& bytes)
    {
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        std::string all;
        for (const auto& f : qrf::verify_recording(in, bytes.size()))
            all += std::to_string(f.offset) + ": " + f.message + "\n";
        return all;
    }

    // Writes one record the way the recorder hands it over: header and payload in one block.
    static int write_record(uint16_t type, uint32_t size, uint32_t time_sec)
    {
        static uint32_t sequence = 0;
        std::vector<uint8_t> block(qrf::kFrameInfoSize + size);
        FRAMEINFO h = fixtures::header(type, size, time_sec, 0, ++sequence);
        const auto payload = fixtures::payload_for(type, size);
        std::memcpy(block.data(), &h, sizeof h);
        std::memcpy(block.data() + qrf::kFrameInfoSize, payload.data(), size);
        // The result is the length of the whole record, 28 + size, or 0 when it was refused or not
        // written: a 400-byte payload gives 428.
        return writeFrame2File(reinterpret_cast<FRAMEINFO*>(block.data()));
    }

    std::vector<int64_t> camera_commands() const
    {
        std::vector<int64_t> codes;
        for (const auto& e : simtest::events_of(events(), "command")) {
            const auto code = static_cast<int64_t>(simtest::number(e, "code"));
            if (code == 24 || code == 25) codes.push_back(code);
        }
        return codes;
    }
};

// The last digit of a name is the kind plus one. A clock just after the 1970 start counts as not
// set, so time 5 yields NOGPS and the index again in place of date and time.
TEST_F(RecordingFiles, NamesCarryIndexKindAndClock)
{
    struct Case {
        uint32_t kind;
        time_t when;
        uint32_t index;
        const char* name;
    };
    const Case cases[] = {
        {0, kAfternoon, 37, "00000037-20090305-140709-1.qr"},
        {0, 5, 37, "00000037-NOGPS00000037-1.qr"},
        {1, kAfternoon, 40, "00000040-20090305-140709-2.qr"},
        {1, 5, 41, "00000041-NOGPS00000041-2.qr"},
        {2, kAfternoon, 42, "00000042-20090305-140709-3.qr"},
        {1, 2208988800, 43, "00000043-20400101-000000-2.qr"},  // past 2038 on the 32-bit board
    };
    for (const auto& c : cases) {
        EXPECT_EQ(open_at(c.kind, c.when, c.index), c.name);
        EXPECT_EQ(g_system.nFileIndex.load(), c.index + 1);
        closeFile(0);
    }
}

TEST_F(RecordingFiles, CameraModeFollowsTheHourOfOrdinaryFilesOnly)
{
    // The mode is remembered for the whole program run; start from day mode as at boot.
    open_at(0, kAfternoon, 1);
    closeFile(0);
    // Opening the first file may itself have sent a command, depending on the mode left by earlier
    // tests, so only the codes after this count are compared.
    const size_t before = camera_commands().size();
    open_at(1, kLate, 2);  // event files leave the camera alone
    closeFile(0);
    open_at(0, kLate, 3);  // night
    closeFile(0);
    open_at(0, kLate + 300, 4);  // still night: nothing sent
    closeFile(0);
    open_at(0, 3600, 5);  // one hour after the 1970 start: still night
    closeFile(0);
    open_at(0, 8 * 3600, 6);  // day again
    closeFile(0);
    const auto codes = camera_commands();
    // One 25 for the night at 23:00, nothing for 23:05 and 01:00, one 24 for the day at 08:00.
    EXPECT_EQ(std::vector<int64_t>(codes.begin() + static_cast<long>(before), codes.end()),
              (std::vector<int64_t>{25, 24}));
}

TEST_F(RecordingFiles, BackLinksAndFileInformation)
{
    const std::string name = open_at(0, kAfternoon, 1);
    // P before the first key picture, two groups, GPS and audio records in between.
    const uint16_t types[] = {1, 0, 1, 2, 4, 0, 1, 2, 0, 1};
    uint32_t t = 1000;
    // Times run from 1000 to 1009, one second a record. The offsets below hold only if every
    // record is written, hence the fatal check.
    for (uint16_t type : types) ASSERT_GT(write_record(type, type == 2 ? 528 : type == 4 ? 8192 : 400, t++), 0);
    finfo.stime = 1000;
    closeFile(0);

    const auto bytes = card_bytes("data/normal/" + name);
    EXPECT_EQ(faults_of(bytes), "");

    // The file information is the last 112 bytes. Here it follows 7 pictures, 2 GPS records and 1
    // audio record, so it starts at 12328 in a file of 12440 bytes.
    const auto fi = qrf::decode_fileinfo(std::span<const uint8_t, 112>(bytes.data() + bytes.size() - 112, 112));
    EXPECT_EQ(fi.size, bytes.size());
    EXPECT_EQ(fi.etime, 1009U);
    // Offsets: each picture record is 428 bytes, GPS 556, audio 8220.
    const uint32_t third_key = 428 * 5 + 556 * 2 + 8220;  // after P I P G A I P G
    EXPECT_EQ(fi.pPrevVFrame, third_key);
    EXPECT_EQ(fi.pPrevGFrame, 428U * 5 + 556 + 8220);  // after P I P G A I P
}

TEST_F(RecordingFiles, EmptyAndSingleKeyFiles)
{
    const std::string empty = open_at(0, kAfternoon, 1);
    closeFile(0);
    auto bytes = card_bytes("data/normal/" + empty);
    ASSERT_EQ(bytes.size(), 112U);
    auto fi = qrf::decode_fileinfo(std::span<const uint8_t, 112>(bytes.data(), 112));
    EXPECT_EQ(fi.size, 112U);
    EXPECT_EQ(fi.stime, 0U);
    EXPECT_EQ(fi.etime, 0U);
    // 0xFFFFFFFF marks a file without a key picture, because 0 already means exactly one; the GPS
    // field simply holds 0 when there is no GPS record.
    EXPECT_EQ(fi.pPrevVFrame, 0xFFFFFFFFU);
    EXPECT_EQ(fi.pPrevGFrame, 0U);

    const std::string one = open_at(0, kAfternoon, 2);
    // The GPS record goes first to put the key picture at offset 556, so that the 0 expected below
    // cannot be mistaken for its offset.
    write_record(2, 528, 1);
    write_record(0, 400, 2);
    closeFile(0);
    bytes = card_bytes("data/normal/" + one);
    fi = qrf::decode_fileinfo(std::span<const uint8_t, 112>(bytes.data() + bytes.size() - 112, 112));
    EXPECT_EQ(fi.pPrevVFrame, 0U) << "exactly one key picture, whatever its offset";
}

TEST_F(RecordingFiles, LargestRecordAndRefusedRecord)
{
    open_at(0, kAfternoon, 1);
    // The limit counts the 28-byte header: 655332 + 28 = 655360 just fits, while 655336 gives
    // 655364 and is refused with nothing written.
    EXPECT_EQ(write_record(1, 655332, 1), 655360);
    testing::internal::CaptureStdout();
    EXPECT_EQ(write_record(1, 655336, 2), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("size [655364]  !!!!"), std::string::npos) << out;
    EXPECT_EQ(GetCurOffset(), 655360U);
}

TEST_F(RecordingFiles, FullCardRetriesUntilAWriteSucceeds)
{
    open_at(0, kAfternoon, 1);
    // On ENOSPC the retries happen inside one call, so five failures and the success show as a
    // single return of 428. With EIO, further down, each call makes one attempt and returns 0.
    unit().fail_card_writes(5, ENOSPC);
    testing::internal::CaptureStdout();
    EXPECT_EQ(write_record(0, 400, 1), 428);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("!!!!  write file error [28] !!!!"), std::string::npos);
    EXPECT_EQ(GetCurOffset(), 428U) << "the record is in the file once";
    EXPECT_EQ(flagWriteError.load(), 0U);

    // The count started again after the success: five more failures are still tolerated.
    unit().fail_card_writes(5, EIO);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(write_record(1, 400, 2), 0);
    EXPECT_EQ(flagWriteError.load(), 0U);
    EXPECT_EQ(write_record(1, 400, 3), 428);
}

TEST_F(RecordingFiles, SixFailuresSetTheWriteErrorAndTheFileStillCloses)
{
    const std::string name = open_at(0, kAfternoon, 1);
    finfo.stime = 1;
    ASSERT_EQ(write_record(0, 400, 1), 428);
    ASSERT_EQ(write_record(2, 528, 1), 556);
    unit().fail_card_writes(6, EIO);
    // The first record to fail is a GPS one, which would have started at 428 + 556 = 984; the
    // check of pPrevGFrame at the end depends on it.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(write_record(i == 0 ? 2 : 1, i == 0 ? 528 : 400, 2), 0);
    EXPECT_EQ(flagWriteError.load() & 1U, 1U);
    EXPECT_EQ(flagMain.load(), 0U);
    // Later records are dropped without another attempt; the file is still finished.
    EXPECT_EQ(write_record(1, 400, 3), 0);
    // The six injected failures were used up before the last record, so its 0 came from the error
    // state and not from the card.
    closeFile(0);
    const auto bytes = card_bytes("data/normal/" + name);
    EXPECT_EQ(faults_of(bytes), "");
    const auto fi = qrf::decode_fileinfo(std::span<const uint8_t, 112>(bytes.data() + bytes.size() - 112, 112));
    EXPECT_EQ(fi.size, 428U + 556 + 112);
    EXPECT_EQ(fi.etime, 3U) << "the last record handed over, also when its write failed";
    EXPECT_EQ(fi.pPrevGFrame, 428U) << "a GPS record that never reached the card heads no chain";
}

}  // namespace
