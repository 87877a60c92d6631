// The sensor I/O task in sim time: the REC LED's blink and steady light, and the speed alarm's
// strict comparison, units and spacing.
#include <atomic>
#include <fcntl.h>
#include <string>

#include <gtest/gtest.h>

#include "gio/gio_task.h"
#include "gio/gps.h"
#include "gio/gsensor.h"
#include "gio/keys_leds.h"
#include "main/prompts.h"
#include "main/tasks.h"
#include "plat/plat.h"
#include "sensors_fixture.h"
#include "vorn.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int64_t kCycleUs = 25000;

class GioTask : public sensorstest::SensorsFixture {
protected:
    void SetUp() override
    {
        SensorsFixture::SetUp();
        nStateAudioTaskFlag = 0;
        for (int slot = 0; slot < board::kPromptSlots; ++slot) unload_audio_alarm(slot);
        gVornAudioCodecDev = plat::open(board::kAudioDevice, O_RDWR);
        ASSERT_GT(gVornAudioCodecDev, 0);
    }
    void TearDown() override
    {
        plat::close(gVornAudioCodecDev);
        gVornAudioCodecDev = 0;
        SensorsFixture::TearDown();
    }

    // Runs the task from now for `cycles` cycles, `during` running beside it on this thread;
    // returns the sim time of its start. The task is asked to stop half a cycle after its last.
    double run_task(int cycles, const std::function<void()>& during = {})
    {
        const double start = unit().now_s();
        stop_ = start + cycles * 0.025 - 0.0125;
        const int rc = plat::thread_create(&task_, nullptr, gio_task, nullptr);
        EXPECT_EQ(rc, 0);
        if (rc != 0) return start;
        if (during) during();
        const int64_t end = static_cast<int64_t>(start * 1e6) + cycles * kCycleUs - kCycleUs / 2;
        if (unit().now_us() < end) plat::usleep(static_cast<useconds_t>(end - unit().now_us()));
        flagGio = 0;
        plat::thread_join(task_, nullptr);
        EXPECT_EQ(flagGio, kTaskEnded);
        return start;
    }

    // Changes of a line while the task ran, before its stop switched the LEDs off.
    std::vector<std::pair<double, int>> changes_while_running(int line) const
    {
        auto changes = line_changes(line);
        std::erase_if(changes, [this](const auto& c) { return c.first >= stop_; });
        return changes;
    }

    pthread_t task_{};
    double stop_ = 0;
};

TEST_F(GioTask, RecLedBlinksEverySeventhCycleUntil40ChecksWithoutASnapshot)
{
    const double start = run_task(7 * 45);
    const auto changes = changes_while_running(board::kGioRecLed);
    // Lit at the first check, toggled at each of the first 39, then steadily lit (no change).
    ASSERT_EQ(changes.size(), 39U);
    for (size_t k = 0; k < changes.size(); ++k) {
        EXPECT_NEAR(changes[k].first - start, 0.175 * static_cast<double>(k), 1e-3) << k;
        EXPECT_EQ(changes[k].second, k % 2 == 0 ? 1 : 0) << k;
    }
    EXPECT_EQ(unit().gpio_level(board::kGioRecLed), 0) << "the task's end switches the LEDs off";
}

TEST_F(GioTask, RecLedKeepsBlinkingWhileSnapshotsCome)
{
    const double start = run_task(7 * 100, [] {
        // The capture task's snapshot once a second.
        for (int s = 0; s < 17; ++s) {
            plat::usleep(1000000);
            GDATA g;
            GetGData(&g);
        }
    });
    const auto changes = changes_while_running(board::kGioRecLed);
    ASSERT_EQ(changes.size(), 100U);
    EXPECT_NEAR(changes.back().first - start, 0.175 * 99, 1e-3);
}

