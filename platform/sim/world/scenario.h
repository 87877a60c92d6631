// A scenario: how long the drive lasts, the card, the configuration file to put on it, the GPS
// receiver's route and fix, the sensor's noise, and a timeline of what happens to the unit
// (keys, external power, the card slot, shocks, tilts, the GPS fix).
//
// Each timeline action is a struct of its own, parsed by a table keyed by its TOML key and held
// in the variant `Action`. Whatever acts on the timeline (the drive, the drive check) visits it
// with one handler per action, so an action added here does not compile until each of them
// handles it.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qrformat/records.h"
#include "unit/unit.h"

namespace sim {

struct KeyPress {
    std::string key;  // event, play, preview, sound, park, card
    double hold_s = 0.2;
};
struct PowerChange {
    bool present = true;
};
struct CardRemoval {};
// Sensor values in the firmware's sample units (8 per sensor step).
struct Shock {
    int x = 0, y = 0, z = 0;
    int samples = 1;
};
struct Tilt {
    int x = 0, y = 0, z = 0;
    double hold_s = 1;
};
struct GpsFix {
    bool fixed = true;
};
// The card's next `writes` writes fail with `error` (an errno value: EIO or ENOSPC).
struct CardWriteFault {
    int error = 0;
    int writes = 1;
};

// The process is killed (SIGKILL) at this instant: power lost without warning, the card left
// as the firmware's last write calls left it. The next run on the same root is the next boot.
struct Kill {};

// A PowerCut (unit/unit.h) is armed by its entry: power goes during the card's write number
// `write` counted from boot, or at the next write when that one has passed.
using Action = std::variant<KeyPress, PowerChange, CardRemoval, Shock, Tilt, GpsFix, CardWriteFault, Kill, PowerCut>;

struct TimelineEntry {
    double t_s = 0;
    int line = 0;
    Action action;
};

struct Scenario {
    double duration_s = 600;
    std::optional<double> speed;  // 0 as fast as possible
    CardOptions card;
    std::optional<SYSCFG> config;
    GpsOptions gps;
    int sensor_noise = 0;
    std::vector<TimelineEntry> timeline;
};

// A scenario file that cannot be used: `what()` is the one line to print,
// "scenario FILE:LINE: message".
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Scenario parse_scenario(std::string_view toml_text, const std::string& file_name);
Scenario load_scenario(const std::filesystem::path& file);

// The drive without a scenario: 600 s, 640 x 480, sound on, the event key at 200 s.
Scenario default_drive();

// What lands of the torn write: "half", a byte count "K", or "-K" for all but K bytes.
std::optional<PowerCut> parse_keep(std::string_view text, uint64_t write);

// The key bits a key name holds down; 0 for "card", which is the slot's signal instead.
uint32_t key_bits(std::string_view key);

}  // namespace sim
