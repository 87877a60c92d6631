// Card preparation: the next file number from recording names only, and the completion of
// recordings that lost power before their close when the card is checked.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <variant>

#include "card_fixture.h"
#include "main/card_check.h"
#include "plat/plat.h"
#include "qrformat/file_info.h"
#include "qrformat/verify.h"
#include "recording_fixtures.h"
#include "vorn.h"

namespace {

namespace fs = std::filesystem;

class CardPreparation : public cardtest::CardFixture {
protected:
    // Runs a worker body on its own thread as main does; returns its console output.
    std::string run_worker(void* (*body)(void*))
    {
        // The worker gets this counter as its argument and is expected to leave 255 in it when it
        // finishes. It lives on this stack frame, so the join must come before the function
        // returns.
        std::atomic<int> done{0};
        pthread_t thread{};
        // Capture starts before the thread exists and ends after the join, so the returned text
        // holds the worker's whole output.
        testing::internal::CaptureStdout();
        EXPECT_EQ(plat::thread_create(&thread, nullptr, body, &done), 0);
        plat::thread_join(thread, nullptr);
        EXPECT_EQ(done, 255);
        return testing::internal::GetCapturedStdout();
    }

    void write_config(const SYSCFG& cfg)
    {
        // The fixed-extent span below needs exactly kSysCfgSize bytes, so the buffer is sized up
        // front.
        std::vector<uint8_t> bytes(qrf::kSysCfgSize);
        qrf::encode(cfg, std::span<uint8_t, qrf::kSysCfgSize>(bytes.data(), qrf::kSysCfgSize));
        write_bytes("/mnt/mmc/_qr.cfg", bytes);
    }

    static std::vector<qrf::Fault> faults_of(const std::vector<uint8_t>& file)
    {
        std::istringstream in(std::string(file.begin(), file.end()));
        return qrf::verify_recording(in, file.size());
    }
};

TEST_F(CardPreparation, NamesThatAreNoRecordingsDoNotRestartTheFileNumbers)
{
    // "lost+found" and stray files sort after the digits, so they head a reverse listing.
    fs::create_directories(host("/mnt/mmc/data/normal/lost+found"));
    make_file("/mnt/mmc/data/normal/notes.txt", 10);
    make_file("/mnt/mmc/data/normal/00000123-NOGPS00000123-1.qr", 10);
    make_file("/mnt/mmc/data/event/FOUND.000", 10);
    // This is the highest number among the recording names of both folders, so the next index is
    // 456 + 1 = 457.
    make_file("/mnt/mmc/data/event/00000456-20090305-140709-2.qr", 10);
    const std::string out = run_worker(checkLastFileIndex_thread);
    EXPECT_EQ(g_system.nFileIndex, 457u);
    EXPECT_EQ(out, "++++ FileIndex = [457] ++++\r\n");
}

TEST_F(CardPreparation, TheCheckCompletesRecordingsThatWereNeverClosed)
{
    SYSCFG cfg{};
    cfg.videoRes = 1;
    cfg.timezone = 21;  // +9 hours
    cfg.carType = 3;
    cfg.unitType = 1;
    std::memcpy(cfg.memo, "taxi 7", 6);
    // Twenty characters with no terminator; the trailer is expected to keep the first 17 and hold
    // zeros in the last three places.
    std::memcpy(cfg.pass, "0123456789abcdefghij", 20);
    write_config(cfg);

    const fixtures::Pattern pattern{"IPPAGPIPPA", 1};
    auto torn = fixtures::unclosed_recording(pattern);
    // Cutting 60 bytes leaves the tenth record incomplete while the nine before it stay whole.
    torn.resize(torn.size() - 60);
    const std::string normal = "/mnt/mmc/data/normal/00000007-NOGPS00000007-1.qr";
    const std::string event = "/mnt/mmc/data/event/00000008-20090305-140709-2.qr";
    const std::string closed = "/mnt/mmc/data/normal/00000006-NOGPS00000006-1.qr";
    write_bytes(normal, torn);
    write_bytes(event, fixtures::unclosed_recording(pattern));
    const auto closed_bytes = fixtures::recording(pattern);
    write_bytes(closed, closed_bytes);

    const std::string out = run_worker(check_filesystem_thread);

    // The repair drops what is left of the tenth record. The expected count is the torn length
    // minus the length of the same pattern with only its first nine records.
    EXPECT_NE(out.find("Repaired " + normal + ": 9 records, " +
                       std::to_string(torn.size() - fixtures::unclosed_recording({"IPPAGPIPP", 1}).size()) +
                       " bytes cut\n"),
              std::string::npos)
        << out;
    // This file ends on a record boundary, so all ten records stay and nothing is cut; it lacks
    // only its closing data.
    EXPECT_NE(out.find("Repaired " + event + ": 10 records, 0 bytes cut\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Repaired " + closed), std::string::npos);
    // A recording that was already closed must come through the check byte for byte the same.
    EXPECT_EQ(read_bytes(closed), closed_bytes);

    for (const auto& path : {normal, event}) {
        SCOPED_TRACE(path);
        const auto bytes = read_bytes(path);
        for (const auto& f : faults_of(bytes)) ADD_FAILURE() << "offset " << f.offset << ": " << f.message;
        // The file info is the last kFileInfoSize bytes of a completed recording, so it is decoded
        // from the end.
        const FILEINFO fi = qrf::decode_fileinfo(
            std::span<const uint8_t, qrf::kFileInfoSize>(bytes.data() + bytes.size() - qrf::kFileInfoSize, qrf::kFileInfoSize));
        EXPECT_EQ(fi.video_res, 1);
        EXPECT_EQ(fi.time_zone, 9);
        EXPECT_EQ(fi.sys_carType, 3);
        EXPECT_EQ(fi.sys_speedType, 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(fi.memo)), "taxi 7");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(fi.pass), 20), std::string("0123456789abcdefg\0\0\0", 20));
        EXPECT_EQ(fi.event, path == event ? 1 : 0);
        // The event time comes from the file name: 2009-03-05 14:07:09 counted as UTC is
        // 1236262029, with no shift for the +9 hours. The ordinary recording has no event and
        // keeps 0.
        EXPECT_EQ(fi.eventTime, path == event ? 1236262029u : 0u);
    }
}

class WriteProtectedCard : public CardPreparation {
protected:
    void SetUp() override
    {
        // The flag has to be set before the base SetUp, so that it is in place when configure()
        // copies it into the unit's options.
        write_protected_ = true;
        CardPreparation::SetUp();
    }
};

TEST_F(WriteProtectedCard, AnUnclosedRecordingIsLeftAsItIs)
{
    const auto torn = fixtures::unclosed_recording({"IPPA", 0});
    write_bytes("/mnt/mmc/data/normal/00000001-NOGPS00000001-1.qr", torn);
    // run_worker also expects the 255 here, so the check must run to its end on a protected card,
    // not just leave the file alone.
    const std::string out = run_worker(check_filesystem_thread);
    EXPECT_EQ(out.find("Repaired"), std::string::npos) << out;
    EXPECT_EQ(read_bytes("/mnt/mmc/data/normal/00000001-NOGPS00000001-1.qr"), torn);
}

}  // namespace
