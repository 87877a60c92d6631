// Completing recordings that lost power before their close: what is kept, what is cut, the
// file information built from the records, and files that must be left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>
#include <variant>

#include "qrformat/file_info.h"
#include "qrformat/names.h"
#include "qrformat/repair.h"
#include "qrformat/verify.h"
#include "recording_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A recording in memory; a read or a change can be made to fail.
class MemoryFile : public qrf::RepairFile {
public:
    explicit MemoryFile(Bytes content) : bytes(std::move(content)) {}

    std::optional<uint64_t> length() override { return bytes.size(); }
    // Returns how many bytes were copied: fewer than asked near the end of the file, and 0 both at
    // the end and for a simulated read error.
    std::size_t read_at(uint64_t offset, std::span<uint8_t> out) override
    {
        // The whole read fails once its last byte lies past the limit, even if it starts below it:
        // with a limit of 100, 24 bytes at 76 are read, 24 bytes at 80 are not. length() still
        // gives the full size, so the failure can be told from the end of the file.
        if (fail_reads_from && offset + out.size() > *fail_reads_from) return 0;
        // Without this check an offset past the end would wrap the unsigned subtraction below to a
        // huge count.
        if (offset >= bytes.size()) return 0;
        const auto n = std::min<std::size_t>(out.size(), bytes.size() - offset);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
        return n;
    }
    bool write_at(uint64_t offset, std::span<const uint8_t> data) override
    {
        // A write past the end makes the file longer, as on a disk. A repair needs this when no
        // damaged tail is there to be overwritten, and a gap before the data would read as zeros.
        if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size());
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }
    bool truncate(uint64_t length) override
    {
        if (fail_truncate) return false;
        bytes.resize(length);
        return true;
    }

    Bytes bytes;
    std::optional<uint64_t> fail_reads_from;
    bool fail_truncate = false;
};

// Runs the verifier over a copy of the bytes. The tests take an empty result as a file without
// faults.
std::vector<qrf::Fault> faults_of(const Bytes& file)
{
    // The iterator pair copies zero bytes as well; a conversion from a C string would stop at the
    // first.
    std::istringstream in(std::string(file.begin(), file.end()));
    return qrf::verify_recording(in, file.size());
}

FILEINFO info_of(const Bytes& file)
{
    std::istringstream in(std::string(file.begin(), file.end()));
    const auto tail = qrf::read_fileinfo(in, file.size());
    EXPECT_TRUE(std::holds_alternative<FILEINFO>(tail));
    // A fatal assertion cannot be used in a function that returns a value, so a file without
    // readable file information is recorded as a failure above and the caller goes on with an
    // empty one instead of an exception from std::get.
    return std::holds_alternative<FILEINFO>(tail) ? std::get<FILEINFO>(tail) : FILEINFO{};
}

constexpr std::string_view kLetters = "IPPAGPIPAGPP";  // 12 records
const fixtures::Pattern kPattern{kLetters, 4};

// Values the tests can recognise again in the file information that a repair writes.
qrf::RepairSettings settings()
{
    qrf::RepairSettings s;
    s.video_res = 4;
    s.time_zone = -5;
    s.car_type = 7;
    s.speed_type = 1;
    // Copies the characters without a terminator, which is why the checks build their strings with
    // an explicit length.
    std::memcpy(s.memo.data(), "fleet 12", 8);
    std::memcpy(s.pass.data(), "secret", 6);
    return s;
}

struct TailCase {
    const char* what;
    // Makes the damaged file from the complete records and the closed file.
    Bytes (*damage)(const Bytes& records, const Bytes& closed);
    size_t kept;  // records kept of the 12
};

// Offset where record `n` (0-based) of the pattern begins.
size_t record_offset(const Bytes& records, size_t n)
{
    size_t at = 0;
    // A record is a header of kFrameInfoSize bytes and a payload whose length is the header's
    // first 32-bit field. With n = 12 the result is the end of the last record. The bytes must be
    // the undamaged ones and n at most the number of records, as nothing here checks the bounds.
    for (size_t i = 0; i < n; ++i) at += qrf::kFrameInfoSize + qrf::get_u32(records.data() + at);
    return at;
}

