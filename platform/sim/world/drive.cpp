#include "world/drive.h"

#include <array>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <stdexcept>
#include <string>
#include <variant>

#include "plat/board.h"
#include "plat/plat.h"
#include "world/overloaded.h"

namespace sim {
namespace fs = std::filesystem;

namespace {

constexpr double kAfterPowerDown = 3.0;  // sim seconds the run goes on once the unit has powered down
constexpr double kPowerDownLimit = 120.0;
// A unit that never reaches the record application's power sequence (its recording keeps
// failing, say) waits for power between applications instead: after this long without power
// it is taken as waiting once it is seen still reading its keys.
constexpr double kWaitingForPower = 25.0;

int64_t us(double s) { return static_cast<int64_t>(s * 1e6 + 0.5); }

// A number above 0, or from 0 on when `zero` is allowed.
double parse_number(const std::string& option, const std::string& text, bool zero = false)
{
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !(v > 0 || (zero && v == 0)))
        throw std::invalid_argument("qr5150-sim: " + option + " needs a " + (zero ? "number from 0 on" : "positive number") +
                                    ", not '" + text + "'");
    return v;
}

// N[:K]: the card write N (from 1), what lands of it as `keep` takes it (default half).
PowerCut parse_powercut(const std::string& text)
{
    const auto colon = text.find(':');
    const std::string number = text.substr(0, colon);
    uint64_t write = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), write);
    std::optional<PowerCut> cut;
    if (ec == std::errc() && end == number.data() + number.size() && write > 0)
        cut = colon == std::string::npos ? PowerCut{write} : parse_keep(std::string_view(text).substr(colon + 1), write);
    if (!cut)
        throw std::invalid_argument("qr5150-sim: --powercut needs N[:K] (card write N from 1; K bytes land, -K all but K, "
                                    "or half), not '" + text + "'");
    return *cut;
}

[[noreturn]] void end_run(int status, const std::string& why)
{
    std::fflush(stdout);
    auto& unit = Unit::get();
    unit.log("note", {str("text", "run ended"), str("why", why)});
    std::fprintf(stderr, "qr5150-sim: run ended at t=%.3f s (%s), longest watchdog gap %.3f s, %llu card writes\n",
                 unit.now_s(), why.c_str(), unit.longest_watchdog_gap_s(),
                 static_cast<unsigned long long>(unit.card_writes()));
    std::fprintf(stderr, "qr5150-sim: %s\n", unit.cpu_report().c_str());
    std::fflush(stderr);
    // Firmware threads are still running: the process ends without unwinding them.
    std::_Exit(status);
}

// Ends the run once the firmware has read its key word within the last second.
void end_when_waiting(Unit& unit, uint64_t reads_before)
{
    unit.at(unit.now_us() + us(1.0), [&unit, reads_before] {
        if (unit.key_reads() > reads_before) end_run(0, "waiting for power");
        end_when_waiting(unit, unit.key_reads());
    });
}

void write_config(const fs::path& card_dir, const SYSCFG& config)
{
    const fs::path file = card_dir / "_qr.cfg";
    if (fs::exists(file)) return;
    std::array<uint8_t, qrf::kSysCfgSize> bytes{};
    qrf::encode(config, bytes);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void apply(Unit& unit, const Action& action)
{
    const Overloaded handlers{
        [&unit](const KeyPress& key) {
            unit.log("key", {str("key", key.key), boolean("down", true), num("hold", key.hold_s)});
            const uint32_t bits = key_bits(key.key);
            if (bits == 0)
                unit.set_card_signal(true);
            else
                unit.set_keys(unit.key_status() | bits);
            unit.at(unit.now_us() + us(key.hold_s), [&unit, bits, name = key.key] {
                unit.log("key", {str("key", name), boolean("down", false)});
                if (bits == 0)
                    unit.set_card_signal(false);
                else
                    unit.set_keys(unit.key_status() & ~bits);
            });
        },
        [&unit](const PowerChange& power) { unit.set_power(power.present); },
        [&unit](const CardRemoval&) {
            unit.remove_card();
            // The slot reports the change as a short signal, like a key.
            unit.set_card_signal(true);
            unit.at(unit.now_us() + us(0.2), [&unit] { unit.set_card_signal(false); });
        },
        [&unit](const Shock& shock) { unit.shock(shock.x, shock.y, shock.z, shock.samples); },
        [&unit](const Tilt& tilt) { unit.tilt(tilt.x, tilt.y, tilt.z, tilt.hold_s); },
        [&unit](const GpsFix& gps) { unit.set_gps_fix(gps.fixed); },
        [&unit](const CardWriteFault& fault) {
            unit.log("card", {str("state", "write faults"), num("errno", fault.error), num("writes", fault.writes)});
            unit.fail_card_writes(fault.writes, fault.error);
        },
        [&unit](const Kill&) {
            unit.log("note", {str("text", "killed")});
            std::raise(SIGKILL);
        },
        [&unit](const PowerCut& cut) { unit.cut_power_at(cut); },
    };
    std::visit(handlers, action);
}

}  // namespace

