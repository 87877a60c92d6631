// The board's backend: a cancelled thread ends only in one of its sleeps, never in the middle
// of other work (here a write to a pipe, which the C library would otherwise take as a
// cancellation point), and its clean-up handlers run.
#include <atomic>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "plat/plat.h"

namespace {

struct Probe {
    int pipe_out = -1;
    std::atomic<int> stage{0};
    std::atomic<bool> cancel_sent{false};
    std::atomic<bool> cleaned{false};
};

void* works_then_sleeps(void* arg)
{
    auto& p = *static_cast<Probe*>(arg);
    pthread_cleanup_push([](void* a) { static_cast<Probe*>(a)->cleaned = true; }, &p);
    p.stage = 1;
    while (!p.cancel_sent) {
    }
    const char byte = 'x';
    EXPECT_EQ(plat::write(p.pipe_out, &byte, 1), 1);
    p.stage = 2;
    for (;;) plat::usleep(1000);
    pthread_cleanup_pop(0);
    return nullptr;
}

TEST(LinuxCancellation, AThreadEndsInItsSleepAfterFinishingItsWork)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Probe p;
    p.pipe_out = fds[1];
    pthread_t t{};
    ASSERT_EQ(plat::thread_create(&t, nullptr, works_then_sleeps, &p), 0);
    while (p.stage == 0) {
    }
    ASSERT_EQ(plat::thread_cancel(t), 0);
    p.cancel_sent = true;
    void* result = nullptr;
    ASSERT_EQ(plat::thread_join(t, &result), 0);
    EXPECT_EQ(result, PTHREAD_CANCELED);
    EXPECT_EQ(p.stage, 2);
    EXPECT_TRUE(p.cleaned);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(LinuxCancellation, AnEndedThreadIsJoinedByTryJoinAndARunningOneIsNot)
{
    std::atomic<bool> release{false};
    pthread_t t{};
    ASSERT_EQ(plat::thread_create(&t, nullptr, [](void* a) -> void* {
        while (!static_cast<std::atomic<bool>*>(a)->load()) plat::usleep(1000);
        return a;
    }, &release), 0);
    EXPECT_EQ(plat::thread_tryjoin(t, nullptr), EBUSY);
    release = true;
    void* result = nullptr;
    int rc = EBUSY;
    while ((rc = plat::thread_tryjoin(t, &result)) == EBUSY) plat::usleep(1000);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(result, &release);
}

}  // namespace
