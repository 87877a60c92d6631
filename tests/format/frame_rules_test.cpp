// The header classification shared by every reader, the key-picture test, and the back-links
// as the writing rules give them.
#include <gtest/gtest.h>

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

}  // namespace
