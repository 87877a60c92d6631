// The checks after a power cut and the next boot: BEFORE is a copy of the card as the cut left
// it, AFTER the card once the next boot has repaired it and driven on.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace harness {

// One line per fault: a recording that does not verify; a recording closed before the cut that
// is gone or changed; a record complete before the cut that is gone or changed; a configuration
// file that right after the cut is not byte for byte one of `configs` (the settings before and
// after the save), or after the next boot differs from them in more than the fields the unit
// changes itself (sound flag, LCD state).
std::vector<std::string> check_after_cut(const std::filesystem::path& before, const std::filesystem::path& after,
                                         const std::vector<std::filesystem::path>& configs);

}  // namespace harness
