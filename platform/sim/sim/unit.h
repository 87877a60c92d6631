// The virtual unit: the sim clock, the world the devices report, the card sandbox and the
// event log, behind the sim backend of the platform layer.
//
// Tests and the qr5150-sim driver boot one Unit per process (or per test), then run firmware
// code on threads made with plat::thread_create; those threads, and the thread that booted the
// unit, take part in the sim clock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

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
};

// One field of an event line: a name and a JSON value already rendered ("12", "\"x\"", "true").
struct Field {
    std::string name;
    std::string json;
};
Field num(std::string name, double v);
Field num(std::string name, int64_t v);
Field str(std::string name, std::string_view v);
Field boolean(std::string name, bool v);

class Unit {
public:
    // Boots the virtual unit: lays out ROOT, creates the device models, starts the clock at 0
    // and makes the calling thread a participant of the sim clock.
    static Unit& boot(const UnitOptions& options);
    static Unit& get();
    // Ends the unit (tests). Every firmware thread must have ended.
    static void halt();

    const UnitOptions& options() const;

    // --- sim time ---
    int64_t now_us() const;  // sim time since power-on
    double now_s() const;
    // Runs `action` when sim time reaches `t_us` (before threads waiting for that time wake).
    void at(int64_t t_us, std::function<void()> action);

    // --- the world ---
    void set_power(bool present);
    // Key bits 0 to 5 of the status word, as held now.
    void set_keys(uint32_t bits);
    void set_card_signal(bool raised);
    // Card removed: GPIO 20 reads 1 and every card I/O fails from now on.
    void remove_card();
    // Sensor sample (raw 10-bit fields, temperature raw) that request 42 returns at rest.
    void set_sensor_rest(int x, int y, int z, int temperature_raw);

    // --- outputs ---
    void log(std::string_view kind, std::vector<Field> fields);
    std::filesystem::path card_dir() const;  // ROOT/card, mounted as "/mnt/mmc"
    std::filesystem::path usr_dir() const;   // ROOT/usr, the unit's "/usr"
    int gpio_level(int line) const;

    // Called once the firmware's entry function has returned (the unit then only waits for
    // the watchdog).
    void firmware_ended(int status);

    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
    ~Unit();

private:
    Unit();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
