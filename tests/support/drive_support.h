// Reading back what a drive left on the virtual card.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "qrformat/records.h"
#include "sim_fixture.h"

namespace drive {

struct StoredRecord {
    uint64_t offset;
    FRAMEINFO info;
    std::vector<uint8_t> payload;
};

struct Recording {
    std::filesystem::path path;
    std::vector<StoredRecord> records;
    FILEINFO info{};
    bool closed = false;

    double first_time() const;  // seconds, with milliseconds
    double last_time() const;
    size_t count(uint16_t type) const;
    size_t pictures() const { return count(qrf::kTypeIFrame) + count(qrf::kTypePFrame); }
};

Recording load(const std::filesystem::path& file);
// The recordings of a card folder ("normal" or "event"), oldest first.
std::vector<Recording> load_dir(const std::filesystem::path& dir);

// Runs a command line and returns its exit status and standard output.
struct Command {
    int status;
    std::string out;
};
Command run(const std::string& command_line);

// Sim time to the unit's wall clock, from the clock setting after `after_s` (start-up sets
// it to 1970, a fix to GPS time).
struct WallClock {
    double sim_t = 0;
    double wall = 0;
    double at(double t) const { return wall + (t - sim_t); }
};
WallClock clock_set(const simtest::SimRun& run, double after_s = 0);

}  // namespace drive
