// The validator on recordings built by the writing rules, and on each kind of damage.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "qrformat/file_builder.h"
#include "qrformat/file_info.h"
#include "qrformat/record_reader.h"
#include "qrformat/verify.h"
#include "recording_fixtures.h"

namespace {

std::vector<qrf::Fault> verify(const std::vector<uint8_t>& file)
{
    std::istringstream in(std::string(file.begin(), file.end()));
    return qrf::verify_recording(in, file.size());
}

std::string describe(const std::vector<qrf::Fault>& faults)
{
    std::string s;
    for (const auto& f : faults) s += "  offset " + std::to_string(f.offset) + ": " + f.message + "\n";
    return s;
}

// Offsets of the records of a pattern: pictures 1028 bytes, GPS 556, audio 8220.
std::vector<uint32_t> offsets(std::string_view letters)
{
    std::vector<uint32_t> out;
    uint32_t at = 0;
    for (const char c : letters) {
        out.push_back(at);
        at += c == 'G' ? 556 : c == 'A' ? 8220 : 1028;
    }
    out.push_back(at);  // where the file information begins
    return out;
}

FILEINFO fileinfo_of(const std::vector<uint8_t>& file)
{
    std::istringstream in(std::string(file.begin(), file.end()));
    return std::get<FILEINFO>(qrf::read_fileinfo(in, file.size()));
}

class GoodRecording : public ::testing::TestWithParam<const char*> {};

TEST_P(GoodRecording, HasNoFault)
{
    const auto file = fixtures::recording({GetParam()});
    const auto faults = verify(file);
    EXPECT_TRUE(faults.empty()) << describe(faults);
}

INSTANTIATE_TEST_SUITE_P(Patterns, GoodRecording,
                         ::testing::Values("", "I", "P", "G", "A", "IPPGAIPPG", "PPAGIPPIPG", "AGPIPP", "IGPGPAIPPIPP",
                                           "GGGG", "AAIAPAPAIAPG"));

TEST(WritingRules, FileClosedWithoutRecords)
{
    const auto file = fixtures::recording({""});
    ASSERT_EQ(file.size(), 112u);
    const FILEINFO fi = fileinfo_of(file);
    EXPECT_EQ(fi.size, 112u);
    EXPECT_EQ(fi.stime, 0u);
    EXPECT_EQ(fi.etime, 0u);
    EXPECT_EQ(fi.pPrevVFrame, 0xFFFFFFFFu);
    EXPECT_EQ(fi.pPrevGFrame, 0u);
}

TEST(WritingRules, FileInformationAfterRecords)
{
    struct Case {
        const char* letters;
        uint32_t vframe;
        uint32_t gframe;
    };
    const Case cases[] = {
        {"AGPIPP", 0, 8220},  // exactly one I-picture, not at offset 0: still 0
        {"IPPIPP", 3084, 0},
        {"GIPGIP", 3168, 2612},
        {"PPA", 0xFFFFFFFF, 0},
    };
    for (const auto& c : cases) {
        const auto file = fixtures::recording({c.letters});
        const FILEINFO fi = fileinfo_of(file);
        EXPECT_EQ(fi.pPrevVFrame, c.vframe) << c.letters;
        EXPECT_EQ(fi.pPrevGFrame, c.gframe) << c.letters;
        EXPECT_EQ(fi.size, file.size()) << c.letters;
        EXPECT_EQ(fi.stime, 1000u) << c.letters;
        const uint32_t last_ms = 1000 * 1000 + 40 * static_cast<uint32_t>(std::string_view(c.letters).size() - 1);
        EXPECT_EQ(fi.etime, last_ms / 1000) << c.letters;
    }
}

// stime and etime come from the first and last records handed to the writer, whether or not
// their writes landed.
TEST(WritingRules, TimesOfRecordsWhoseWritesFailed)
{
    struct Case {
        const char* what;
        const char* letters;
        uint32_t stime;
        uint32_t etime;
        const char* fault;  // nullptr: the file verifies
    };
    const Case cases[] = {
        {"every write failed", "", 287, 290, nullptr},
        {"the first writes failed", "IPP", 990, 1000, nullptr},
        {"the last writes failed", "IPP", 1000, 1005, nullptr},
        {"every write failed, etime before stime", "", 287, 286, "etime 286 does not lie within 600 s after stime 287"},
    };
    for (const auto& c : cases) {
        auto file = fixtures::recording({c.letters});
        const uint32_t info = static_cast<uint32_t>(file.size() - 112);
        qrf::put_u32(file.data() + info + 28, c.stime);
        qrf::put_u32(file.data() + info + 32, c.etime);
        const auto faults = verify(file);
        if (c.fault == nullptr) {
            EXPECT_TRUE(faults.empty()) << c.what << "\n" << describe(faults);
        } else {
            ASSERT_EQ(faults.size(), 1u) << c.what << "\n" << describe(faults);
            EXPECT_NE(faults[0].message.find(c.fault), std::string::npos) << c.what << ": " << faults[0].message;
        }
    }
}

// Walking back from pPrevVFrame visits the I-pictures newest first and ends at offset 0; a
// first I-picture that is not the file's first record is left out of the chain.
TEST(WritingRules, IPictureChainWalksBackToOffsetZero)
{
    struct Case {
        const char* letters;
        std::vector<uint32_t> chain;
    };
    const Case cases[] = {
        {"IPPIPPIPP", {6168, 3084, 0}},
        {"AIPIPIP", {12332, 10276, 0}},  // the I-picture at 8220 is left out
        {"AIP", {0}},
    };
    for (const auto& c : cases) {
        const auto file = fixtures::recording({c.letters});
        std::vector<uint32_t> chain;
        uint32_t at = fileinfo_of(file).pPrevVFrame;
        for (;;) {
            chain.push_back(at);
            if (at == 0) break;
            at = qrf::get_u32(file.data() + at + 20);
        }
        EXPECT_EQ(chain, c.chain) << c.letters;
    }
}

struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
    std::vector<std::pair<uint64_t, const char*>> faults;  // offset and a part of the message
};

