// The configuration file: what loadconfig derives, how it treats short, absent and odd files,
// and SaveConfig rewriting only an existing file, byte for byte.
#include <gtest/gtest.h>

#include <array>

#include "firmware_fixture.h"
#include "main/config.h"
#include "plat/plat.h"
#include "unit/unit_impl.h"
#include "vorn.h"
#include "world/scenario.h"

namespace {

using fwtest::pattern;

std::vector<uint8_t> bytes_of(const SYSCFG& config)
{
    std::vector<uint8_t> bytes(qrf::kSysCfgSize);
    qrf::encode(config, std::span<uint8_t, qrf::kSysCfgSize>(bytes.data(), qrf::kSysCfgSize));
    return bytes;
}

class Config : public fwtest::FirmwareFixture {};

struct QualityCase {
    uint16_t videoRes;
    uint32_t bit_rate;
    int width;
    int height;
};

class ConfigQuality : public Config, public ::testing::WithParamInterface<QualityCase> {};

TEST_P(ConfigQuality, GivesBitRateAndPictureSize)
{
    // Values a quality above 5 must leave alone.
    nBitRate = 777;
    DEFWIDTH = 1280;
    DEFHEIGHT = 960;
    SYSCFG config{};
    config.videoRes = GetParam().videoRes;
    write_unit_file(kConfigPath, bytes_of(config));
    loadconfig();
    EXPECT_EQ(nBitRate, GetParam().bit_rate);
    EXPECT_EQ(DEFWIDTH, GetParam().width);
    EXPECT_EQ(DEFHEIGHT, GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(
    Qualities, ConfigQuality,
    ::testing::Values(QualityCase{0, 5000000, 640, 480}, QualityCase{1, 6000000, 1280, 960},
                      QualityCase{2, 3400000, 640, 480}, QualityCase{3, 4000000, 1280, 960},
                      QualityCase{4, 1600000, 640, 480}, QualityCase{5, 2000000, 1280, 960},
                      QualityCase{6, 777, 1280, 960}, QualityCase{65535, 777, 1280, 960}));

TEST_F(Config, TimeZoneIsHoursPlusTwelveAndOneLessInSummerTime)
{
    struct ZoneCase {
        int16_t timezone;
        uint16_t summerTime;
        int expected;
    };
    for (const auto& c : {ZoneCase{21, 0, 9}, ZoneCase{21, 1, 8}, ZoneCase{12, 0, 0},
                          ZoneCase{0, 0, -12}, ZoneCase{21, 2, 9}}) {
        SYSCFG config{};
        config.timezone = c.timezone;
        config.summerTime = c.summerTime;
        write_unit_file(kConfigPath, bytes_of(config));
        loadconfig();
        EXPECT_EQ(g_system.timeZone, c.expected)
            << "timezone " << c.timezone << ", summerTime " << c.summerTime;
    }
}

TEST_F(Config, ReadsTheFileFieldByFieldAndLeavesParkModeOff)
{
    const auto image = pattern(qrf::kSysCfgSize, 11);
    write_unit_file(kConfigPath, image);
    g_system.nModePark = 1;
    loadconfig();
    EXPECT_EQ(bytes_of(g_system.config), image);
    EXPECT_EQ(g_system.config.GSX, image[4] | (image[5] << 8));
    EXPECT_EQ(g_system.nModePark, 0);
}

TEST_F(Config, AShortFileLeavesTheFieldsItDoesNotReach)
{
    std::fill(std::begin(g_system.config.memo), std::end(g_system.config.memo), 'm');
    SYSCFG config{};
    config.videoRes = 3;
    config.sndFlag = 1;
    config.timezone = 21;
    auto image = bytes_of(config);
    image.resize(20);  // ends after `timezone`
    write_unit_file(kConfigPath, image);
    loadconfig();
    EXPECT_EQ(g_system.config.videoRes, 3);
    EXPECT_EQ(g_system.config.sndFlag, 1);
    EXPECT_EQ(g_system.timeZone, 9);
    EXPECT_EQ(g_system.config.unitType, 0);
    EXPECT_EQ(g_system.config.memo[31], 'm');
    EXPECT_EQ(nBitRate, 4000000u);
}

// Without a file the configuration stays all zero, and the picture size is that of its
// videoRes 0, the size the capture mode and every file's video_res give.
TEST_F(Config, WithoutAFileOnlyThePictureSizeFollowsTheZeroConfigurationAndNothingIsSaved)
{
    g_system.nModePark = 1;
    loadconfig();
    EXPECT_EQ(g_system.nModePark, 1);
    EXPECT_EQ(nBitRate, 0u);
    EXPECT_EQ(DEFWIDTH, 640);
    EXPECT_EQ(DEFHEIGHT, 480);
    g_system.config.sndFlag = 1;
    SaveConfig();
    EXPECT_FALSE(std::filesystem::exists(host_path(kConfigPath)));
}

TEST_F(Config, SaveRewritesTheFileWithTheToggledSoundFlagAndKeepsTheRest)
{
    SYSCFG config{};
    config.sndFlag = 1;
    auto image = bytes_of(config);
    const auto tail = pattern(qrf::kSysCfgSize, 12);
    std::copy(tail.begin() + 14, tail.end(), image.begin() + 14);  // everything after sndFlag
    image.push_back(0xA5);  // a longer file is not truncated
    write_unit_file(kConfigPath, image);
    loadconfig();
    g_system.config.sndFlag = 0;
    SaveConfig();
    auto expected = image;
    expected[12] = 0;
    expected[13] = 0;
    EXPECT_EQ(read_unit_file(kConfigPath), expected);
}

TEST_F(Config, APowerCutWhileSavingLeavesTheOldSettingsWhole)
{
    SYSCFG config{};
    config.sndFlag = 1;
    config.videoRes = 4;
    const auto old_image = bytes_of(config);
    // Each cut lands part of one write of the save; the first is the settings' 92 bytes.
    for (const char* keep : {"0", "half", "-1"}) {
        SCOPED_TRACE(keep);
        write_unit_file(kConfigPath, old_image);
        loadconfig();
        g_system.config.sndFlag = 0;
        bool cut = false;
        auto& card = unit().impl().card;
        card.cut_power_at(*sim::parse_keep(keep, card.writes() + 1), [&cut](uint64_t, size_t, size_t) { cut = true; });
        SaveConfig();
        EXPECT_TRUE(cut);
        EXPECT_EQ(read_unit_file(kConfigPath), old_image);
    }
    // The next save, uncut, puts the new settings in place and leaves no other file behind.
    SaveConfig();
    auto expected = old_image;
    expected[12] = 0;
    EXPECT_EQ(read_unit_file(kConfigPath), expected);
    EXPECT_FALSE(std::filesystem::exists(host_path(kConfigSavePath)));
}

TEST_F(Config, SetTimeSetsTheClockToWholeSeconds)
{
    system_set_time(1700000000);
    EXPECT_EQ(g_system.time, 1700000000u);
    EXPECT_EQ(system_get_time(), 1700000000u);
    plat::sleep(2);
    EXPECT_EQ(system_get_time(), 1700000002u);
}

}  // namespace
