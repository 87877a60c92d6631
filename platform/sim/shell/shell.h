// The unit's shell, for the command lines the firmware runs through system(): date, the card
// check, remount, rm, df, ls and du, against the sandbox. Output redirection "> FILE" writes
// into the sandbox. An unknown command line is an error (status 127 and a line on stderr),
// never a silent success. Results are wait statuses, as system() returns them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "card/card.h"
#include "unit/event_log.h"

namespace sim {

struct ShellContext {
    Card& card;
    std::filesystem::path usr_dir;
    EventLog& log;
    std::function<void(int64_t wall_s)> set_wall_clock;
};

int run_shell(ShellContext& context, std::string_view line);

}  // namespace sim