// The base recording: I P P G A I P P G, then the file information.
const std::string kBase = "IPPGAIPPG";
const std::vector<uint32_t> kAt = offsets(kBase);
const uint32_t kInfo = kAt.back();

void put32(std::vector<uint8_t>& f, uint32_t at, uint32_t v) { qrf::put_u32(f.data() + at, v); }
void put16(std::vector<uint8_t>& f, uint32_t at, uint16_t v) { qrf::put_u16(f.data() + at, v); }

class DamagedRecording : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedRecording, ReportsEachFaultAtItsOffset)
{
    auto file = fixtures::recording({kBase});
    GetParam().apply(file);
    const auto faults = verify(file);
    ASSERT_EQ(faults.size(), GetParam().faults.size()) << GetParam().what << "\n" << describe(faults);
    for (std::size_t i = 0; i < faults.size(); ++i) {
        EXPECT_EQ(faults[i].offset, GetParam().faults[i].first) << GetParam().what;
        EXPECT_NE(faults[i].message.find(GetParam().faults[i].second), std::string::npos)
            << GetParam().what << ": " << faults[i].message;
    }
}

const Damage kDamages[] = {
    {"marker without WSK", [](auto& f) { put32(f, kAt[1] + 24, 0x01000000); }, {{kAt[1] + 24, "does not carry \"WSK\""}}},
    {"marker of another kind", [](auto& f) { put32(f, kAt[4] + 24, qrf::kMarkerVideo); },
     {{kAt[4] + 24, "kind 1 does not match type 4"}}},
    {"type 3 in a file", [](auto& f) { put16(f, kAt[1] + 4, 3); }, {{kAt[1] + 4, "type 3 is not allowed"}}},
    {"control record in a file", [](auto& f) { put16(f, kAt[2] + 4, 16); }, {{kAt[2] + 4, "type 16 is not allowed"}}},
    {"event field set", [](auto& f) { put16(f, kAt[1] + 6, 5); }, {{kAt[1] + 6, "event field 5"}}},
    {"time_msec not whole milliseconds", [](auto& f) { put32(f, kAt[1] + 12, 345678); }, {{kAt[1] + 12, "time_msec 345678"}}},
    {"time_msec of a whole second", [](auto& f) { put32(f, kAt[1] + 12, 1000000); }, {{kAt[1] + 12, "time_msec 1000000"}}},
    {"sequence repeated", [](auto& f) { put32(f, kAt[2] + 16, 2); }, {{kAt[2] + 16, "sequence 2 does not follow 2"}}},
    {"first I-picture linked to itself", [](auto& f) { put32(f, kAt[0] + 20, 0xFFFFFFFF); },
     {{kAt[0] + 20, "back-link 0xFFFFFFFF (none), 0 expected"}}},
    {"second I-picture linked to its own offset", [](auto& f) { put32(f, kAt[5] + 20, kAt[5]); },
     {{kAt[5] + 20, "back-link 11860, 0 expected"}}},
    {"picture not linked to its group", [](auto& f) { put32(f, kAt[6] + 20, 0); }, {{kAt[6] + 20, "back-link 0, 11860 expected"}}},
    {"GPS chain broken", [](auto& f) { put32(f, kAt[8] + 20, 0); }, {{kAt[8] + 20, "back-link 0, 3084 expected"}}},
    {"audio linked", [](auto& f) { put32(f, kAt[4] + 20, 4); }, {{kAt[4] + 20, "back-link 4, 0 expected"}}},
    {"type 0 without a key picture", [](auto& f) { f[kAt[5] + 28 + 4] = 0x50; }, {{kAt[5], "does not hold an I-picture"}}},
    {"type 1 holding a key picture", [](auto& f) { f[kAt[1] + 28 + 4] = 0x10; }, {{kAt[1], "holds an I-picture"}}},
    {"size 0", [](auto& f) { put32(f, kAt[2], 0); }, {{kAt[2], "invalid frame size 0"}}},
    {"size above the largest payload", [](auto& f) { put32(f, kAt[2], 655361); }, {{kAt[2], "invalid frame size 655361"}}},
    {"payload running into the file information", [](auto& f) { put32(f, kAt[8], 655360); },
     {{kAt[8], "655360 bytes announced, 528 present"}}},
    {"bytes left between the records and the file information",
     [](auto& f) {
         f.insert(f.begin() + kInfo, 10, 0);
         put32(f, kInfo + 10 + 36, kInfo + 10 + 112);
     },
     {{kInfo, "record header cut short: 10 of 28 bytes"}}},
    {"magic damaged",
     [](auto& f) { f[kInfo] = 'X'; },
     {{kInfo, "no file information"}, {kInfo, "invalid frame size"}}},
    {"model_id", [](auto& f) { put16(f, kInfo + 8, 5); }, {{kInfo + 8, "model_id is 5, 4 expected"}}},
    {"sw_version", [](auto& f) { put32(f, kInfo + 16, 0x0101014A); }, {{kInfo + 16, "sw_version"}}},
    {"video_res", [](auto& f) { f[kInfo + 21] = 9; }, {{kInfo + 21, "video_res 9"}}},
    // stime is the first record handed to the writer: a few failed writes may come before the
    // first record in the file, never after it.
    {"stime of failed writes before the first record", [](auto& f) { put32(f, kInfo + 28, 995); }, {}},
    {"stime after the first record", [](auto& f) { put32(f, kInfo + 28, 1001); },
     {{kInfo + 28, "stime 1001, the first record's time 1000 expected or a failed write's up to 10 s before it"}}},
    {"stime long before the first record", [](auto& f) { put32(f, kInfo + 28, 980); }, {{kInfo + 28, "stime 980"}}},
    {"etime ten minutes after stime", [](auto& f) { put32(f, kInfo + 32, 1601); },
     {{kInfo + 32, "etime 1601 is more than 600 s after stime 1000"}}},
    {"a damaged time far ahead", [](auto& f) { put32(f, kAt[2] + 8, 0x7FFFFFF0); },
     {{kAt[2] + 8, "time 2147483632.080 s jumps 2147482632.040 s ahead of the record before (10.000 s at most)"}}},
    {"a damaged time back", [](auto& f) { put32(f, kAt[6] + 8, 990); },
     {{kAt[6] + 8, "time 990.240 s goes back 9.960 s from the record before (1.000 s at most)"}}},
    {"the clock moved for the rest of the file",
     [](auto& f) {
         for (std::size_t i = 5; i + 1 < kAt.size(); ++i) put32(f, kAt[i] + 8, 1000 + 86400);
     },
     {{kAt[5] + 8, "jumps 86400.040 s ahead"}, {kInfo + 32, "etime 1000 is before the last record's time 87400"}}},
    // A failed last write still sets etime, so only an etime before the last record is wrong.
    {"etime before the last record", [](auto& f) { put32(f, kInfo + 32, 999); },
     {{kInfo + 32, "etime 999 is before the last record's time 1000"}}},
    {"size", [](auto& f) { put32(f, kInfo + 36, kInfo); }, {{kInfo + 36, "size is 15500, 15612 expected"}}},
    {"pPrevGFrame", [](auto& f) { put32(f, kInfo + 44, kAt[3]); }, {{kInfo + 44, "pPrevGFrame 3084, 14944 expected"}}},
    {"pPrevVFrame", [](auto& f) { put32(f, kInfo + 48, 0); }, {{kInfo + 48, "pPrevVFrame 0, 11860 expected"}}},
    {"eventTime of an ordinary recording", [](auto& f) { put32(f, kInfo + 52, 77); }, {{kInfo + 52, "eventTime"}}},
    {"pass beyond its 17 bytes", [](auto& f) { f[kInfo + 56 + 18] = 1; }, {{kInfo + 74, "pass byte"}}},
    {"cut inside a record",
     [](auto& f) { f.resize(kAt[5] + 140); },
     {{kAt[5], "1000 bytes announced, 112 present"}, {kAt[5] + 140 - 112, "no file information"}}},
    {"cut inside a header",
     [](auto& f) { f.resize(kAt[5] + 20); },
     {{kAt[5] + 20 - 112, "no file information"}, {kAt[5], "record header cut short: 20 of 28 bytes"}}},
    {"cut before the file information", [](auto& f) { f.resize(kInfo); }, {{kInfo - 112, "no file information"}}},
    {"empty", [](auto& f) { f.clear(); }, {{0, "file of 0 bytes is too small"}}},
    {"shorter than a file information",
     [](auto& f) { f.resize(50); },
     {{0, "file of 50 bytes is too small"}, {0, "1000 bytes announced, 22 present"}}},
};

