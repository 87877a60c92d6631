// A booted virtual unit with a card of a chosen size, the system record cleared, and helpers
// that lay files on the card and read what the firmware printed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sim_fixture.h"

namespace cardtest {

class CardFixture : public simtest::SimFixture {
protected:
    void SetUp() override;
    void configure(sim::UnitOptions& options) override;

    // The sandbox path of a card path ("/mnt/mmc/...").
    std::filesystem::path host(std::string_view card_path) const;
    // A file of `size` bytes; sparse files take no room on the computer's disk.
    void make_file(std::string_view card_path, uint64_t size) const;
    void write_bytes(std::string_view card_path, const std::vector<uint8_t>& bytes) const;
    std::vector<uint8_t> read_bytes(std::string_view card_path) const;
    // Names in a card folder, sorted.
    std::vector<std::string> names_in(std::string_view card_dir) const;
    // Size in the quotas' unit (bytes / 1000) of what a listing's "." and ".." add to a folder.
    uint32_t dots_kb(std::string_view card_dir) const;

    uint64_t card_bytes_ = 8192ULL * 1024 * 1024;
    bool write_protected_ = false;
};

// The numbers of every "Disk Space: Occupy=... Limit=..." line, in order.
struct DiskSpaceLine {
    uint32_t occupy;
    uint32_t limit;
};
std::vector<DiskSpaceLine> disk_space_lines(const std::string& console);
// The paths of every "Remove file PATH (size=...)" line, in order.
std::vector<std::string> removed_files(const std::string& console);

}  // namespace cardtest
