// The subcommands of qrtool. Each one adds itself to the tool; when it runs it stores its exit
// status: 0 success, 1 an input was bad, 2 a usage error.
#pragma once

#include <CLI/CLI.hpp>

namespace qrtool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitBadInput = 1;
inline constexpr int kExitUsage = 2;

void add_info_command(CLI::App& tool, int& status);
void add_verify_command(CLI::App& tool, int& status);
void add_export_command(CLI::App& tool, int& status);
void add_repair_command(CLI::App& tool, int& status);
void add_cfg_command(CLI::App& tool, int& status);
void add_view_command(CLI::App& tool, int& status);
void add_trips_command(CLI::App& tool, int& status);
void add_join_command(CLI::App& tool, int& status);
void add_clip_command(CLI::App& tool, int& status);

}  // namespace qrtool