INSTANTIATE_TEST_SUITE_P(Damages, DamagedRecording, ::testing::ValuesIn(kDamages));

TEST(BuiltRecording, PayloadSizesThatBreakTheRules)
{
    struct Case {
        uint16_t type;
        uint32_t size;
        const char* fault;
    };
    const Case cases[] = {
        {qrf::kTypePFrame, 1001, "frame size 1001 is not a multiple of 4"},
        {qrf::kTypeGps, 524, "GPS record of 524 bytes, 528 expected"},
        {qrf::kTypeAudio, 8188, "audio record of 8188 bytes, 8192 expected"},
    };
    for (const auto& c : cases) {
        qrf::FileBuilder b(qrf::opened_fileinfo(1, 0, 0));
        b.add(fixtures::header(qrf::kTypeIFrame, 100, 50, 0, 1), fixtures::picture_payload(true, 100));
        const uint32_t at = b.add(fixtures::header(c.type, c.size, 50, 40000, 2), fixtures::payload_for(c.type, c.size));
        const auto faults = verify(b.close());
        ASSERT_EQ(faults.size(), 1u) << describe(faults);
        EXPECT_EQ(faults[0].offset, at);
        EXPECT_EQ(faults[0].message, c.fault);
    }
}

TEST(BuiltRecording, LargestPayloadIsAccepted)
{
    qrf::FileBuilder b(qrf::opened_fileinfo(1, 1, 77));
    b.add(fixtures::header(qrf::kTypeIFrame, qrf::kMaxPayload, 50, 0, 1), fixtures::picture_payload(true, qrf::kMaxPayload));
    b.add(fixtures::header(qrf::kTypePFrame, qrf::kMaxPayload + 4, 50, 0, 2),
          fixtures::picture_payload(false, qrf::kMaxPayload + 4));  // the writer cuts it
    const auto file = b.close();
    EXPECT_EQ(file.size(), 2 * (28 + qrf::kMaxPayload) + 112);
    const auto faults = verify(file);
    EXPECT_TRUE(faults.empty()) << describe(faults);
}

TEST(RecordReader, WalksEveryRecordAndStopsAtTheFileInformation)
{
    const auto file = fixtures::recording({kBase});
    std::istringstream in(std::string(file.begin(), file.end()));
    qrf::RecordReader reader(in, file.size());
    std::vector<uint64_t> seen;
    while (auto r = reader.next()) seen.push_back(r->offset);
    EXPECT_EQ(seen, std::vector<uint64_t>(kAt.begin(), kAt.end() - 1));
    // Read as a header, the magic's first four characters give an impossible size.
    EXPECT_EQ(reader.end(), qrf::WalkEnd::BadSize);
    EXPECT_EQ(reader.offset(), kInfo);
    EXPECT_EQ(reader.last_header().size, 1835102804u);
}

}  // namespace
