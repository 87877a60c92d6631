// Running one of qrtool's subcommands in the process, its standard output kept.
#pragma once

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"

namespace fuzz {

struct ToolRun {
    int status;
    std::string out;  // what went to std::cout
};

inline ToolRun run_tool(void (*add)(CLI::App&, int&), std::vector<std::string> args)
{
    CLI::App tool{"qrtool", "qrtool"};
    int status = qrtool::kExitOk;
    add(tool, status);
    std::ostringstream out;
    auto* const kept = std::cout.rdbuf(out.rdbuf());
    args.insert(args.begin(), "qrtool");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    try {
        tool.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError&) {
        status = qrtool::kExitUsage;
    }
    std::cout.rdbuf(kept);
    return {status, out.str()};
}

}  // namespace fuzz
