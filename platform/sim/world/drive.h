// The world driver of qr5150-sim: reads the command line and the scenario, boots the unit,
// plays the timeline, runs the firmware and ends the run once the unit has powered down or
// the watchdog has restarted it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "world/scenario.h"

namespace sim {

struct DriveOptions {
    std::filesystem::path root = "unit";
    std::optional<std::filesystem::path> scenario;
    std::optional<double> speed;  // --speed N; 0 for --fast
    bool free_run = false;        // --free-run: firmware threads at once, sim time = host time
    double lcd_every_s = 0;       // --lcd-every S: a PNG of the LCD every S sim seconds
    std::optional<PowerCut> powercut;  // --powercut N[:K]: power goes during card write N
    double stall_timeout_s = 30;  // --stall-timeout S: host seconds of a stalled sim clock; 0 off
};

// Exit status of a run that could not start: bad command line or scenario.
inline constexpr int kBadInput = 2;
// Exit status of a run whose sim clock stalled: every firmware thread waited on something no
// deadline ends.
inline constexpr int kStalled = 3;

// Parses `qr5150-sim [--root DIR] [--scenario FILE] [--speed N | --fast | --free-run] [--lcd-every S]
// [--powercut N[:K]] [--stall-timeout S]`. Throws std::invalid_argument with the one line to
// print.
DriveOptions parse_command_line(const std::vector<std::string>& args);

// Runs the drive to its end and ends the process with its exit status; `firmware` is the
// firmware's entry point, and `encoder_cpu`, when given, the CPU seconds its video encoder has
// taken so far, which the run's last line tells apart.
[[noreturn]] void run_drive(const Scenario& scenario, const DriveOptions& options, const std::function<int()>& firmware,
                            std::function<double()> encoder_cpu = {});

// The process's whole life: command line, scenario, drive.
int sim_main(int argc, char** argv, const std::function<int()>& firmware, std::function<double()> encoder_cpu = {});

}  // namespace sim
