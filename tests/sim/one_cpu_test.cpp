// Where a lockstep run's threads run on the host: all on one CPU of those the process may use,
// let loose for one hand-off now and then and kept on the CPU the scheduler chose, and given
// every CPU back when they leave. A paced run's threads run in parallel and stay loose.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "clock/host_view.h"
#include "clock/one_cpu.h"
#include "clock/sim_clock.h"

namespace {

cpu_set_t affinity(pid_t tid = 0)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(::sched_getaffinity(tid, sizeof set, &set), 0);
    return set;
}

int count(const cpu_set_t& set) { return CPU_COUNT(&set); }

bool same(const cpu_set_t& a, const cpu_set_t& b) { return CPU_EQUAL(&a, &b); }

bool inside(const cpu_set_t& part, const cpu_set_t& whole)
{
    cpu_set_t both;
    CPU_AND(&both, &part, &whole);
    return CPU_EQUAL(&both, &part);
}

// A host thread that waits to be let go, for its host id.
class Idler {
public:
    Idler()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              tid_ = sim::host_thread_id();
              cv_.notify_all();
              cv_.wait(lock, [this] { return done_; });
          })
    {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return tid_ != 0; });
    }
    ~Idler()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    pid_t tid() const { return tid_; }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    pid_t tid_ = 0;
    bool done_ = false;
    std::thread thread_;
};

class OneCpuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (count(allowed_) < 2) GTEST_SKIP() << "the process may use one CPU only";
    }
    void TearDown() override { ::sched_setaffinity(0, sizeof allowed_, &allowed_); }

    const cpu_set_t allowed_ = affinity();
};

struct Seen {
    sim::SimClock* clock;
    cpu_set_t mask{};
};

void* sleeps_then_looks(void* arg)
{
    auto& seen = *static_cast<Seen*>(arg);
    seen.clock->sleep_for(1000);
    seen.mask = affinity();
    return nullptr;
}

TEST_F(OneCpuTest, ALockstepClockKeepsItsThreadsOnOneCpuAndGivesItBackWhenTheyLeave)
{
    {
        sim::SimClock clock(true, 1.0);
        clock.adopt_current_thread();
        const cpu_set_t main_mask = affinity();
        EXPECT_EQ(count(main_mask), 1);
        EXPECT_TRUE(inside(main_mask, allowed_));
        Seen seen{&clock};
        pthread_t t{};
        ASSERT_EQ(clock.create_thread(&t, sleeps_then_looks, &seen), 0);
        ASSERT_EQ(clock.join(t, nullptr), 0);
        EXPECT_TRUE(same(seen.mask, main_mask));
        clock.release_current_thread();
        EXPECT_TRUE(same(affinity(), allowed_));
        // A clock that goes while its first thread still takes part gives it back all the same.
        sim::SimClock second(true, 1.0);
        second.adopt_current_thread();
        EXPECT_EQ(count(affinity()), 1);
    }
    EXPECT_TRUE(same(affinity(), allowed_));
}

TEST_F(OneCpuTest, APacedClockLeavesItsThreadsLoose)
{
    sim::SimClock clock(false, 1.0);
    clock.adopt_current_thread();
    EXPECT_TRUE(same(affinity(), allowed_));
    clock.release_current_thread();
}

TEST_F(OneCpuTest, TheThreadsAreLetLooseForOneHandOffThenKeptWhereTheOneHandingOffRuns)
{
    Idler a, b;
    const std::vector<pid_t> tids{a.tid(), b.tid(), 0};

    // Both read the CPUs the process may use from the calling thread, before either keeps it.
    sim::OneCpu never(std::chrono::hours(1));
    sim::OneCpu always(std::chrono::seconds(0));
    never.keep_calling_thread(sim::host_thread_id());
    EXPECT_EQ(count(affinity()), 1);
    EXPECT_FALSE(never.due());

    ASSERT_TRUE(always.due());
    always.move(tids);
    EXPECT_TRUE(same(affinity(a.tid()), allowed_));
    EXPECT_TRUE(same(affinity(b.tid()), allowed_));
    // Loose: the next hand-off keeps everyone on the CPU its thread runs on.
    ASSERT_TRUE(always.due());
    always.move(tids);
    const cpu_set_t kept = affinity(a.tid());
    EXPECT_EQ(count(kept), 1);
    EXPECT_TRUE(inside(kept, allowed_));
    EXPECT_TRUE(same(affinity(b.tid()), kept));

    always.release(a.tid());
    EXPECT_TRUE(same(affinity(a.tid()), allowed_));
    EXPECT_TRUE(same(affinity(b.tid()), kept));
}

}  // namespace
