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

// Tasks that end on their own as soon as they start, as the recording tasks do after
// system_close: one writes its ended mark, the other (a recorder that could not open its first
// file) ends without it.
void* ends_with_mark(void*)
{
    run_word = kTaskEnded;
    return nullptr;
}
void* ends_without_mark(void*) { return nullptr; }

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

// The owner asks for the stop only after the task has ended: the ended mark must survive the
// request, and a task gone without its mark is not waited for either.
TEST_F(StopProtocolOwner, ATaskThatHasAlreadyEndedIsNotWaitedFor)
{
    struct Case {
        const char* name;
        void* (*body)(void*);
        uint32_t word_after;
        double longest_s;
    };
    for (const Case& c : {Case{"with its mark", ends_with_mark, kTaskEnded, 0.0},
                          Case{"without its mark", ends_without_mark, 0, 0.1}}) {
        SCOPED_TRACE(c.name);
        run_word = 1;
        Thread entry{"ENDED", 0, nullptr, c.body, nullptr};
        ASSERT_EQ(create_task(entry), 0);
        plat::usleep(50000);
        const double start = unit().now_s();
        request_stop(run_word);
        EXPECT_EQ(run_word, c.word_after);
        EXPECT_EQ(stop_task(entry, run_word, kStopPollsSdrec), 0);
        EXPECT_LE(unit().now_s() - start, c.longest_s + 1e-6);
        EXPECT_EQ(entry.thread, pthread_t{});
    }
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
