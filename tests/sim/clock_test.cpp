// The sim clock in lockstep: exact sim times, joins, timers, cancellation, threads that
// compute, and runs that repeat exactly.
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <chrono>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "clock/sim_clock.h"
#include "clock/turn.h"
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

// A small world of threads and timers that log: the same inputs give the same log, with or
// without a stall watcher looking on.
std::string run_world(const std::filesystem::path& root, bool watched)
{
    sim::UnitOptions options;
    options.root = root;
    sim::Unit::boot(options);
    if (watched)
        sim::Unit::get().watch_for_stalls(0.05, [](const std::vector<std::string>& lines) {
            ADD_FAILURE() << "a stall reported: " << lines.front();
        });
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
    const std::string first = run_world(dir / "a", false);
    const std::string second = run_world(dir / "b", true);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    std::filesystem::remove_all(dir);
}

// A participant's turn: a give before the wait is kept for it and taken by it, so that the
// next wait waits again; and two threads handing a turn back and forth lose no hand-off (a lost
// one would leave both asleep).
TEST(ClockTurn, AGiveIsTakenByOneWaitAndNoHandOffIsLost)
{
    sim::Turn turn;
    turn.give();
    turn.wait();
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        turn.wait();
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load()) << "a wait returned on a give the wait before had taken";
    turn.give();
    waiter.join();
    EXPECT_TRUE(returned.load());

    sim::Turn ping;
    sim::Turn pong;
    constexpr int kRounds = 100000;
    int received = 0;
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            ping.wait();
            ++received;
            pong.give();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ping.give();
        pong.wait();
    }
    other.join();
    EXPECT_EQ(received, kRounds);
}

// Stalls: every participant waits on something no deadline ends. The watcher reports each one
// and where it waits, once a stall, and keeps quiet while a thread computes.
constexpr auto kStallAfter = std::chrono::milliseconds(200);

std::mutex wake_mutex;
std::condition_variable wake_up;  // the wake-up that does not come
bool woken = false;

void* sleeps_a_millisecond(void* arg)
{
    const sim::SimClock::Call call("a test's sleep");
    static_cast<sim::SimClock*>(arg)->sleep_for(1000);
    return nullptr;
}

void* waits_for_a_wake_up(void*)
{
    std::unique_lock lock(wake_mutex);
    wake_up.wait(lock, [] { return woken; });
    return nullptr;
}

