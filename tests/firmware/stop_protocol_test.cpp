// The stop protocol: the owner waits for the ended mark with 100 ms polls, cancels a task that
// does not give it after its limit, runs the task's clean-up, and joins it.
#include <gtest/gtest.h>

#include <pthread.h>

#include "firmware_fixture.h"
#include "main/tasks.h"
#include "plat/plat.h"

namespace {

std::atomic<uint32_t> run_word{1};
std::atomic<int> cleanups{0};

void count_cleanup(void*) { ++cleanups; }

// A task that never writes its ended mark, with a clean-up handler like the capture task's.
void* stubborn_task(void*)
{
    pthread_cleanup_push(count_cleanup, nullptr);
    for (;;) plat::usleep(5000);
    pthread_cleanup_pop(0);
    return nullptr;
}

// A task that ends properly 350 ms after it is asked to.
void* late_task(void*)
{
    while (run_word != 0) plat::usleep(5000);
    plat::usleep(350000);
    run_word = kTaskEnded;
    return nullptr;
}

class StopProtocol : public fwtest::FirmwareFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        FirmwareFixture::SetUp();
        run_word = 1;
        cleanups = 0;
    }
};

TEST_P(StopProtocol, ATaskWithoutItsEndedMarkIsCancelledAfterItsLimitAndJoined)
{
    const int polls = GetParam();
    Thread entry{"STUBBORN", 0, nullptr, stubborn_task, nullptr};
    ASSERT_EQ(create_task(entry), 0);
    const double start = unit().now_s();
    run_word = 0;
    EXPECT_EQ(stop_task(entry, run_word, polls), 1);
    EXPECT_NEAR(unit().now_s() - start, polls * 0.1, 0.006);
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(entry.thread, pthread_t{});
}

// SDREC, VIDEO, GIO, VORNPLAYVIEW and VORNPLAYAUDIO.
INSTANTIATE_TEST_SUITE_P(Limits, StopProtocol,
                         ::testing::Values(kStopPollsSdrec, kStopPollsVideo, kStopPollsGio,
                                           kStopPollsPlayView, kStopPollsPlayAudio));

using StopProtocolOwner = StopProtocol;

TEST_F(StopProtocolOwner, ATaskThatEndsInTimeIsJoinedAtTheNextPoll)
{
    Thread entry{"LATE", 0, nullptr, late_task, nullptr};
    ASSERT_EQ(create_task(entry), 0);
    const double start = unit().now_s();
    run_word = 0;
    EXPECT_EQ(stop_task(entry, run_word, kStopPollsVideo), 0);
    EXPECT_NEAR(unit().now_s() - start, 0.4, 0.006);
}

TEST_F(StopProtocolOwner, AnEntryNeverStartedIsSkipped)
{
    Thread entry{"NEVER", 0, nullptr, late_task, nullptr};
    const double start = unit().now_s();
    run_word = 0;
    EXPECT_EQ(stop_task(entry, run_word, kStopPollsSdrec), 0);
    EXPECT_EQ(unit().now_s(), start);
}

}  // namespace
