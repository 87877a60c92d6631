#include "clock/turn.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sim {
namespace {

void futex(std::atomic<uint32_t>& word, int op, uint32_t value)
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), op, value, nullptr, nullptr, 0);
}

}  // namespace

void Turn::wait()
{
    if (word_.exchange(kNone, std::memory_order_acquire) == kGiven) return;
    for (;;) {
        uint32_t expected = kNone;
        // Sleeps only while the word says so: a give in between finds kSleeping and wakes it, or
        // leaves kGiven, which the futex sees and returns at once.
        if (word_.compare_exchange_strong(expected, kSleeping, std::memory_order_acquire))
            futex(word_, FUTEX_WAIT_PRIVATE, kSleeping);
        if (word_.exchange(kNone, std::memory_order_acquire) == kGiven) return;
    }
}

void Turn::give()
{
    if (word_.exchange(kGiven, std::memory_order_release) == kSleeping) futex(word_, FUTEX_WAKE_PRIVATE, 1);
}

}  // namespace sim