TEST_F(GioTask, EventColourBlinksWhenTheTaskStartsDuringAnEvent)
{
    g_system.bEvent = 1;
    run_task(7 * 3);
    // Switched on by the start, lit at the first check, then two toggles.
    const auto changes = changes_while_running(board::kGioRecLedEvent);
    ASSERT_EQ(changes.size(), 3U);
    EXPECT_EQ(changes[0].second, 1);
    EXPECT_EQ(changes[1].second, 0);
    EXPECT_EQ(changes[2].second, 1);
    EXPECT_TRUE(line_changes(board::kGioRecLed).empty());
}

struct AlarmCase {
    const char* what;
    int unitType;
    uint32_t speed;
    int alarm_speed;
    int valid;
    const char* message;  // nullptr: no alarm
};

class SpeedAlarm : public GioTask, public testing::WithParamInterface<AlarmCase> {};

TEST_P(SpeedAlarm, ComparesWholeUnitsStrictly)
{
    const AlarmCase& c = GetParam();
    g_system.config.unitType = static_cast<uint16_t>(c.unitType);
    g_system.config.alarm_speed = static_cast<uint16_t>(c.alarm_speed);
    CaptureStdout();
    run_task(5, [&] {
        // The task clears the fix when it starts; this one arrives before its second cycle.
        plat::usleep(kCycleUs / 2);
        std::atomic_ref(stGPSInfo.speed).store(c.speed);
        std::atomic_ref(stGPSInfo.valid).store(static_cast<uint8_t>(c.valid));
    });
    const std::string out = GetCapturedStdout();
    if (c.message == nullptr) {
        EXPECT_EQ(out, "");
    } else {
        std::string expected;
        for (int i = 1; i < 5; ++i) expected += c.message;
        EXPECT_EQ(out, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeedAlarm,
    testing::Values(AlarmCase{"over", 0, 10000, 99, 1, "current speed: 100 (alarm: 99)\n"},
                    AlarmCase{"at", 0, 10000, 100, 1, nullptr},
                    AlarmCase{"miles_over", 1, 16090, 99, 1, "current speed: 100 (alarm: 99)\n"},
                    AlarmCase{"miles_at", 1, 16090, 100, 1, nullptr},
                    AlarmCase{"no_fix", 0, 30000, 50, 0, nullptr},
                    AlarmCase{"alarm_off", 0, 30000, 0, 1, nullptr}),
    [](const auto& p) { return std::string(p.param.what); });

TEST_F(GioTask, SpeedAlarmPromptStartsAtCycle201AndEvery201CyclesAfter)
{
    g_system.config.alarm_speed = 50;
    std::atomic<uint32_t> player{1};
    pthread_t player_thread{};
    ASSERT_EQ(plat::thread_create(&player_thread, nullptr, playAudio_task, &player), 0);
    CaptureStdout();
    const double start = run_task(450, [] {
        plat::usleep(kCycleUs / 2);
        std::atomic_ref(stGPSInfo.speed).store(8000U);
        std::atomic_ref(stGPSInfo.valid).store(uint8_t{1});
    });
    const std::string out = GetCapturedStdout();
    player = 0;
    plat::thread_join(player_thread, nullptr);

    size_t lines = 0;
    for (size_t at = out.find("current speed: 80 (alarm: 50)\n"); at != std::string::npos;
         at = out.find("current speed: 80 (alarm: 50)\n", at + 1))
        ++lines;
    EXPECT_EQ(lines, 449U);
    std::vector<double> alarms;
    for (const auto& e : simtest::events_of(events(), "audio_request"))
        if (e.at("code") == "35") alarms.push_back(simtest::number(e, "t") - start);
    ASSERT_EQ(alarms.size(), 2U);
    EXPECT_NEAR(alarms[0], 201 * 0.025, 1e-3);
    EXPECT_NEAR(alarms[1], 402 * 0.025, 1e-3);
}

TEST(DiffInt, WrapsModulo2To32)
{
    EXPECT_EQ(diff_int(3, 5), 4294967294U);
    EXPECT_EQ(diff_int(5, 3), 2U);
    EXPECT_EQ(diff_int(0, 0xFFFFFFFFU), 1U);
}

}  // namespace