// A bad record ends what is kept, even when the ones behind it are intact: damage to record 7,
// counted from 0, keeps records 0 to 6, so 7 of the 12. A header of zeros gives a payload length
// of 0, so a scan that went by lengths alone would walk through the zero tail as if it held
// records.
const TailCase kTails[] = {
    {"every record complete", [](const Bytes& r, const Bytes&) { return r; }, 12},
    {"a header torn after 10 bytes",
     [](const Bytes& r, const Bytes&) {
         Bytes b = r;
         b.insert(b.end(), r.begin(), r.begin() + 10);
         return b;
     },
     12},
    {"the last payload torn",
     [](const Bytes& r, const Bytes&) { return Bytes(r.begin(), r.end() - 100); }, 11},
    {"zeros the card left behind the data",
     [](const Bytes& r, const Bytes&) {
         Bytes b = r;
         b.resize(b.size() + 4096, 0);
         return b;
     },
     12},
    {"a file information followed by bytes it should have cut",
     [](const Bytes&, const Bytes& c) {
         Bytes b = c;
         b.resize(b.size() + 50, 0xA5);
         return b;
     },
     12},
    {"a file information whose size is not the file's",
     [](const Bytes&, const Bytes& c) {
         Bytes b = c;
         qrf::put_u32(b.data() + b.size() - qrf::kFileInfoSize + 36, 12345);
         return b;
     },
     12},
    {"a record the writer could not have written: wrong back-link",
     [](const Bytes& r, const Bytes&) {
         Bytes b = r;
         qrf::put_u32(b.data() + record_offset(r, 7) + 20, 4);
         return b;
     },
     7},
    {"a record with a broken marker",
     [](const Bytes& r, const Bytes&) {
         Bytes b = r;
         b[record_offset(r, 5) + 24] = 'X';
         return b;
     },
     5},
    {"nothing but a torn first header",
     [](const Bytes& r, const Bytes&) { return Bytes(r.begin(), r.begin() + 20); }, 0},
    {"an empty file", [](const Bytes&, const Bytes&) { return Bytes{}; }, 0},
};

class RepairTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(RepairTail, KeepsTheCompleteRecordsAndClosesTheFileAsTheWriterWould)
{
    const Bytes records = fixtures::unclosed_recording(kPattern);
    const Bytes closed = fixtures::recording(kPattern);
    const auto& c = GetParam();
    SCOPED_TRACE(c.what);
    MemoryFile file(c.damage(records, closed));
    // The repair works in place, so the comparisons below need the bytes as they were.
    const Bytes before = file.bytes;

    const auto report = qrf::repair_recording(file, {}, settings());

    ASSERT_EQ(report.state, qrf::RepairState::Repaired);
    const size_t kept_end = record_offset(records, c.kept);
    EXPECT_EQ(report.records, c.kept);
    // An old file information counts as cut although a new one takes its place: the case with 50
    // bytes behind it expects kFileInfoSize + 50, while complete records with nothing behind them
    // expect 0.
    EXPECT_EQ(report.cut, before.size() - kept_end);
    // Fatal, because the comparison below walks kept_end bytes of the repaired file and must not
    // run off a shorter one.
    ASSERT_EQ(file.bytes.size(), kept_end + qrf::kFileInfoSize);
    EXPECT_TRUE(std::equal(file.bytes.begin(), file.bytes.begin() + static_cast<std::ptrdiff_t>(kept_end), before.begin()))
        << "a kept record changed";
    for (const auto& f : faults_of(file.bytes)) ADD_FAILURE() << "offset " << f.offset << ": " << f.message;

