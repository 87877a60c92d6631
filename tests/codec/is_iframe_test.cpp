// The key picture test on the first bytes of a stored picture.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>

#include "video/encoder.h"

namespace {

struct Case {
    const char* name;
    std::array<uint8_t, 24> bytes;
    int expected;
};

std::array<uint8_t, 24> bytes(std::initializer_list<std::pair<int, uint8_t>> set)
{
    std::array<uint8_t, 24> b{};
    b.fill(0xEE);
    for (auto [at, v] : set) b[static_cast<size_t>(at)] = v;
    return b;
}

std::array<uint8_t, 24> startCode(uint8_t code, uint8_t next)
{
    return bytes({{0, 0}, {1, 0}, {2, 1}, {3, code}, {4, next}});
}

// An 18-byte object and layer header, then the picture's own start code at byte 18.
std::array<uint8_t, 24> behindHeader(uint8_t code, uint8_t next, uint8_t byte4 = 0x00)
{
    return bytes({{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, byte4}, {18, 0}, {19, 0}, {20, 1}, {21, code}, {22, next}});
}

const Case cases[] = {
    {"SequenceHeader", startCode(0xB0, 0xF5), 1},
    {"IntraVop", startCode(0xB6, 0x00), 1},
    {"IntraVopLowBitsSet", startCode(0xB6, 0x3F), 1},
    {"PredictedVop", startCode(0xB6, 0x40), 0},
    {"BidirectionalVop", startCode(0xB6, 0x80), 0},
    {"SpriteVop", startCode(0xB6, 0xC0), 0},
    {"HeaderThenIntraVop", behindHeader(0xB6, 0x12), 1},
    {"HeaderThenPredictedVop", behindHeader(0xB6, 0x52), 0},
    {"HeaderThenSequenceHeader", behindHeader(0xB0, 0x01), 1},
    // Byte 4 of a headed picture is part of the layer header, never its coding type.
    {"HeaderThenGarbageDespiteZeroByte4", behindHeader(0x20, 0x00, 0x00), 0},
    {"GroupOfVopsHeader", startCode(0xB3, 0x00), 0},
    {"VideoObjectStartCodeZero", startCode(0x00, 0x00), 0},
    {"LayerStartCode", startCode(0x20, 0x00), 0},
    {"Garbage", bytes({{0, 0xFF}, {1, 0xD8}, {2, 0xFF}, {3, 0xE0}, {4, 0x00}}), 0},
    {"StartCodeOneByteLate", bytes({{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 0xB6}, {5, 0}}), 0},
};

class IsIFrame : public testing::TestWithParam<Case> {};

TEST_P(IsIFrame, JudgesTheStartCodeAndCodingType)
{
    EXPECT_EQ(isIFrame(GetParam().bytes.data()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, IsIFrame, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

}  // namespace
