// Completing a recording that lost power before its close. Such a file ends without its file
// information, perhaps with a record torn in the middle, and no player accepts it. The repair
// keeps every record the recorder could have written up to the first that is not one, cuts off
// whatever follows, and appends the file information the recorder would have written at close.
//
// The file is reached through a small interface so that the recorder repairs its card through
// its platform layer and the tools repair files on a computer with the same code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "qrformat/file_info.h"
#include "qrformat/names.h"
#include "qrformat/records.h"

namespace qrf {

class RepairFile {
public:
    virtual ~RepairFile() = default;
    // The file's length in bytes; nothing when it cannot be told.
    virtual std::optional<uint64_t> length() = 0;
    // Up to out.size() bytes from `offset`; the count read, 0 at the end or on an error.
    virtual std::size_t read_at(uint64_t offset, std::span<uint8_t> out) = 0;
    // All of `bytes` at `offset`; false when they were not all written.
    virtual bool write_at(uint64_t offset, std::span<const uint8_t> bytes) = 0;
    virtual bool truncate(uint64_t length) = 0;
};

// The configuration's fields a file information carries, which its records do not tell.
struct RepairSettings {
    uint8_t video_res = 0;
    int16_t time_zone = 0;
    uint8_t car_type = 0;
    uint8_t speed_type = 0;
    std::array<uint8_t, 32> memo{};
    std::array<uint8_t, kPassCarried> pass{};
};

RepairSettings repair_settings(const SYSCFG& config);

enum class RepairState {
    Closed,        // the file information is there and its size is the file's length
    Repaired,      // (or, in a dry run, would be)
    Unrepairable,  // the file could not be read to its end, or not be changed
};

struct RepairReport {
    RepairState state = RepairState::Closed;
    uint32_t records = 0;  // complete records kept
    uint64_t cut = 0;      // bytes cut off behind them
    FILEINFO info{};       // the file information appended
};

// Repairs `file` unless it is closed. `name`: what the file's name tells (event kind and time);
// `settings`: the configuration's fields. The picture size of the first key picture overrides
// a video_res of the other size; without a key picture, a video_res that names no size gives
// way to the unit's default size. A file without one complete record becomes an empty
// recording, as the recorder leaves a file closed before its first record. The file
// information goes in before the file is cut to its new length, so a repair that is itself
// interrupted leaves a file that is repaired again. `dry_run`: only report.
RepairReport repair_recording(RepairFile& file, const NameInfo& name, const RepairSettings& settings,
                              bool dry_run = false);

}  // namespace qrf
