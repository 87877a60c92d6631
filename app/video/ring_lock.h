// The ring's lock, held through a guard that remembers its holder so that the capture task's
// clean-up can tell whether a cancellation left it held.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

extern std::mutex frame_lock;
extern std::atomic<std::thread::id> frame_lock_owner;

class FrameLock {
public:
    FrameLock()
    {
        frame_lock.lock();
        frame_lock_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    ~FrameLock()
    {
        frame_lock_owner.store(std::thread::id{}, std::memory_order_relaxed);
        frame_lock.unlock();
    }
    FrameLock(const FrameLock&) = delete;
    FrameLock& operator=(const FrameLock&) = delete;
};
