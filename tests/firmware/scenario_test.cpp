// Whole runs of the virtual unit: the console at boot, the wait for power, a power cut and
// its recovery, card removal and a write-protected card, as the unit's owner sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "sim_fixture.h"

namespace {

using simtest::Event;
using simtest::number;

size_t count_of(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

std::vector<int> commands_between(const std::vector<Event>& events, double from, double to)
{
    std::vector<int> codes;
    for (const auto& e : simtest::events_of(events, "command"))
        if (number(e, "t") >= from && number(e, "t") < to) codes.push_back(static_cast<int>(number(e, "code")));
    return codes;
}

// The watchdog was never starved for longer than `limit` seconds and never restarted the unit.
void expect_watchdog_fed(const std::vector<Event>& events, double limit)
{
    for (const auto& e : simtest::events_of(events, "watchdog")) EXPECT_LE(number(e, "gap"), limit) << "at " << e.at("t");
    EXPECT_TRUE(simtest::events_of(events, "restart").empty());
}

TEST(Scenario, BootPrintsTheBannerWaitsForPowerAndStartsRecording)
{
    const auto run = simtest::run_sim(R"(
duration = 5
[config]
videoRes = 4
[[at]]
t = 0
power = false
[[at]]
t = 2
power = true
)");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string boot =
        "\n\n======================\n"
        "Model Name : [QR5150]\n"
        "MODEL ID   : 0004\n"
        "HW Version : 0002\n"
        "SW Version : 1.1.1K\n"
        "======================\n\n"
        ">>>>>>>>>>"  // one every 100 ms for the second without power
        "!!!!  Cannot open bitmap file #1  !!!!\n"
        "Disk Checking... (-1)\n"
        "++++ FileIndex = [1] ++++\r\n";
    EXPECT_EQ(run.out.substr(0, boot.size()), boot);
    simtest::expect_lines_in_order(run.out.substr(boot.size()), {"Start App[0]"});

    const auto events = run.events();
    const auto start_up = commands_between(events, 0, 1.0);
    EXPECT_EQ(start_up, (std::vector<int>{70, 60, 50, 20, 16, 40}));
    std::vector<std::string> shell;
    for (const auto& e : simtest::events_of(events, "shell")) shell.push_back(e.at("line"));
    ASSERT_GE(shell.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(shell.begin(), shell.begin() + 7),
              (std::vector<std::string>{"/usr/dosfsck -a -w /dev/mmcblk0p1", "mount -o remount /mnt/mmc",
                                        "rm -f /mnt/mmc/fsck*.rec", "df /mnt/mmc/ > /usr/tmp1.log",
                                        "date 010100001970", "ls -1 -r /mnt/mmc/data/normal > /usr/tmp2.log",
                                        "ls -1 -r /mnt/mmc/data/event > /usr/tmp2.log"}));
    // The opening prompt plays on the live picture, then the LCD is dark until recording.
    const auto opening = simtest::events_of(events, "prompt");
    ASSERT_FALSE(opening.empty());
    EXPECT_EQ(opening.front().at("file"), "open.raw");
    const double prompt_t = number(opening.front(), "t");
    EXPECT_EQ(commands_between(events, 1.0, prompt_t), (std::vector<int>{80, 84}));
    const auto after = commands_between(events, prompt_t, prompt_t + 1.2);
    EXPECT_EQ(std::vector<int>(after.begin(), after.begin() + 4), (std::vector<int>{85, 13, 84, 12}));
    // The longest gap is the GPS receiver's one-second power cycle as the devices are opened.
    expect_watchdog_fed(events, 1.11);
}

TEST(Scenario, PowerDipIsRiddenOutAndAPowerCutWaitsForPowerThenRecordsAgain)
{
    const auto run = simtest::run_sim(R"(
duration = 30
[config]
videoRes = 4
sndFlag = 1
[[at]]
t = 8
power = false
[[at]]
t = 9.5
power = true
[[at]]
t = 14
power = false
[[at]]
t = 19
power = true
)");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto events = run.events();
    EXPECT_EQ(commands_between(events, 7.9, 13.9), (std::vector<int>{85, 13, 84, 12}));
    // One power-down for the cut and one when the run's power goes for good.
    EXPECT_EQ(count_of(run.out, "Power DOWN!\n"), 2u);
    simtest::expect_lines_in_order(run.out, {"Start App[0]", "Power DOWN!", "Main task END",
                                             "All threads are ended.", "End App[0]"});

    double led_shutdown = -1;
    double gps_off = -1;
    for (const auto& e : simtest::events_of(events, "gpio")) {
        const double t = number(e, "t");
        if (t < 14 || t > 19) continue;
        if (e.at("line") == "95" && e.at("value") == "0" && gps_off < 0) gps_off = t;
        // Without a fix only LED_shutdown lights the GPS LED's fix colour; the REC LED blinks.
        if (e.at("line") == "17" && e.at("value") == "1" && led_shutdown < 0) led_shutdown = t;
    }
    EXPECT_NEAR(gps_off, 16.0, 0.11);
    ASSERT_GT(led_shutdown, gps_off);
    const size_t waiting = run.out.find("\n\tWaiting for PowerUp");
    ASSERT_NE(waiting, std::string::npos);
    const size_t dots_from = waiting + std::string("\n\tWaiting for PowerUp").size();
    const std::string dots = run.out.substr(dots_from, run.out.find("Start App[0]", dots_from) - dots_from);
    EXPECT_EQ(dots, std::string(static_cast<size_t>(std::ceil((19 - led_shutdown) / 0.5)), '.'));

    // The settings were saved with the LCD state of the power-off reading.
    std::ifstream cfg(run.root / "card" / "_qr.cfg", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(cfg), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), 92u);
    EXPECT_EQ(bytes[26], 1);
    expect_watchdog_fed(events, 1.01);
}

TEST(Scenario, CardRemovalShutsDownAndTheWatchdogRestartsTheUnit)
{
    const auto run = simtest::run_sim(R"(
duration = 120
[config]
videoRes = 4
[[at]]
t = 10
card = "removed"
)");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    simtest::expect_lines_in_order(run.out, {"BTNSDCARD", "Main task END", "All threads are ended.", "End App[0]",
                                             "End of VORN main loop.", "VORN shutdown process finished."});
    const auto events = run.events();
    bool beep = false;
    for (const auto& e : simtest::events_of(events, "prompt")) beep = beep || e.at("file") == "beepbeep.raw";
    EXPECT_TRUE(beep);
    bool returned_zero = false;
    for (const auto& e : simtest::events_of(events, "note"))
        returned_zero = returned_zero || (e.at("text") == "firmware ended" && e.at("status") == "0");
    EXPECT_TRUE(returned_zero);
    EXPECT_EQ(simtest::events_of(events, "restart").size(), 1u);
}

TEST(Scenario, AWriteProtectedCardIsAnnouncedAndStartUpGoesOn)
{
    // Nothing can be recorded on the card, so the unit keeps retrying its first file and never
    // powers down by itself: the run ends at the virtual unit's limit, whatever its status.
    const auto run = simtest::run_sim(R"(
duration = 40
[card]
write_protected = true
)");
    ASSERT_NE(run.exit_code, 2) << run.err;
    simtest::expect_lines_in_order(run.out, {"!!!! SD card is write protected.  !!!!", "Start App[0]"});
    const auto events = run.events();
    bool warned = false;
    for (const auto& e : simtest::events_of(events, "prompt")) warned = warned || e.at("file") == "sdlock.raw";
    EXPECT_TRUE(warned);
    // The 20 s pause after the warning is the one long stretch without a kick.
    double longest = 0;
    for (const auto& e : simtest::events_of(events, "watchdog")) longest = std::max(longest, number(e, "gap"));
    EXPECT_GT(longest, 20.0);
    EXPECT_LT(longest, 22.5);
    EXPECT_TRUE(simtest::events_of(events, "restart").empty());
}

}  // namespace
