// qrtool: inspect, check and export the recorder's recordings on a computer, and edit its
// configuration file.
#include <iostream>

#include "commands.h"

// Registers the subcommands and lets the parser run the chosen one. Their callbacks report through
// the one status variable, which must therefore outlive parse().
int main(int argc, char** argv)
{
    CLI::App tool{"Inspect, check, export and repair recordings (.qr files) of the in-car recorder, and edit its configuration file.", "qrtool"};
    // Exactly one subcommand must be given.
    tool.require_subcommand(1, 1);
    int status = qrtool::kExitOk;
    qrtool::add_info_command(tool, status);
    qrtool::add_verify_command(tool, status);
    qrtool::add_export_command(tool, status);
    qrtool::add_repair_command(tool, status);
    qrtool::add_cfg_command(tool, status);
    qrtool::add_view_command(tool, status);
    qrtool::add_trips_command(tool, status);
    qrtool::add_join_command(tool, status);
    qrtool::add_clip_command(tool, status);
    try {
        tool.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also throws for --help, with a success code; exit() then prints the help. Other
        // parse errors become the tool's own usage status.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return tool.exit(e);
        std::cerr << "qrtool: " << e.what() << " (see qrtool --help)\n";
        return qrtool::kExitUsage;
    }
    return status;
}
