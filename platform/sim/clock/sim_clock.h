// The sim clock: monotonic sim time since power-on, the threads that take part in it, their
// timed waits, and timers of the world.
//
// Lockstep (as fast as possible): every participant is runnable, waiting with a deadline, or
// blocked in a join. Time stands still while any participant is runnable; when none is, time
// jumps to the earliest deadline or timer. Timers due by then run first (on the thread that
// made the last participant stop, with the clock's lock released), then the thread due is
// counted runnable before the lock is released (and woken once it is), so time never moves
// while a woken thread has not run yet. Threads due at the same instant are woken one after
// the other, in the order they began to wait, and a new thread first runs when its creator
// waits: one participant runs at a time, so the same inputs give the same run on any host. (A
// participant must not sleep while it holds a mutex another participant wants.)
//
// Paced: sim time is `speed` times real time since boot; waits are real timed waits and a
// timer thread runs the timers.
//
// A participant marked for cancellation ends at its next sleep that honours cancellation (the
// firmware's sleeps; a device model's wait does not, as a blocked device call is no
// cancellation point on the board either): it leaves the clock's lock and calls pthread_exit,
// so its pthread_cleanup_push handlers run during the unwind. A thread cancelled before its
// first turn still starts its body, so the handlers it pushes before its first sleep run.
//
// A stall (lockstep): every participant waits on something no deadline ends (a join of a thread
// that joins it back, a mutex held by a sleeping thread, a wake-up that never comes), so sim time
// stands still and no thread runs. A watcher on a host thread of its own looks at sim time and
// the participants' CPU time now and then, and reports who waits where once neither has moved
// for a set host time and every participant is asleep on the host (so that a host too loaded
// to run them is not taken for a stall). It only reads: the lockstep order is the same with or
// without it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

#include "clock/one_cpu.h"

namespace sim {

class SimClock {
public:
    SimClock(bool lockstep, double speed);
    ~SimClock();
    SimClock(const SimClock&) = delete;
    SimClock& operator=(const SimClock&) = delete;

    bool lockstep() const { return lockstep_; }
    int64_t now_us() const;

    // The calling thread takes part in the clock (the thread that boots the unit), or leaves.
    // Created threads are named after their body function in a stall report.
    void adopt_current_thread(std::string name = "main");
    void release_current_thread();
    bool current_is_participant() const;
    // Participants still registered (besides the caller, when it is one).
    int other_participants() const;

    // Threads as plat:: offers them; created threads are participants from their creation on.
    int create_thread(pthread_t* thread, void* (*body)(void*), void* arg);
    int join(pthread_t thread, void** result);
    // Joins a thread that has left the clock (its body has returned or it was cancelled);
    // EBUSY while it is still a participant.
    int tryjoin(pthread_t thread, void** result);
    int cancel(pthread_t thread);

    // Whether a wait is a point where a pending cancellation ends the thread.
    enum class Cancel { Deferred, Honoured };
    // Waits until sim time reaches `t_us`.
    void sleep_until(int64_t t_us, Cancel cancel = Cancel::Deferred);
    void sleep_for(int64_t us, Cancel cancel = Cancel::Deferred);
    // Ends the calling thread now if it has been marked for cancellation.
    void cancellation_point();

    // Runs `action` when sim time reaches `t_us`, before threads waiting for that time wake.
    // An action must not sleep; it may schedule further timers.
    void at(int64_t t_us, std::function<void()> action);

    struct Participant;

    // Names the platform call the calling participant is in ("usleep", "read of /dev/ttyS1")
    // for a stall report, until the call returns. Nothing for a thread outside the clock.
    class Call {
    public:
        explicit Call(const char* what);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        Participant* participant_ = nullptr;
        const char* outer_ = nullptr;
    };

    // A participant as a stall report shows it.
    struct StalledThread {
        int number = 0;      // in the order the threads joined the clock, from 1
        std::string name;    // its body function ("video_task"), or "main" for an adopted thread
        std::string state;   // "runnable", "waiting" (for a deadline) or "blocked" (in a join)
        std::optional<int64_t> deadline_us;
        std::string place;   // what it waits on: "in usleep", "in a join of #2 video_task", ...
        // "#2 video_task: waiting, deadline t=1.500000 s, in usleep"
        std::string line() const;
    };
    struct Stall {
        int64_t now_us = 0;
        double host_s = 0;  // host seconds without sim time or CPU time moving
        size_t timers = 0;
        std::optional<int64_t> next_timer_us;
        std::vector<StalledThread> threads;
        // "stalled at t=...: sim time has not moved and no thread has run for 30.0 s of host time; ..."
        std::string summary() const;
    };
    // Lockstep only (paced, sim time moves with the host's): calls `on_stall` on the watcher's
    // thread, without the clock's lock, when sim time has not moved and no participant has used
    // CPU time for `after` of host time; once per stall.
    void watch_for_stalls(std::chrono::milliseconds after, std::function<void(const Stall&)> on_stall);
    // Ends the watcher (waiting for a report it is making): before what `on_stall` uses goes.
    void stop_watching();

private:
    using Lock = std::unique_lock<std::mutex>;

    void advance(Lock& lock);
    // Sleeps, without the lock, until `p` is runnable again.
    static void wait_for_turn(Lock& lock, Participant& p);
    void unregister(const std::shared_ptr<Participant>& p);
    std::shared_ptr<Participant> find(pthread_t thread) const;
    [[noreturn]] void exit_cancelled(Lock& lock);
    void paced_timer_loop();
    int64_t paced_now_us() const;

    struct Start;
    static void* trampoline(void* raw);

    // What moves while the unit makes progress: sim time, the participants and their CPU time.
    struct Progress {
        int64_t now_us = 0;
        size_t participants = 0;
        int64_t cpu_ns = 0;
        bool operator==(const Progress&) const = default;
    };
    Progress progress() const;
    // Whether a participant is on a CPU or waits for one: a host too busy to run it is no stall.
    bool participant_runs_on_host() const;
    Stall describe_stall(double host_s) const;
    void watch_loop(std::chrono::milliseconds after, const std::function<void(const Stall&)>& on_stall);

    const bool lockstep_;
    const double speed_;
    const std::chrono::steady_clock::time_point origin_;

    mutable std::mutex mutex_;
    std::condition_variable time_moved_;  // non-participants waiting in lockstep; the pacer
    std::atomic<int64_t> now_{0};
    std::vector<std::shared_ptr<Participant>> participants_;
    int runnable_ = 0;
    bool advancing_ = false;
    bool stopping_ = false;
    uint64_t wait_seq_ = 0;
    uint64_t timer_seq_ = 0;
    std::map<std::pair<int64_t, uint64_t>, std::function<void()>> timers_;
    int next_number_ = 0;
    std::thread pacer_;
    std::optional<OneCpu> one_cpu_;  // lockstep

    std::mutex watch_mutex_;
    std::condition_variable watch_stop_cv_;
    bool watch_stop_ = false;
    std::thread watcher_;
};

}  // namespace sim
