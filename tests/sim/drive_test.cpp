// The world driver ends a run as the unit ends: after power-down at the end of the drive, at
// a watchdog restart, or when the unit never powers down. Each run is a child process, since
// a run ends the process.
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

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

// The firmware's way into a stall: a thread sleeps while it holds a mutex that the thread due
// next wants. The clock counts the second one running, so sim time stands still for good.
std::mutex held_lock;

void* takes_the_held_lock(void*)
{
    const std::lock_guard lock(held_lock);
    return nullptr;
}

int sleeps_holding_a_lock_another_thread_wants()
{
    const std::lock_guard lock(held_lock);
    pthread_t thread{};
    plat::thread_create(&thread, nullptr, takes_the_held_lock, nullptr);
    plat::usleep(1000);
    plat::thread_join(thread, nullptr);
    return 0;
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

TEST_F(DriveTest, AStalledClockIsReportedOnStandardErrorAndInTheEventLogAndEndsTheRun)
{
    // The run forks without a new exec, so that the event log lands in this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    options_.stall_timeout_s = 0.5;
    const std::string taker = "\\(anonymous namespace\\)::takes_the_held_lock";
    EXPECT_EXIT(sim::run_drive(scenario_, options_, sleeps_holding_a_lock_another_thread_wants),
                ExitedWithCode(sim::kStalled),
                "qr5150-sim: stalled at t=0.000000 s: sim time has not moved and no thread has run for [0-9.]+ s of "
                "host time; 2 thread\\(s\\), [0-9]+ timer\\(s\\) pending \\(the next at t=[0-9.]+ s\\)\n"
                "qr5150-sim: #1 main: waiting, deadline t=0.001000 s, in usleep\n"
                "qr5150-sim: #2 " + taker + ": runnable, no deadline, asleep on the host on a mutex or condition "
                "variable at 0x[0-9a-f]+ \\(\\(anonymous namespace\\)::held_lock\\)\n"
                "qr5150-sim: run ended at t=0.000 s \\(stalled\\)");
    const auto events = simtest::read_events(options_.root / "events.jsonl");
    const auto stall = simtest::events_of(events, "stall");
    ASSERT_EQ(stall.size(), 1U);
    EXPECT_EQ(stall[0].at("t"), "0.000");
    EXPECT_GE(simtest::number(stall[0], "host_s"), 0.5);
    EXPECT_EQ(stall[0].at("threads"), "2");
    const auto threads = simtest::events_of(events, "stall_thread");
    ASSERT_EQ(threads.size(), 2U);
    const simtest::Event main{{"t", "0.000"},       {"kind", "stall_thread"}, {"thread", "1"},        {"name", "main"},
                              {"state", "waiting"}, {"deadline", "0.001000"}, {"place", "in usleep"}};
    EXPECT_EQ(threads[0], main);
    EXPECT_EQ(threads[1].at("thread"), "2");
    EXPECT_EQ(threads[1].at("name"), "(anonymous namespace)::takes_the_held_lock");
    EXPECT_EQ(threads[1].at("state"), "runnable");
    EXPECT_EQ(threads[1].count("deadline"), 0U);
    EXPECT_TRUE(threads[1].at("place").ends_with("((anonymous namespace)::held_lock)")) << threads[1].at("place");
    const auto notes = simtest::events_of(events, "note");
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().at("why"), "stalled");
}

TEST(CommandLine, TheStallTimeoutIsSecondsFromZeroOnAndThirtyByDefault)
{
    EXPECT_EQ(sim::parse_command_line({}).stall_timeout_s, 30);
    EXPECT_EQ(sim::parse_command_line({"--stall-timeout", "0"}).stall_timeout_s, 0);
    EXPECT_EQ(sim::parse_command_line({"--stall-timeout", "2.5"}).stall_timeout_s, 2.5);
    for (const char* bad : {"-1", "x", "nan", ""})
        EXPECT_THROW(sim::parse_command_line({"--stall-timeout", bad}), std::invalid_argument) << bad;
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

// The run's last line splits its CPU time: the firmware's, of it the video encoder's, and the
// device models', the camera's drawing of its pictures among them (metered by the camera, not by
// the poll of the picture counter that sets it off).
TEST(CpuReport, TheVideoEncodersTimeIsToldWithinTheFirmwaresAndTheCamerasApart)
{
    const auto run = simtest::run_sim("duration = 3\n");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto at = run.err.find("qr5150-sim: CPU ");
    ASSERT_NE(at, std::string::npos) << run.err;
    double total = -1, firmware = -1, encoder = -1, models = -1;
    ASSERT_EQ(std::sscanf(run.err.c_str() + at,
                          "qr5150-sim: CPU %lf s since the firmware started: firmware %lf s (video encoder %lf s), "
                          "device models %lf s (",
                          &total, &firmware, &encoder, &models),
              4)
        << run.err.substr(at);
    EXPECT_GT(encoder, 0);
    EXPECT_LE(encoder, firmware);
    double camera = -1;
    const auto breakdown = run.err.find("(camera ", at);
    ASSERT_NE(breakdown, std::string::npos) << run.err.substr(at);
    ASSERT_EQ(std::sscanf(run.err.c_str() + breakdown, "(camera %lf s", &camera), 1) << run.err.substr(at);
    EXPECT_GT(camera, 0);
    EXPECT_LE(camera, models);
}

}  // namespace
