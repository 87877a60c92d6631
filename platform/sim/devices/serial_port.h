// The GPS receiver's serial port "/dev/ttyS1": a real pseudo-terminal, so the firmware's
// termios calls act on a real line. The firmware holds the slave side; before each of its
// reads the bytes that have arrived by then (a function of sim time, the GPS model's) are
// written into the master side. A blocking read with nothing to read waits in sim time.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "clock/sim_clock.h"

namespace sim {

class SerialPort {
public:
    using Source = std::function<std::string(int64_t from_us, int64_t to_us)>;

    explicit SerialPort(SimClock& clock) : clock_(clock) {}
    ~SerialPort();
    // Opens a new line; returns the slave descriptor the firmware uses.
    int open(int flags);
    void close(int fd);
    ssize_t read(int fd, void* buf, size_t count);
    ssize_t write(int fd, const void* buf, size_t count);
    void set_source(Source source);

private:
    void feed();
    void close_master();

    SimClock& clock_;
    std::mutex mutex_;
    int master_ = -1;
    int64_t fed_until_us_ = 0;
    Source source_;
};

}  // namespace sim
