// What the harness reads off a card folder: its recordings and how far their complete records
// reach.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace harness {

// The .qr files under CARD/data/normal and CARD/data/event, as paths relative to CARD, sorted.
std::vector<std::filesystem::path> recordings_on(const std::filesystem::path& card);

struct Extent {
    uint64_t length = 0;
    bool closed = false;         // its file information is at the end and tells this length
    uint64_t complete_end = 0;   // the end of the last record that lies whole in the file
};
Extent extent_of(const std::filesystem::path& file);

std::string read_bytes(const std::filesystem::path& file);

// Lines naming what breaks the format's rules in `file` (relative name `name`).
std::vector<std::string> verify_faults(const std::filesystem::path& file, const std::string& name);

}  // namespace harness