    // The file information of the same records closed by the writer, but for the fields
    // only the unit knows at close (temperature) and the configuration's.
    const Bytes same_records(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(kept_end));
    const FILEINFO fi = info_of(file.bytes);
    // The closed file describes all 12 records, so its times and links are a fair reference only
    // when none was lost.
    if (c.kept == 12) {
        const FILEINFO written = info_of(closed);
        EXPECT_EQ(fi.stime, written.stime);
        EXPECT_EQ(fi.etime, written.etime);
        EXPECT_EQ(fi.pPrevVFrame, written.pPrevVFrame);
        EXPECT_EQ(fi.pPrevGFrame, written.pPrevGFrame);
    }
    // With no record to take them from, the times are 0, the picture link holds its "none" value
    // and the size covers the file information alone.
    if (c.kept == 0) {
        EXPECT_EQ(fi.size, qrf::kFileInfoSize);
        EXPECT_EQ(fi.stime, 0u);
        EXPECT_EQ(fi.etime, 0u);
        EXPECT_EQ(fi.pPrevVFrame, qrf::kNoIFrame);
    }
    EXPECT_EQ(fi.video_res, 4);
    EXPECT_EQ(fi.time_zone, -5);
    EXPECT_EQ(fi.sys_carType, 7);
    EXPECT_EQ(fi.sys_speedType, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fi.memo), 8), "fleet 12");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fi.pass), 6), "secret");
    EXPECT_EQ(fi.checksum, 0);
}

INSTANTIATE_TEST_SUITE_P(Tails, RepairTail, ::testing::ValuesIn(kTails));

TEST(Repair, LeavesAClosedRecordingAlone)
{
    MemoryFile file(fixtures::recording(kPattern));
    const Bytes before = file.bytes;
    EXPECT_EQ(qrf::repair_recording(file, {}, settings()).state, qrf::RepairState::Closed);
    EXPECT_EQ(file.bytes, before);
}

TEST(Repair, DryRunReportsWithoutChangingTheFile)
{
    Bytes torn = fixtures::unclosed_recording(kPattern);
    torn.resize(torn.size() - 30);
    MemoryFile file(torn);
    // The last argument asks for a dry run. The report is still that of a real repair: 30 bytes
    // missing from the last payload leave 11 records.
    const auto report = qrf::repair_recording(file, {}, settings(), true);
    EXPECT_EQ(report.state, qrf::RepairState::Repaired);
    EXPECT_EQ(report.records, 11u);
    EXPECT_EQ(file.bytes, torn);
}

TEST(Repair, AReadErrorLeavesTheFileUntouched)
{
    // Cutting at an unreadable spot would throw away records that are still on the card.
    Bytes torn = fixtures::unclosed_recording(kPattern);
    MemoryFile file(torn);
    // The first half stays readable, so the repair has met good records before the error and must
    // still not cut there.
    file.fail_reads_from = torn.size() / 2;
    EXPECT_EQ(qrf::repair_recording(file, {}, settings()).state, qrf::RepairState::Unrepairable);
    EXPECT_EQ(file.bytes, torn);
}

TEST(Repair, ARepairCutShortIsRepairedAgainToTheSameFile)
{
    Bytes torn = fixtures::unclosed_recording(kPattern);
    // The stray bytes give the repair something to cut, so that the failing truncate below comes
    // into play.
    torn.resize(torn.size() + 300, 0x11);
    MemoryFile direct(torn);
    ASSERT_EQ(qrf::repair_recording(direct, {}, settings()).state, qrf::RepairState::Repaired);

    MemoryFile interrupted(torn);
    interrupted.fail_truncate = true;  // power lost between the file information and the cut
    EXPECT_EQ(qrf::repair_recording(interrupted, {}, settings()).state, qrf::RepairState::Unrepairable);
    interrupted.fail_truncate = false;
    EXPECT_EQ(qrf::repair_recording(interrupted, {}, settings()).state, qrf::RepairState::Repaired);
    // Equality with the uninterrupted repair shows that the second run neither adds another file
    // information nor moves the cut.
    EXPECT_EQ(interrupted.bytes, direct.bytes);
}

TEST(Repair, EventKindAndTimeComeFromTheName)
{
    MemoryFile file(fixtures::unclosed_recording(kPattern));
    const auto name = qrf::name_info("event", "00000042-20090305-140709-2.qr");
    ASSERT_EQ(qrf::repair_recording(file, name, settings()).state, qrf::RepairState::Repaired);
    const FILEINFO fi = info_of(file.bytes);
    EXPECT_EQ(fi.event, 1);
    // 14:07:09 on 5 March 2009 read as UTC: 1236211200 for the day plus 50829 seconds. The time
    // zone of -5 in the settings does not shift it.
    EXPECT_EQ(fi.eventTime, 1236262029u);
    EXPECT_TRUE(faults_of(file.bytes).empty());
}