TEST(ClockStall, ALostWakeUpIsReportedOnceWithEveryThreadAndWhereItWaits)
{
    sim::SimClock clock(true, 1.0);
    std::mutex seen_mutex;
    std::vector<sim::SimClock::Stall> seen;
    clock.watch_for_stalls(kStallAfter, [&](const sim::SimClock::Stall& stall) {
        {
            std::lock_guard lock(seen_mutex);
            seen.push_back(stall);
        }
        // The wake-up comes after all: the threads go on and the clock with them.
        std::lock_guard lock(wake_mutex);
        woken = true;
        wake_up.notify_all();
    });
    clock.adopt_current_thread();
    clock.at(5000, [] {});
    pthread_t sleeper{}, waiter{};
    ASSERT_EQ(clock.create_thread(&sleeper, sleeps_a_millisecond, &clock), 0);
    ASSERT_EQ(clock.create_thread(&waiter, waits_for_a_wake_up, nullptr), 0);
    // The sleeper waits for t = 1 ms; the waiter then sleeps on the host while the clock counts
    // it running, so time stands still.
    ASSERT_EQ(clock.join(sleeper, nullptr), 0);
    ASSERT_EQ(clock.join(waiter, nullptr), 0);
    clock.release_current_thread();

    std::lock_guard lock(seen_mutex);
    ASSERT_EQ(seen.size(), 1U);
    const auto& stall = seen.front();
    EXPECT_EQ(stall.now_us, 0);
    EXPECT_GE(stall.host_s, 0.2);
    EXPECT_EQ(stall.timers, 1U);
    EXPECT_EQ(stall.next_timer_us, 5000);
    ASSERT_EQ(stall.threads.size(), 3U);
    const std::string sleeper_name = "(anonymous namespace)::sleeps_a_millisecond";
    EXPECT_EQ(stall.threads[0].line(), "#1 main: blocked, no deadline, in a join of #2 " + sleeper_name);
    EXPECT_EQ(stall.threads[1].line(), "#2 " + sleeper_name + ": waiting, deadline t=0.001000 s, in a test's sleep");
    EXPECT_EQ(stall.threads[1].deadline_us, 1000);
    const auto& waiter_report = stall.threads[2];
    EXPECT_EQ(waiter_report.name, "(anonymous namespace)::waits_for_a_wake_up");
    EXPECT_EQ(waiter_report.state, "runnable");
    EXPECT_FALSE(waiter_report.deadline_us);
    EXPECT_TRUE(std::regex_match(waiter_report.place,
                                 std::regex(R"(asleep on the host on a mutex or condition variable at 0x[0-9a-f]+ )"
                                            R"(\(\(anonymous namespace\)::wake_up\))")))
        << waiter_report.place;
    EXPECT_TRUE(stall.summary().starts_with("stalled at t=0.000000 s: sim time has not moved and no thread has run for "))
        << stall.summary();
    EXPECT_TRUE(stall.summary().ends_with(" s of host time; 3 thread(s), 1 timer(s) pending (the next at t=0.005000 s)"))
        << stall.summary();
}

pthread_t joiner{};

void* joins_its_creator(void* arg)
{
    static_cast<sim::SimClock*>(arg)->join(joiner, nullptr);
    return nullptr;
}

// Two threads that join each other: no deadline and no timer will ever end it.
[[noreturn]] void join_each_other()
{
    sim::SimClock clock(true, 1.0);
    clock.watch_for_stalls(kStallAfter, [](const sim::SimClock::Stall& stall) {
        std::fprintf(stderr, "%s\n", stall.summary().c_str());
        for (const auto& t : stall.threads) std::fprintf(stderr, "%s\n", t.line().c_str());
        std::_Exit(7);
    });
    clock.adopt_current_thread();
    joiner = pthread_self();
    pthread_t t{};
    clock.create_thread(&t, joins_its_creator, &clock);
    clock.join(t, nullptr);
    std::_Exit(0);
}

TEST(ClockStall, AJoinOfAThreadThatJoinsItBackIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(join_each_other(), ::testing::ExitedWithCode(7),
                "stalled at t=0.000000 s: .* 2 thread\\(s\\), 0 timer\\(s\\) pending\n"
                "#1 main: blocked, no deadline, in a join of #2 \\(anonymous namespace\\)::joins_its_creator\n"
                "#2 \\(anonymous namespace\\)::joins_its_creator: blocked, no deadline, in a join of #1 main\n");
}

TEST(ClockStall, AThreadThatComputesLongerThanTheTimeoutIsNoStall)
{
    sim::SimClock clock(true, 1.0);
    std::atomic<int> stalls{0};
    clock.watch_for_stalls(kStallAfter, [&](const sim::SimClock::Stall&) { ++stalls; });
    clock.adopt_current_thread();
    pthread_t t{};
    ASSERT_EQ(clock.create_thread(&t, sleeps_a_millisecond, &clock), 0);
    // Sim time stands still while this thread computes, but it runs.
    const auto until = std::chrono::steady_clock::now() + 3 * kStallAfter;
    volatile uint64_t sum = 0;
    while (std::chrono::steady_clock::now() < until) sum = sum + 1;
    EXPECT_EQ(clock.now_us(), 0);
    ASSERT_EQ(clock.join(t, nullptr), 0);
    clock.release_current_thread();
    EXPECT_EQ(stalls, 0);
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
