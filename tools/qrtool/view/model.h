// What the page shows of one recording, worked out from its scan: its kind, the GPS track,
// speed, the acceleration samples at their 40 a second with the impact detector's measure,
// the shocks above the configured threshold, and where an event recording's event began.
// Times are seconds of the recording's video, 0 at its first picture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "export/scan.h"
#include "qrformat/records.h"

namespace qrview {

enum class Kind { Ordinary, Event, Park };

struct Span {
    double from;
    double to;
};

// The unit's impact thresholds from its configuration: 100 times each axis's sensitivity,
// with detection off when all three sensitivities are 10. Park mode has its own fixed ones.
struct Thresholds {
    std::array<int, 3> normal{};
    bool detection = true;

    static Thresholds from_config(const SYSCFG& cfg);
};
inline constexpr std::array<int, 3> kParkThresholds{80, 80, 700};

struct GpsPoint {
    double t;
    bool valid;
    double lat;
    double lon;
    double speed;  // in the recording's unit, km/h or mph
};

struct Shock {
    double t;
    int axis;  // 0 x, 1 y, 2 z: the first axis over its threshold
};

// From here on (until the next step) the thresholds of the three axes are these.
struct ThresholdStep {
    double t;
    std::array<int, 3> value;
};

struct Impact {
    std::vector<double> t;                      // one per sample, in recording order
    std::array<std::vector<int>, 3> axis;       // the samples
    std::array<std::vector<int>, 3> measure;    // the detector's smoothed deviation
    std::vector<ThresholdStep> thresholds;      // empty without a configuration or detection
    std::vector<Shock> shocks;                  // where a measure first rises above its threshold
};

struct EventMark {
    double t;
    bool shock;  // a shock found at the event's second; otherwise the second itself (a key)
};

struct RecordingView {
    std::string name;
    std::string video;  // relative to the page, empty when there is none
    Kind kind = Kind::Ordinary;
    int64_t start_ms = 0;  // the unit's clock at the first picture
    int time_zone = 0;
    bool miles = false;
    double duration_s = 0;
    uint64_t pictures = 0;
    std::vector<std::string> notes;  // what was cut or left out, for the owner
    std::vector<Span> park;
    std::vector<GpsPoint> gps;
    Impact impact;
    std::optional<EventMark> event;
};

// Stretches where the unit recorded at the park rate: pictures 150 ms or more apart for at
// least two seconds.
std::vector<Span> park_spans(std::span<const double> picture_s);

// The park spans cover more than half of the recording.
bool mostly_park(std::span<const Span> park, double duration_s);

// Replays the unit's impact detector over the samples of the GPS records, with the park
// thresholds inside park spans.
Impact impact_of(const qrexport::Scan& scan, const std::optional<Thresholds>& thresholds, std::span<const Span> park);

// For an event recording: the first shock within the second the event was opened for (or
// the second before it, as the file's second is read after the shock), else that second.
std::optional<EventMark> event_mark(const qrexport::Scan& scan, const Impact& impact);

std::vector<GpsPoint> gps_points(const qrexport::Scan& scan);

}  // namespace qrview
