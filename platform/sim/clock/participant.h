// A thread taking part in the sim clock, as the clock and its stall watcher see it. Every field
// but `call` is guarded by the clock's lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <string>

#include "clock/sim_clock.h"
#include "clock/turn.h"

namespace sim {

struct SimClock::Participant {
    enum class State { Runnable, Waiting, Blocked };
    const SimClock* owner = nullptr;
    State state = State::Runnable;
    int64_t deadline = 0;
    uint64_t wait_seq = 0;
    bool cancel_requested = false;
    bool cancellable_wait = false;  // waiting in a sleep that honours cancellation
    bool has_id = false;
    pthread_t id{};
    std::shared_ptr<Participant> joining;
    Turn turn;                   // lockstep: given when the participant is made runnable
    std::condition_variable cv;  // paced: ends a timed wait early for a cancellation

    // For a stall report.
    int number = 0;
    std::string name;                       // given, or the body's symbol when empty
    void* (*body)(void*) = nullptr;
    pid_t tid = 0;                          // the host's id, once the thread runs
    bool started = false;                   // has had its first turn
    std::atomic<const char*> call{nullptr}; // set by the thread itself (Call)
};

}  // namespace sim
