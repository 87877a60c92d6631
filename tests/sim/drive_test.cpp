// The world driver ends a run as the unit ends: after power-down at the end of the drive, at
// a watchdog restart, or when the unit never powers down. Each run is a child process, since
// a run ends the process.
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "plat/board.h"
#include "plat/plat.h"
#include "sim_fixture.h"
#include "world/drive.h"

namespace {

using ::testing::ExitedWithCode;

// Stand-ins for the firmware, each doing only what the driver watches.
int kicks_then_returns()
{
    const int wd = plat::open(board::kWatchdogDevice, O_WRONLY);
    plat::ioctl(wd, board::kWatchdogKeepAlive);
    return 0;
}

int powers_down_when_power_goes()
{
    const int vorn = plat::open(board::kControlDevice, O_RDWR);
    const int gps_power = plat::open("/proc/gio/gio95", O_RDWR);
    plat::write(gps_power, "1", 1);
    for (;;) {
        int32_t word = 0;
        plat::ioctl(vorn, board::kReqKeyStatus, &word);
        if ((word & board::kKeyPowerPresent) == 0) break;
        plat::usleep(100000);
    }
    plat::sleep(2);
    plat::write(gps_power, "0", 1);
    for (;;) plat::sleep(1);
}

// A thread that runs while its creator keeps running: under the lockstep clock a new thread
// first runs when its creator waits, so this ends the run with status 3 there.
int runs_two_threads_at_once_then_powers_down()
{
    static std::atomic<bool> started{false};
    pthread_t thread{};
    plat::thread_create(&thread, nullptr, [](void*) -> void* {
        started = true;
        return nullptr;
    }, nullptr);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!started) {
        if (std::chrono::steady_clock::now() > give_up) std::_Exit(3);
    }
    plat::thread_join(thread, nullptr);
    return powers_down_when_power_goes();
}

int never_powers_down()
{
    for (;;) plat::sleep(1);
}

class DriveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        dir_ = simtest::make_temp_dir("qrsim-drive");
        options_.root = dir_ / "unit";
        scenario_.duration_s = 10;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
    sim::DriveOptions options_;
    sim::Scenario scenario_;
};

TEST_F(DriveTest, EndsThreeSecondsAfterTheUnitPowersDownAtTheEndOfTheDrive)
{
    EXPECT_EXIT(sim::run_drive(scenario_, options_, powers_down_when_power_goes), ExitedWithCode(0),
                "run ended at t=15.000 s \\(powered down\\)");
}

TEST_F(DriveTest, AfterTheFirmwareReturnsTheWatchdogRestartEndsTheRun)
{
    EXPECT_EXIT(sim::run_drive(scenario_, options_, kicks_then_returns), ExitedWithCode(0),
                "run ended at t=60.000 s \\(watchdog restart\\)");
}

TEST_F(DriveTest, AUnitThatNeverPowersDownFailsTheRun)
{
    EXPECT_EXIT(sim::run_drive(scenario_, options_, never_powers_down), ExitedWithCode(1),
                "run ended at t=130.000 s \\(the unit did not power down\\)");
}

TEST_F(DriveTest, FreeRunningThreadsRunAtOnceAndTheRunSaysItIsNotRepeatable)
{
    options_.free_run = true;
    scenario_.duration_s = 1;
    EXPECT_EXIT(sim::run_drive(scenario_, options_, runs_two_threads_at_once_then_powers_down), ExitedWithCode(0),
                "free-running at host time.*not repeatable.*\\(powered down\\)");
}

// The whole firmware free-running: the event log says so too.
TEST(FreeRun, TheEventLogNotesThatTheRunIsNotRepeatable)
{
    const auto run = simtest::run_sim("duration = 2\n", {"--free-run"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const auto notes = simtest::events_of(run.events(), "note");
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes.front().at("text").find("not repeatable"), std::string::npos) << notes.front().at("text");
}

}  // namespace