// A file the card refused every record of is empty; its file information must still name a
// picture size, which a setting out of range does not give.
TEST(Repair, AnEmptyFileNamesThePictureSizeTheUnitRecordedAt)
{
    // Pairs of configured and expected size: 0, 1, 4 and 5 are kept as they are, while 6, 7 and
    // 255 fall back to 1.
    const std::pair<uint8_t, uint8_t> cases[] = {{4, 4}, {1, 1}, {0, 0}, {5, 5}, {6, 1}, {7, 1}, {255, 1}};
    for (const auto& [configured, expected] : cases) {
        // The cast prints the number; a uint8_t would be shown as a character.
        SCOPED_TRACE(static_cast<int>(configured));
        MemoryFile file(Bytes{});
        auto s = settings();
        s.video_res = configured;
        ASSERT_EQ(qrf::repair_recording(file, {}, s).state, qrf::RepairState::Repaired);
        EXPECT_EQ(file.bytes.size(), qrf::kFileInfoSize);
        EXPECT_EQ(info_of(file.bytes).video_res, expected);
        EXPECT_TRUE(faults_of(file.bytes).empty());
    }
}

struct NameCase {
    const char* folder;
    const char* name;
    uint16_t event;
    uint32_t event_time;
};

TEST(RecordingNames, TellKindAndTime)
{
    // In a well-formed name the last digit gives the kind, one less than the digit, and a normal
    // recording has time 0 even when its name holds a date. Month 13 loses the time but not the
    // kind, so that name gives 1 even in the normal folder. The digit 9 is no kind, so the folder
    // decides. 06:28:15 on 7 February 2106 is 4294967295, the largest 32-bit value; one second
    // later no longer fits and gives 0.
    const NameCase cases[] = {
        {"normal", "00000037-20090305-140709-1.qr", 0, 0},
        {"event", "00000038-20090305-140709-2.qr", 1, 1236262029},
        {"event", "00000039-20090305-140709-3.qr", 2, 1236262029},
        {"event", "00000040-NOGPS00000040-2.qr", 1, 0},
        {"normal", "00000041-NOGPS00000041-1.qr", 0, 0},
        // Names of another form: the folder tells the kind, there is no time.
        {"event", "holiday.qr", 1, 0},
        {"normal", "00000042-20091345-250000-2.qr", 1, 0},
        {"normal", "0000004-NOGPS-2.qr", 0, 0},
        {"event", "00000043-20090305-140709-9.qr", 1, 0},
        // Past 2038 on a 32-bit board: the unit's clock counts unsigned seconds up to 2106.
        {"event", "00000044-20400101-000000-2.qr", 1, 2208988800},
        {"event", "00000045-21060207-062815-2.qr", 1, 4294967295},
        {"event", "00000046-21060207-062816-2.qr", 1, 0},
    };
    for (const auto& c : cases) {
        const auto info = qrf::name_info(c.folder, c.name);
        EXPECT_EQ(info.event, c.event) << c.name;
        EXPECT_EQ(info.event_time, c.event_time) << c.name;
    }
}

TEST(RecordingNames, NumberOnlyForEightDigitsAndADash)
{
    // What follows the dash does not matter, as "99999999-x" shows. Among the refused names,
    // twelve digits fail because the ninth character is not a dash, and eight digits alone because
    // there is none.
    EXPECT_EQ(qrf::recording_number("00000456-NOGPS00000456-1.qr"), 456u);
    EXPECT_EQ(qrf::recording_number("99999999-x"), 99999999u);
    for (const char* name : {"lost+found", "000004569999.qr", "0000045-", "0000x456-a", "", "00000456"})
        EXPECT_FALSE(qrf::recording_number(name).has_value()) << name;
}

}  // namespace
