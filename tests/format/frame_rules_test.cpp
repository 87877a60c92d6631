// The header classification shared by every reader, the key-picture test, the back-links as
// the writing rules give them, and how record times may follow each other in a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qrformat/frame_rules.h"

namespace {

TEST(ClassifyHeader, SizesAndTypesForAReaderWantingUpToType4)
{
    struct Case {
        uint32_t size;
        uint16_t type;
        qrf::HeaderClass expected;
    };
    using qrf::HeaderClass;
    const Case cases[] = {
        {0, 0, HeaderClass::BadSize},       {1, 0, HeaderClass::Take},        {655360, 1, HeaderClass::Take},
        {655361, 1, HeaderClass::BadSize},  {1835102804, 0, HeaderClass::BadSize},  // "Tram" of the magic
        {4, 3, HeaderClass::Take},          {4, 4, HeaderClass::Take},        {4, 5, HeaderClass::Skip},
        {4, 8, HeaderClass::Skip},          {4, 9, HeaderClass::BadType},     {4, 128, HeaderClass::BadType},
        {0, 9, HeaderClass::BadSize},  // the size is judged first
    };
    for (const auto& c : cases) {
        FRAMEINFO h{};
        h.size = c.size;
        h.type = c.type;
        EXPECT_EQ(qrf::classify_header(h, 4), c.expected) << "size " << c.size << " type " << c.type;
    }
}

TEST(IsIPicture, StartCodesAndCodingTypes)
{
    struct Case {
        std::vector<uint8_t> bytes;
        bool key;
    };
    const std::vector<uint8_t> layer = {0, 0, 1, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};  // 18 bytes
    auto after_layer = [&](std::vector<uint8_t> tail) {
        auto v = layer;
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    const Case cases[] = {
        {{0, 0, 1, 0xB6, 0x00}, true},   {{0, 0, 1, 0xB6, 0x3F}, true},
        {{0, 0, 1, 0xB6, 0x40}, false},  {{0, 0, 1, 0xB6, 0x80}, false},
        {{0, 0, 1, 0xB0}, true},         {{0, 0, 1, 0xB6}, false},  // no coding type byte
        {{0, 0, 1, 0xB5, 0x00}, false},  {{}, false},
        {{0, 0, 1}, false},              {after_layer({0, 0, 1, 0xB6, 0x00}), true},
        {after_layer({0, 0, 1, 0xB6, 0x40}), false}, {after_layer({0, 0, 1, 0xB0}), true},
        {layer, false},                  {{0, 0, 1, 1, 0, 0, 1, 0xB6, 0x00}, false},  // layer header cut short
    };
    for (const auto& c : cases) EXPECT_EQ(qrf::is_ipicture(c.bytes), c.key) << testing::PrintToString(c.bytes);
}

TEST(BackLink, FollowsTheWritingRules)
{
    struct Step {
        uint16_t type;
        uint32_t offset;
        uint32_t link;
    };
    // A file that begins before its first key picture.
    const Step steps[] = {
        {1, 0, 0xFFFFFFFF},  // before the first I-picture
        {4, 100, 0},         // audio always 0
        {2, 200, 0},         // first GPS record
        {0, 300, 0},         // first I-picture: 0, and remembered as 0
        {1, 400, 0},         // first group links to 0
        {0, 500, 0},         // second I-picture links to the remembered 0
        {1, 600, 500},
        {2, 700, 200},
        {0, 800, 500},
        {1, 900, 800},
        {2, 1000, 700},
    };
    uint32_t vframe = qrf::kNoIFrame;
    uint32_t gframe = 0;
    for (const auto& s : steps)
        EXPECT_EQ(qrf::back_link(s.type, s.offset, vframe, gframe), s.link) << "offset " << s.offset;
    EXPECT_EQ(vframe, 800u);
    EXPECT_EQ(gframe, 1000u);
}

// Record times in milliseconds, one file's records in order, and the indexes of those that
// break the rule.
TEST(RecordTimes, StepsAndSpanOfOneFile)
{
    struct Case {
        const char* what;
        std::vector<int64_t> ms;
        std::vector<std::size_t> faults;
    };
    const Case cases[] = {
        {"every 5 ms", {1000000, 1000005, 1000010}, {}},
        {"equal times", {1000000, 1000000, 1000000}, {}},
        {"park mode and a stalled card", {1000000, 1000250, 1010250}, {}},
        {"one step too far", {1000000, 1010001}, {1}},
        {"less than a second back after the clock was set", {1000900, 1000000, 1000030}, {}},
        {"a second and more back", {1000000, 998999}, {1}},
        {"one damaged time is one fault", {1000000, 2147483632000, 1000040, 1000080}, {1}},
        {"a clock that moved and stayed is one fault", {1000000, 5000000, 5000040, 5000080}, {1}},
    };
    for (const auto& c : cases) {
        qrf::RecordTimes times;
        std::vector<std::size_t> faults;
        for (std::size_t i = 0; i < c.ms.size(); ++i) {
            FRAMEINFO h{};
            h.time_sec = static_cast<uint32_t>(c.ms[i] / 1000);
            h.time_msec = static_cast<uint32_t>(c.ms[i] % 1000 * 1000);
            if (!times.check(h).empty()) faults.push_back(i);
        }
        EXPECT_EQ(faults, c.faults) << c.what;
    }
}

TEST(RecordTimes, AFileSpansTenMinutesAtMostAndSaysSoOnce)
{
    qrf::RecordTimes times;
    std::vector<std::string> faults;
    for (uint32_t s = 0; s <= 700; s += 5) {
        FRAMEINFO h{};
        h.time_sec = 1000 + s;
        if (auto f = times.check(h); !f.empty()) faults.push_back(std::to_string(s) + ": " + f);
    }
    ASSERT_EQ(faults.size(), 1U);
    EXPECT_EQ(faults[0], "605: time 1605.000 s is 605.000 s after the file's first record (600.000 s at most)");
}

}  // namespace
