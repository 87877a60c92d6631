// The virtual unit: the sim clock, the world the devices report, the card sandbox and the
// event log, behind the sim backend of the platform layer.
//
// Tests and the qr5150-sim driver boot one Unit per process (or per test), then run firmware
// code on threads made with plat::thread_create; those threads, and the thread that booted the
// unit, take part in the sim clock.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/board.h"

namespace sim {

// A power cut during the card's `write`th write call since boot (every write call counts,
// whatever file it goes to): only part of that write reaches the card, then the unit dies.
struct PowerCut {
    enum class Keep { Bytes, Half, AllBut };
    uint64_t write = 1;
    Keep keep = Keep::Half;
    uint64_t bytes = 0;  // Bytes: this many land (at most the whole write); AllBut: this many do not
    // The bytes of a write of `count` that land.
    size_t landed(size_t count) const;
};

struct CardOptions {
    uint64_t size_bytes = 8192ULL * 1024 * 1024;
    bool write_protected = false;
};

struct UnitOptions {
    std::filesystem::path root = "unit";  // holds card/, usr/ and events.jsonl
    bool lockstep = true;                 // as fast as possible; false: paced
    double speed = 1.0;                   // paced: sim seconds per real second
    CardOptions card;
    int watchdog_timeout_s = 60;
    int64_t wall_clock_start = 0;         // wall clock (seconds since 1970) at power-on
    double lcd_every_s = 0;               // > 0: a PNG of the LCD under ROOT/lcd/ this often
};

// A point of the GPS receiver's route: degrees (north and east positive), metres, and the
// seconds since the route's first point when the route has times.
struct RoutePoint {
    double lat = 0;
    double lon = 0;
    double ele = 0;
    std::optional<double> t_s;
};

struct GpsOptions {
    std::vector<RoutePoint> route;     // empty: a loop of 500 m radius at 50 km/h
    int64_t start_utc = 1236262029;    // UTC at sim time 0: 2009-03-05T14:07:09Z
    std::optional<double> fix_at_s;    // nothing: no fix until one is given
    bool extra_sentences = false;      // GSA, GSV and VTG besides GGA and RMC
    bool stray_bytes = false;          // one stray byte before some sentences
    std::string talker = "GP";         // the talker of every sentence ("GN" for several systems)
    std::string nmea = "2.3";          // RMC form: "2.2" without the mode field, "4.1" with the status
    int corrupt_every = 0;             // every this many seconds one digit of RMC's time is wrong
    // Faults of real receivers (0: none): about one sentence in `flip_every` has a character
    // changed, so that its checksum fails; about one in `truncate_every` breaks off in the
    // middle, without its line end; every `jump_every`th second the position lies 10 km north.
    int flip_every = 0;
    int truncate_every = 0;
    int jump_every = 0;
    struct Span {
        double from_s;
        double to_s;
    };
    std::vector<Span> silent;          // sim times in which the receiver sends nothing
};

// One field of an event line: a name and a JSON value already rendered ("12", "\"x\"", "true").
struct Field {
    std::string name;
    std::string json;
};
Field num(std::string name, double v);
Field num_int(std::string name, int64_t v);
template <std::integral T>
Field num(std::string name, T v)
{
    return num_int(std::move(name), static_cast<int64_t>(v));
}
Field str(std::string name, std::string_view v);
Field boolean(std::string name, bool v);

class Unit {
public:
    // Boots the virtual unit: lays out ROOT, creates the device models, starts the clock at 0
    // and makes the calling thread a participant of the sim clock.
    static Unit& boot(const UnitOptions& options);
    static Unit& get();
    static bool booted();
    // Ends the unit (tests). Every firmware thread must have ended.
    static void halt();

    const UnitOptions& options() const;

