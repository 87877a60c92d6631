// The sim clock in lockstep: exact sim times, joins, timers, cancellation, threads that
// compute, and runs that repeat exactly.
#include <atomic>
#include <fstream>
#include <iterator>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "clock/sim_clock.h"
#include "plat/plat.h"
#include "sim_fixture.h"

namespace {

using simtest::SimFixture;

struct Sleeper {
    int64_t period_us;
    int rounds;
    std::vector<int64_t> woke_at;
};

void* sleeper(void* arg)
{
    auto& s = *static_cast<Sleeper*>(arg);
    for (int i = 0; i < s.rounds; ++i) {
        plat::usleep(static_cast<useconds_t>(s.period_us));
        s.woke_at.push_back(sim::Unit::get().now_us());
    }
    return nullptr;
}

class ClockTest : public SimFixture {};

TEST_F(ClockTest, ThreadsSleepingInALoopWakeAtExactSimTimes)
{
    Sleeper five{5000, 40, {}};
    Sleeper seven{7000, 30, {}};
    pthread_t a{}, b{};
    ASSERT_EQ(plat::thread_create(&a, nullptr, sleeper, &five), 0);
    ASSERT_EQ(plat::thread_create(&b, nullptr, sleeper, &seven), 0);
    ASSERT_EQ(plat::thread_join(a, nullptr), 0);
    ASSERT_EQ(plat::thread_join(b, nullptr), 0);
    for (const Sleeper* s : {&five, &seven}) {
        ASSERT_EQ(static_cast<int>(s->woke_at.size()), s->rounds);
        for (int i = 0; i < s->rounds; ++i) EXPECT_EQ(s->woke_at[i], (i + 1) * s->period_us);
    }
    // The joiner goes on when the later of the two has ended, not before and not after.
    EXPECT_EQ(unit().now_us(), 210000);
}

TEST_F(ClockTest, AJoinBlocksUntilTheThreadHasEnded)
{
    std::atomic<bool> ended{false};
    run_in_thread([&] {
        plat::sleep(3);
        ended = true;
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(unit().now_us(), 3000000);
}

TEST_F(ClockTest, TimersRunAtTheirTimeBeforeTheThreadsDueThen)
{
    std::vector<std::pair<int64_t, int>> seen;
    unit().at(2000000, [&] { seen.emplace_back(unit().now_us(), 2); });
    unit().at(500000, [&] { seen.emplace_back(unit().now_us(), 1); });
    run_in_thread([&] {
        plat::sleep(2);
        seen.emplace_back(unit().now_us(), 3);
    });
    const std::vector<std::pair<int64_t, int>> expected{{500000, 1}, {2000000, 2}, {2000000, 3}};
    EXPECT_EQ(seen, expected);
}

TEST_F(ClockTest, AThreadThatComputesHoldsTimeStill)
{
    std::atomic<int64_t> before{-1}, after{-1}, other_woke{-1};
    pthread_t other{};
    auto wake = [](void* arg) -> void* {
        plat::usleep(1000);
        static_cast<std::atomic<int64_t>*>(arg)->store(sim::Unit::get().now_us());
        return nullptr;
    };
    ASSERT_EQ(plat::thread_create(&other, nullptr, wake, &other_woke), 0);
    run_in_thread([&] {
        before = unit().now_us();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // host time, not sim time
        after = unit().now_us();
    });
    ASSERT_EQ(plat::thread_join(other, nullptr), 0);
    EXPECT_EQ(before.load(), after.load());
    EXPECT_EQ(other_woke.load(), 1000);
}

struct Cancellable {
    std::atomic<bool> cleaned{false};
    std::atomic<int> passes{0};
};

void clean_up(void* arg) { static_cast<Cancellable*>(arg)->cleaned = true; }

void* endless(void* arg)
{
    auto& c = *static_cast<Cancellable*>(arg);
    pthread_cleanup_push(clean_up, &c);
    for (;;) {
        ++c.passes;
        plat::usleep(5000);
    }
    pthread_cleanup_pop(1);
    return nullptr;
}

TEST_F(ClockTest, CancellationEndsASleepingThreadAndRunsItsCleanUp)
{
    Cancellable c;
    run_in_thread([&] {
        pthread_t t{};
        ASSERT_EQ(plat::thread_create(&t, nullptr, endless, &c), 0);
        plat::usleep(100000);
        EXPECT_FALSE(c.cleaned);
        EXPECT_EQ(plat::thread_cancel(t), 0);
        void* result = nullptr;
        EXPECT_EQ(plat::thread_join(t, &result), 0);
        EXPECT_EQ(result, PTHREAD_CANCELED);
        // Cancelling a thread that has ended is harmless.
        EXPECT_EQ(plat::thread_cancel(t), 0);
    });
    EXPECT_TRUE(c.cleaned);
    // Passes at 0, 5, ..., 95 ms: at 100 ms both are due and the canceller, which began its
    // wait first, goes first.
    EXPECT_EQ(c.passes, 20);
    EXPECT_EQ(unit().now_us(), 100000);
}

TEST_F(ClockTest, ACancelledThreadThatNeverSleepsAgainIsStillJoined)
{
    std::atomic<bool> finished{false};
    run_in_thread([&] {
        pthread_t t{};
        auto body = [](void* arg) -> void* {
            static_cast<std::atomic<bool>*>(arg)->store(true);
            return nullptr;
        };
        ASSERT_EQ(plat::thread_create(&t, nullptr, body, &finished), 0);
        plat::usleep(1000);
        EXPECT_EQ(plat::thread_cancel(t), 0);
        EXPECT_EQ(plat::thread_join(t, nullptr), 0);
    });
    EXPECT_TRUE(finished);
}

// Cancellation takes effect only in a sleep of the firmware: a thread cancelled before its
// first turn still pushes its clean-up handler, and one cancelled inside a device's wait (a
// blocked device call) finishes that call first.
struct DeviceUser {
    sim::SimClock* clock;
    std::atomic<int> stage{0};
    std::atomic<bool> cleaned{false};
};

void* uses_a_device_then_sleeps(void* arg)
{
    auto& d = *static_cast<DeviceUser*>(arg);
    pthread_cleanup_push([](void* a) { static_cast<DeviceUser*>(a)->cleaned = true; }, &d);
    d.clock->sleep_for(1000);  // a device model's wait
    d.stage = 1;
    d.clock->sleep_for(1000, sim::SimClock::Cancel::Honoured);  // the firmware's sleep
    d.stage = 2;
    pthread_cleanup_pop(0);
    return nullptr;
}

TEST(ClockCancellation, TakesEffectOnlyInTheFirmwaresSleeps)
{
    for (const int64_t cancel_at_us : {int64_t{0}, int64_t{500}}) {
        SCOPED_TRACE(cancel_at_us);
        sim::SimClock clock(true, 1.0);
        clock.adopt_current_thread();
        DeviceUser d{&clock};
        pthread_t t{};
        ASSERT_EQ(clock.create_thread(&t, uses_a_device_then_sleeps, &d), 0);
        if (cancel_at_us > 0) clock.sleep_for(cancel_at_us, sim::SimClock::Cancel::Honoured);
        clock.cancel(t);
        void* result = nullptr;
        clock.join(t, &result);
        EXPECT_EQ(result, PTHREAD_CANCELED);
        EXPECT_EQ(d.stage, 1);
        EXPECT_TRUE(d.cleaned);
        EXPECT_EQ(clock.now_us(), 1000);
        clock.release_current_thread();
    }
}

// A small world of threads and timers that log: the same inputs give the same log.
std::string run_world(const std::filesystem::path& root)
{
    sim::UnitOptions options;
    options.root = root;
    sim::Unit::boot(options);
    auto worker = [](void* arg) -> void* {
        const auto period = static_cast<useconds_t>(reinterpret_cast<intptr_t>(arg));
        for (int i = 0; i < 50; ++i) {
            plat::usleep(period);
            sim::Unit::get().log("note", {sim::num("period", static_cast<int64_t>(period)), sim::num("i", i)});
        }
        return nullptr;
    };
    std::vector<pthread_t> threads(3);
    const intptr_t periods[] = {2000, 3000, 5000};
    for (int i = 0; i < 3; ++i) plat::thread_create(&threads[i], nullptr, worker, reinterpret_cast<void*>(periods[i]));
    for (int t = 1; t < 10; ++t) sim::Unit::get().at(t * 7000, [t] { sim::Unit::get().log("key", {sim::num("t", t)}); });
    for (auto t : threads) plat::thread_join(t, nullptr);
    sim::Unit::halt();
    std::ifstream in(root / "events.jsonl");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ClockDeterminism, TwoRunsGiveIdenticalEventLogs)
{
    const auto dir = simtest::make_temp_dir("qrsim-determinism");
    const std::string first = run_world(dir / "a");
    const std::string second = run_world(dir / "b");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    std::filesystem::remove_all(dir);
}

class PacedClockTest : public SimFixture {
    void configure(sim::UnitOptions& o) override
    {
        o.lockstep = false;
        o.speed = 50;
    }
};

TEST_F(PacedClockTest, SleepsEndAtOrAfterTheirSimDeadlineAndTimersRun)
{
    std::atomic<int64_t> timer_at{-1};
    unit().at(200000, [&] { timer_at = unit().now_us(); });
    run_in_thread([&] {
        const int64_t start = unit().now_us();
        plat::usleep(500000);  // 10 ms of host time at 50 x
        EXPECT_GE(unit().now_us(), start + 500000);
    });
    EXPECT_GE(timer_at.load(), 200000);
}

}  // namespace
