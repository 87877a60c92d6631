// A participant's turn in a lockstep run: a word the thread handing off sets and the futex the
// participant sleeps on until then. A condition variable did the same at a higher price: its
// wake-up takes the clock's lock back inside the wait, where it often met the thread that had
// signalled it, and each meeting cost a system call more on either side (a 40 s drive at
// 1280 x 960 made 32,600 futex calls with it and 21,600 with the turn, over as many thread
// switches).
#pragma once

#include <atomic>
#include <cstdint>

namespace sim {

class Turn {
public:
    // Returns once the turn has been given (at once when it was given before the call); takes
    // it, so that the next wait waits for the next give.
    void wait();
    // Gives the turn, waking the participant if it sleeps.
    void give();

private:
    enum : uint32_t { kNone, kGiven, kSleeping };
    std::atomic<uint32_t> word_{kNone};
};

}  // namespace sim
