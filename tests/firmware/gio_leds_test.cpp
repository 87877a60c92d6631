// GPIO access, the LED operations and the event prompt of the REC LED.
#include <gtest/gtest.h>

#include "dm355_gio_util.h"
#include "firmware_fixture.h"
#include "gio/keys_leds.h"
#include "main/prompts.h"
#include "vorn.h"

namespace {

class GioLeds : public fwtest::FirmwareFixture {
protected:
    // Line and value of each logged GPIO write, in log order, so tests can check the sequence as
    // well as the final levels.
    std::vector<std::pair<int, int>> gpio_writes() const
    {
        std::vector<std::pair<int, int>> writes;
        for (const auto& e : events_of("gpio"))
            writes.emplace_back(static_cast<int>(simtest::number(e, "line")),
                                static_cast<int>(simtest::number(e, "value")));
        return writes;
    }
    // Counts requests with code 35, the one that sets a prompt's output level. The code is
    // compared as text because event fields are stored as strings.
    size_t event_prompt_requests() const
    {
        size_t count = 0;
        for (const auto& e : events_of("audio_request"))
            if (e.at("code") == "35") ++count;
        return count;
    }
};

TEST_F(GioLeds, LinesOutsideTheRangeAreRefused)
{
    struct LineCase {
        int line;
        bool accepted;
    };
    // Both edges of the range are tried from each side: 0 and 103 are accepted, -1 and 104
    // refused.
    for (const auto& c : {LineCase{-1, false}, LineCase{104, false}, LineCase{0, true},
                          LineCase{103, true}}) {
        testing::internal::CaptureStderr();
        const int written = dm355_gio_write(c.line, 1);
        const int read = dm355_gio_read(c.line);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.accepted) {
            EXPECT_EQ(written, 0);
            EXPECT_EQ(read, 1) << c.line;
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(written, -1);
            EXPECT_EQ(read, -1);
            const std::string message =
                "Gio: Error\ngio id = " + std::to_string(c.line) + " over range!!\n";
            // The message is expected twice because the refused write and the refused read each
            // print it.
            EXPECT_EQ(err, message + message);
        }
    }
    char name[25];
    EXPECT_EQ(dm355_gio_getname(name, 95), 0);
    EXPECT_STREQ(name, "/proc/gio/gio95");
}

TEST_F(GioLeds, OnlyZeroAndOneAreWritten)
{
    EXPECT_EQ(dm355_gio_write(40, 1), 0);
    // A value other than 0 or 1 still returns 0 but leaves the line alone, so the following read
    // gives the 1 written before.
    EXPECT_EQ(dm355_gio_write(40, 2), 0);
    EXPECT_EQ(dm355_gio_read(40), 1);
    EXPECT_EQ(dm355_gio_write(40, 0), 0);
    EXPECT_EQ(dm355_gio_read(40), 0);
}

TEST_F(GioLeds, LedPatterns)
{
    LED_shutdown();
    EXPECT_EQ(gpio_writes(), (std::vector<std::pair<int, int>>{{16, 1}, {17, 1}}));
    LEDOff();
    // Shutdown raised only 16 and 17; LEDOff has to leave all four LED lines low, whichever colour
    // was lit.
    for (int line : {16, 31, 17, 30}) EXPECT_EQ(unit().gpio_level(line), 0) << line;
}

TEST_F(GioLeds, RecLedSwitchesOnceAndAnnouncesEventsAboveVolumeOne)
{
    open_devices();
    start_player();
    g_system.config.sndVolume = 2;
    SetRecLED(1);
    wait_prompts_idle();
    // A second nonzero value while the LED is already on must cause neither a new GPIO write nor
    // another prompt, so the counts below stay at one.
    SetRecLED(5);
    EXPECT_EQ(event_prompt_requests(), 1u);
    EXPECT_EQ(gpio_writes(), (std::vector<std::pair<int, int>>{{31, 1}}));
    SetRecLED(0);
    SetRecLED(0);
    EXPECT_EQ(unit().gpio_level(31), 0);
    EXPECT_EQ(unit().gpio_level(16), 1);

    // Volume 1 is the highest that stays silent: the event LED is selected again, but the request
    // count remains 1.
    g_system.config.sndVolume = 1;
    SetRecLED(1);
    EXPECT_EQ(recLED, board::kGioRecLedEvent);
    EXPECT_EQ(event_prompt_requests(), 1u);
}

TEST_F(GioLeds, GpsLedFollowsTheFix)
{
    SetGpsLED(0);  // the no-fix colour is selected from the start
    EXPECT_TRUE(gpio_writes().empty());
    SetGpsLED(1);
    SetGpsLED(1);
    EXPECT_EQ(unit().gpio_level(17), 1);
    EXPECT_EQ(unit().gpio_level(30), 0);
    SetGpsLED(0);
    EXPECT_EQ(unit().gpio_level(17), 0);
    EXPECT_EQ(unit().gpio_level(30), 1);
    EXPECT_EQ(gpio_writes().size(), 3u);
}

}  // namespace