DriveOptions parse_command_line(const std::vector<std::string>& args)
{
    DriveOptions o;
    bool fast = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw std::invalid_argument("qr5150-sim: " + a + " needs a value");
            return args[++i];
        };
        if (a == "--root")
            o.root = value();
        else if (a == "--scenario")
            o.scenario = value();
        else if (a == "--speed")
            o.speed = parse_number(a, value());
        else if (a == "--lcd-every")
            o.lcd_every_s = parse_number(a, value());
        else if (a == "--stall-timeout")
            o.stall_timeout_s = parse_number(a, value(), true);
        else if (a == "--powercut")
            o.powercut = parse_powercut(value());
        else if (a == "--fast")
            fast = true;
        else if (a == "--free-run")
            o.free_run = true;
        else
            throw std::invalid_argument("qr5150-sim: unknown argument '" + a +
                                        "' (usage: qr5150-sim [--root DIR] [--scenario FILE] [--speed N | --fast | --free-run] "
                                        "[--lcd-every S] [--powercut N[:K]] [--stall-timeout S])");
    }
    if (fast && o.speed) throw std::invalid_argument("qr5150-sim: --speed and --fast exclude each other");
    if (fast && o.free_run) throw std::invalid_argument("qr5150-sim: --free-run and --fast exclude each other");
    if (o.free_run && o.speed) throw std::invalid_argument("qr5150-sim: --free-run and --speed exclude each other");
    if (fast) o.speed = 0;
    return o;
}

void run_drive(const Scenario& scenario, const DriveOptions& options, const std::function<int()>& firmware,
               std::function<double()> encoder_cpu)
{
    // Free-running is the paced clock at the host's own rate: it overrides the scenario's speed.
    const double speed = options.free_run ? 1.0 : options.speed.value_or(scenario.speed.value_or(0));
    UnitOptions unit_options;
    unit_options.root = options.root;
    unit_options.lockstep = speed == 0;
    unit_options.speed = speed == 0 ? 1.0 : speed;
    unit_options.card = scenario.card;
    unit_options.lcd_every_s = options.lcd_every_s;
    // In lockstep one participant runs at a time, so threads never contend for a malloc arena;
    // with a single arena the memory one thread frees serves the next, instead of each of a
    // dozen threads keeping free pages of its own resident.
    if (unit_options.lockstep) mallopt(M_ARENA_MAX, 1);
    Unit& unit = Unit::boot(unit_options);
    if (scenario.config) write_config(unit.card_dir(), *scenario.config);
    if (options.powercut) unit.cut_power_at(*options.powercut);
    unit.set_gps(scenario.gps);
    unit.set_sensor_noise(scenario.sensor_noise);
    if (unit_options.lockstep) {
        std::fprintf(stderr, "qr5150-sim: root %s, as fast as possible, drive of %.1f s\n", options.root.c_str(),
                     scenario.duration_s);
    } else {
        // Without the lockstep hand-offs the host's scheduler decides what runs when.
        std::array<char, 64> paced{};
        std::snprintf(paced.data(), paced.size(), "paced at %g x real time", speed);
        const std::string text = options.free_run ? "free-running at host time" : paced.data();
        std::fprintf(stderr, "qr5150-sim: root %s, %s, drive of %.1f s\n", options.root.c_str(), text.c_str(),
                     scenario.duration_s);
        std::fprintf(stderr, "qr5150-sim: firmware threads run at once on host threads: this run is not repeatable\n");
        unit.log("note", {str("text", text + ": firmware threads run at once on host threads, not repeatable")});
    }

    // What happens at t = 0 is there before the firmware's first look.
    for (const auto& e : scenario.timeline) {
        if (e.t_s <= 0)
            apply(unit, e.action);
        else
            unit.at(us(e.t_s), [&unit, action = e.action] { apply(unit, action); });
    }

    static std::atomic<bool> drive_over{false};
    unit.at(us(scenario.duration_s), [&unit] {
        drive_over = true;
        unit.log("note", {str("text", "end of drive: external power off")});
        unit.set_power(false);
        unit.at(unit.now_us() + us(kPowerDownLimit), [] { end_run(1, "the unit did not power down"); });
        unit.at(unit.now_us() + us(kWaitingForPower), [&unit] { end_when_waiting(unit, unit.key_reads()); });
    });
    unit.on_gpio_change([&unit](int line, int value) {
        // The GPS receiver's power goes low once the unit has powered down.
        if (line == board::kGioGpsPower && value == 0 && drive_over)
            unit.at(unit.now_us() + us(kAfterPowerDown), [] { end_run(0, "powered down"); });
    });
    unit.on_restart([] { end_run(0, "watchdog restart"); });
    unit.watch_for_stalls(options.stall_timeout_s, [](const std::vector<std::string>& lines) {
        std::fflush(stdout);
        for (const auto& line : lines) std::fprintf(stderr, "qr5150-sim: %s\n", line.c_str());
        end_run(kStalled, "stalled");
    });

    if (encoder_cpu) unit.count_encoder(std::move(encoder_cpu));
    unit.firmware_starting();
    const int status = firmware();
    std::fflush(stdout);
    unit.firmware_ended(status);
    // The watchdog, never disarmed, restarts the unit; without one nothing would.
    plat::sleep(static_cast<unsigned>(unit_options.watchdog_timeout_s + 5));
    end_run(0, "firmware ended without a watchdog");
}

int sim_main(int argc, char** argv, const std::function<int()>& firmware, std::function<double()> encoder_cpu)
{
    DriveOptions options;
    Scenario scenario;
    try {
        options = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
        scenario = options.scenario ? load_scenario(*options.scenario) : default_drive();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return kBadInput;
    }
    run_drive(scenario, options, firmware, std::move(encoder_cpu));
}

}  // namespace sim
