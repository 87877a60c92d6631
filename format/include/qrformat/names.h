// What a recording's file name tells: its file number, its event kind and the time it was
// opened for ("00000037-20090305-140709-1.qr", "00000037-NOGPS00000037-2.qr").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qrf {

// The file number of a name that begins as a recording's does: eight digits and a '-'.
std::optional<uint32_t> recording_number(std::string_view name);

struct NameInfo {
    uint16_t event = 0;       // 0 ordinary, else the event kind
    uint32_t event_time = 0;  // the time in the name (seconds of the unit's clock); 0 without one
};

// From the name's suffix (-1 ordinary, -2 event kind 1, -3 kind 2) and its time. A name of
// another form takes its kind from the folder ("event": kind 1) and has no time.
NameInfo name_info(std::string_view folder, std::string_view file_name);

}  // namespace qrf
