// The key decoder: power and the card signal outrank every key, and within the three key
// pairs the first pair wins.
#include <gtest/gtest.h>

#include "gio/keys_leds.h"

namespace {

struct KeyCase {
    int status;
    int key;
};

class KeyDecoding : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoding, GivesTheKeyOfTheFirstMatchingRule)
{
    EXPECT_EQ(decodeKey(GetParam().status), GetParam().key)
        << "status word 0x" << std::hex << GetParam().status;
}

INSTANTIATE_TEST_SUITE_P(
    StatusWords, KeyDecoding,
    ::testing::Values(KeyCase{0x40, kKeyNone}, KeyCase{0x00, kKeyPowerOff},
                      KeyCase{0x83, kKeyPowerOff},  // bit 6 clear beats the card and the keys
                      KeyCase{0xC1, kKeyCard}, KeyCase{0x43, kKeySound},
                      KeyCase{0x42, kKeyEvent}, KeyCase{0x41, kKeyEvent},
                      KeyCase{0x4C, kKeyPark}, KeyCase{0x48, kKeyPlay},
                      KeyCase{0x44, kKeyPlay}, KeyCase{0x70, kKeyPreview},
                      KeyCase{0x50, kKeyPreview},
                      KeyCase{0x45, kKeyEvent},  // bits 0-1 are tested before bits 2-3
                      KeyCase{0x4F, kKeySound}, KeyCase{0x7C, kKeyPark},
                      // bits above the eighth carry nothing
                      KeyCase{static_cast<int>(0xFFFFFF40u), kKeyNone}));

}  // namespace
