// The GPS receiver on the serial port: NMEA 0183 at 9600 baud (960 bytes a second) along a
// route, one GGA and one RMC sentence at every whole sim second, a fix from a chosen time, and
// no bytes while its power line is low. What it sends is a function of sim time, so the serial
// port asks it for the bytes that arrived between two times.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "unit/unit.h"

namespace sim {

class GpsReceiver {
public:
    static constexpr int64_t kBytesPerSecond = 960;

    explicit GpsReceiver(std::function<int64_t()> now_us);
    void configure(GpsOptions options);
    // From now on the receiver has (or has lost) its fix.
    void set_fix(bool fixed);
    void set_power(bool on);
    // The bytes whose last bit arrives after `from_us` and by `to_us`.
    std::string bytes(int64_t from_us, int64_t to_us);

    // What the receiver reports for one sim second: position, speed in knots, course.
    struct Position {
        double lat;
        double lon;
        double ele;
        double knots;
        double course;
    };
    Position position(int64_t second) const;
    // The sentences of one sim second, in the order they are sent.
    std::string burst(int64_t second) const;

private:
    struct Change {
        int64_t t_us;
        bool on;
    };
    static bool state_at(const std::vector<Change>& changes, int64_t t_us);
    // The position sent for a second: the route's, unless the receiver jumps then.
    Position reported_position(int64_t second) const;
    // The burst of a second with the receiver's sentence faults.
    std::string with_faults(const std::string& sentences, int64_t second) const;
    bool silent_at(int64_t t_us) const;

    std::function<int64_t()> now_us_;
    mutable std::mutex mutex_;
    GpsOptions options_;
    std::vector<Change> fix_;
    std::vector<Change> power_;
};

// "*hh" checksum of an NMEA sentence body (between "$" and "*").
std::string nmea_sentence(const std::string& body);

}  // namespace sim
