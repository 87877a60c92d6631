// Where a lockstep run's threads run on the host. Lockstep runs one participant at a time, so
// its threads lose nothing by sharing one CPU, and spread over several they pay at every hand-off:
// the woken thread starts on another CPU, which must first be woken itself, and finds its caches
// cold (a drive at 1280 x 960 spends some 7 % more CPU time on two CPUs than on one). The
// threads are kept on one CPU of those the process may use. Now and then they are let loose for
// one hand-off, so that the host's scheduler can move them off a CPU another process has come to
// share, and are kept on the CPU it chose from then on. Where a thread runs has no bearing on the
// lockstep order.
#pragma once

#include <chrono>
#include <sched.h>
#include <span>
#include <sys/types.h>

namespace sim {

class OneCpu {
public:
    // `loosen_every`: host time between two chances for the scheduler to move the threads.
    explicit OneCpu(std::chrono::steady_clock::duration loosen_every = std::chrono::seconds(1));
    ~OneCpu();
    OneCpu(const OneCpu&) = delete;
    OneCpu& operator=(const OneCpu&) = delete;

    // The first participant: kept on the CPU it runs on, and the threads it creates with it.
    void keep_calling_thread(pid_t tid);
    // A participant leaving the clock gets every CPU back.
    void release(pid_t tid);
    // At a hand-off, by the thread handing off: whether the threads move now, and the move, with
    // every participant's host id (0 for one not started yet, which is on its creator's CPU).
    bool due() const;
    void move(std::span<const pid_t> tids);

private:
    void keep_on(std::span<const pid_t> tids, int cpu) const;
    void loosen(std::span<const pid_t> tids) const;

    cpu_set_t allowed_{};
    bool active_ = false;
    bool loose_ = false;
    pid_t adopted_ = 0;
    const std::chrono::steady_clock::duration loosen_every_;
    std::chrono::steady_clock::time_point next_loosen_;
};

}  // namespace sim
