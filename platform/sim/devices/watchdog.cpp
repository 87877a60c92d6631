/*
 * Declares a restart when a scheduled check finds that the last kick is a full timeout old.
 * Opening arms it and schedules the first check; keep-alives and writes only move the kick time,
 * which the check reads later. A declared restart stays declared, and later kicks are ignored.
 */
#include "devices/watchdog.h"

#include <algorithm>
#include <cstring>

namespace sim {

Watchdog::Watchdog(SimClock& clock, EventLog& log, int timeout_s)
    : clock_(clock), log_(log), timeout_us_(static_cast<int64_t>(timeout_s) * 1000000)
{
}

void Watchdog::open()
{
    std::lock_guard lock(mutex_);
    magic_ = false;
    // Opening again while armed drops an earlier V but does not count as a kick.
    if (armed_) return;
    armed_ = true;
    last_kick_ = clock_.now_us();
    const int64_t deadline = last_kick_ + timeout_us_;
    clock_.at(deadline, [this, deadline] { check(deadline); });
}

void Watchdog::kick_locked(int64_t now)
{
    const int64_t gap = now - last_kick_;
    if (gap > 1000000) log_.log("watchdog", {num("gap", static_cast<double>(gap) / 1e6)});
    longest_gap_ = std::max(longest_gap_, gap);
    last_kick_ = now;
}

void Watchdog::keep_alive()
{
    std::lock_guard lock(mutex_);
    if (armed_ && !restarted_) kick_locked(clock_.now_us());
}

void Watchdog::write(const void* buf, size_t count)
{
    std::lock_guard lock(mutex_);
    if (!armed_ || restarted_) return;
    kick_locked(clock_.now_us());
    // The latest write decides: one without a V cancels an earlier V, and close() then leaves the
    // watchdog armed.
    magic_ = count > 0 && std::memchr(buf, 'V', count) != nullptr;
}

void Watchdog::close()
{
    std::lock_guard lock(mutex_);
    if (magic_) {
        armed_ = false;
        log_.log("watchdog", {str("state", "disarmed")});
    }
}

// One pending check at a time: when it finds a newer kick it sets itself for that kick's
// deadline, so nothing has to be scheduled per kick.
void Watchdog::check(int64_t deadline)
{
    std::function<void()> observer;
    {
        std::lock_guard lock(mutex_);
        if (!armed_ || restarted_) return;
        const int64_t due = last_kick_ + timeout_us_;
        // Opened at 0 s with a 60 s timeout and kicked at 45 s, the check at 60 s finds 105 s due
        // and moves there.
        if (due > deadline) {
            clock_.at(due, [this, due] { check(due); });
            return;
        }
        restarted_ = true;
        const int64_t gap = clock_.now_us() - last_kick_;
        longest_gap_ = std::max(longest_gap_, gap);
        log_.log("watchdog", {num("gap", static_cast<double>(gap) / 1e6)});
        log_.log("restart", {str("reason", "watchdog"), num("since_kick", static_cast<double>(gap) / 1e6)});
        observer = observer_;
    }
    // Runs after the lock is released, so the observer can call restarted() or longest_gap_s(),
    // which take the same mutex.
    if (observer) observer();
}

double Watchdog::longest_gap_s() const
{
    std::lock_guard lock(mutex_);
    int64_t gap = longest_gap_;
    // The stretch still running counts too, even before a kick or a restart has ended it.
    if (armed_ && !restarted_) gap = std::max(gap, clock_.now_us() - last_kick_);
    return static_cast<double>(gap) / 1e6;
}

bool Watchdog::restarted() const
{
    std::lock_guard lock(mutex_);
    return restarted_;
}

void Watchdog::on_restart(std::function<void()> observer)
{
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

}  // namespace sim
