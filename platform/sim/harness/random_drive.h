// Random drives: from a seed, a scenario that mixes everything the timeline offers.
#pragma once

#include <cstdint>
#include <string>

namespace harness {

// The scenario text (TOML) of the drive of `seed`: 1 to 5 minutes, or 30 to 60 with `long_drive`.
// The same seed always gives the same text.
std::string random_drive(uint64_t seed, bool long_drive);

}  // namespace harness
