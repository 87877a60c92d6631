// The watchdog "/dev/watchdog": armed from its first open, it remembers the last keep-alive
// in sim time; a stretch without one longer than the timeout restarts the unit. Stretches
// longer than a second are logged, and the longest is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "clock/sim_clock.h"
#include "unit/event_log.h"

namespace sim {

class Watchdog {
public:
    Watchdog(SimClock& clock, EventLog& log, int timeout_s);
    void open();
    void keep_alive();
    // Writing "V" before closing disarms it, as the Linux watchdog's magic close does.
    void write(const void* buf, size_t count);
    void close();
    double longest_gap_s() const;
    bool restarted() const;
    void on_restart(std::function<void()> observer);

private:
    void kick_locked(int64_t now);
    void check(int64_t deadline);

    SimClock& clock_;
    EventLog& log_;
    const int64_t timeout_us_;
    mutable std::mutex mutex_;
    bool armed_ = false;
    bool magic_ = false;
    bool restarted_ = false;
    int64_t last_kick_ = 0;
    int64_t longest_gap_ = 0;
    std::function<void()> observer_;
};

}  // namespace sim