    // --- sim time ---
    int64_t now_us() const;  // sim time since power-on
    double now_s() const;
    // Runs `action` when sim time reaches `t_us` (before threads waiting for that time wake).
    // The action runs on whichever thread moves the clock and must not sleep.
    void at(int64_t t_us, std::function<void()> action);
    // The sim wall clock, microseconds since 1970.
    int64_t wall_us() const;

    // --- the world ---
    void set_power(bool present);
    // Key bits 0 to 5 of the status word, as held now.
    void set_keys(uint32_t bits);
    void set_card_signal(bool raised);
    uint32_t key_status() const;
    // Card removed: GPIO 20 reads 1 and every card I/O fails from now on.
    void remove_card();
    bool card_removed() const;
    // The next `count` card writes fail with `error` (an errno value).
    void fail_card_writes(int count, int error);
    // Cuts power during a card write (see PowerCut); the count runs from boot, and a write
    // number already passed cuts at the next write.
    void cut_power_at(const PowerCut& cut);
    // Card write calls since boot.
    uint64_t card_writes() const;
    // A lost cluster chain the card's check will turn into a fsck*.rec file in the card root.
    void add_lost_chain(std::string_view bytes);
    // Sensor sample (raw 10-bit fields, temperature raw) that request 42 returns at rest.
    void set_sensor_rest(int x, int y, int z, int temperature_raw);
    // In the firmware's sample units (8 per sensor step): a shock adds x, y, z to each of the
    // next `samples` readings; a tilt makes the reading x, y, z for `hold_s` seconds; noise
    // moves every axis of every reading by up to `amplitude` either way.
    void shock(int x, int y, int z, int samples);
    void tilt(int x, int y, int z, double hold_s);
    void set_sensor_noise(int amplitude);
    // The GPS receiver's route, time and fix; set_gps_fix changes the fix from now on.
    void set_gps(GpsOptions options);
    void set_gps_fix(bool fixed);
    // Bytes that reach the serial port's receive side between two sim times (the GPS model).
    void set_serial_source(std::function<std::string(int64_t from_us, int64_t to_us)> source);
    // Adds an observer called after every GPIO line change the firmware makes.
    void on_gpio_change(std::function<void(int line, int value)> observer);
    // Called once when the watchdog restarts the unit.
    void on_restart(std::function<void()> observer);

    // --- outputs ---
    void log(std::string_view kind, std::vector<Field> fields);
    std::filesystem::path card_dir() const;  // ROOT/card, mounted as "/mnt/mmc"
    std::filesystem::path usr_dir() const;   // ROOT/usr, the unit's "/usr"
    int gpio_level(int line) const;
    uint64_t card_used_bytes() const;
    // How often the firmware has read the key status word since power-on.
    uint64_t key_reads() const;
    double longest_watchdog_gap_s() const;
    bool restarted() const;

    // As fast as possible: when sim time has not moved and no thread of the unit has run for
    // `after_s` seconds of host time (every thread waits on something no deadline will end),
    // writes a "stall" event and a "stall_thread" event for each thread to the event log and
    // hands the same as text to `on_stall` on a thread of its own: the summary first, then one
    // line a thread with its number, name, state, deadline and what it waits on.
    void watch_for_stalls(double after_s, std::function<void(const std::vector<std::string>& lines)> on_stall);

    // Called once the firmware's entry function has returned (the unit then only waits for
    // the watchdog).
    void firmware_ended(int status);
    // Called just before the firmware's entry function; cpu_report counts from here.
    void firmware_starting();
    // The firmware's video encoder's CPU seconds so far (only the firmware encodes, so all of
    // them fall after it started), which cpu_report then tells apart within the firmware's. The
    // encoder is the codec engine's, which the unit does not model.
    void count_encoder(std::function<double()> cpu_seconds);
    // The process's CPU time since the firmware started, split into the firmware's and the
    // device models' (measured on the threads that called them), for the end of a run.
    std::string cpu_report() const;

    // The models behind the platform backend.
    struct Impl;
    Impl& impl();

    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
    ~Unit();

private:
    Unit();
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
