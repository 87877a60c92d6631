// The platform layer for the firmware's fuzz targets: the card's and the unit's files are
// byte strings the target puts in place; shell commands, devices, clocks and sleeps do nothing
// and return at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace fuzzcard {

// `path` opens (plat::open, plat::fopen) as a file holding `bytes` until clear().
void put_file(const std::string& path, std::span<const uint8_t> bytes);
void clear();

}  // namespace fuzzcard
