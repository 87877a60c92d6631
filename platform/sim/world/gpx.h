// The GPS receiver's routes from GPX 1.1 files: the track points of every track, in order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "unit/unit.h"

namespace sim {

// Track points with their elevation, and their times as seconds after the first point when
// every point has one. Throws std::runtime_error with the reason when the text holds no usable
// track.
struct GpxTrack {
    std::vector<RoutePoint> points;
    std::optional<int64_t> start_utc;  // time of the first point
};
GpxTrack parse_gpx(std::string_view text);
GpxTrack load_gpx(const std::filesystem::path& file);

// "YYYY-MM-DDTHH:MM:SS" with optional fractions of a second and an optional "Z": seconds
// since 1970, UTC.
std::optional<int64_t> parse_utc(std::string_view text);

}  // namespace sim
