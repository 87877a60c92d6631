// Recordings of one drive on one timeline: which recordings form a trip, and the plan of one
// video of a trip or of a stretch of it.
//
// The recorder splits a drive into files that follow each other, and an event file begins
// with the seconds the file before it already holds. On the timeline each moment is taken
// once, from the first recording that holds it; where a later recording carries on the same
// stream (its picture before the first one taken is the last one taken, or it was opened at
// once right after it, as when the clock is set) its pictures follow as they are, otherwise
// it joins at its next key picture.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "export/mp4.h"
#include "export/scan.h"

namespace qrexport {

// Recordings further apart than this are two trips. A split leaves no gap, a dip of the
// power a few seconds and a card repair or a look at a recording on the unit a few minutes;
// a stop long enough to leave the car, or a night, is longer.
inline constexpr int64_t kTripGapMs = 10 * 60 * 1000;

struct TripRecording {
    std::string name;  // the file name without its extension
    Scan scan;
    struct Entry {
        uint64_t offset;
        int64_t ms;  // the unit's clock
        uint32_t sequence;
        bool key;
    };
    // Up to where the scan stopped; those in front of the first key picture can only follow
    // the same stream in the recording before.
    std::vector<Entry> pictures;
    std::vector<Entry> sounds;
    // Added to the unit's clock to put the recording on the drive's timeline: a recording
    // made before the clock was set from GPS takes the clock of the one that carries on.
    int64_t shift_ms = 0;

    int64_t first_ms() const { return pictures.front().ms + shift_ms; }
    int64_t last_ms() const { return pictures.back().ms + shift_ms; }
    bool event() const { return scan.info && scan.info->event != 0; }
};

// Walks a recording after its scan, as far as the scan read it.
TripRecording index_recording(std::string name, std::istream& in, uint64_t length);

// Recordings (with pictures) in the order they were made: sets shift_ms where a recording
// ran before the clock was set and the next one continues its numbering.
void align_clocks(std::vector<TripRecording>& recordings);

// Groups of indices into `recordings`, each a trip in time order; trips in time order.
std::vector<std::vector<std::size_t>> group_trips(const std::vector<TripRecording>& recordings, int64_t gap_ms);

struct TripSummary {
    int64_t start_ms;  // the unit's clock (local time)
    int64_t end_ms;
    double distance_m;      // along consecutive valid fixes
    uint32_t top_speed;     // hundredths of km/h; 0 without a fix
    std::vector<int64_t> events_ms;
};
TripSummary summarize(const std::vector<TripRecording>& recordings, const std::vector<std::size_t>& trip);

// A stretch of the timeline, in ms of the timeline.
struct Range {
    int64_t from_ms;
    int64_t to_ms;
    bool exact = false;  // the first picture at or after from_ms, else the key picture before it
};

// The video of `trip` (or of `range` of it); sources are the recordings' streams in the same
// order. Pictures are all re-encoded when `reencode` is set.
struct TripPlan {
    Montage montage;
    Scan telemetry;               // GPS records of the stretch, on the timeline, for GPX and CSV
    std::vector<int64_t> unit_ms;  // the timeline time of each picture of the montage
    int64_t origin_ms = 0;         // timeline time of the video's start
};
TripPlan plan_trip(const std::vector<TripRecording>& recordings, const std::vector<std::size_t>& trip,
                   const std::vector<std::istream*>& streams, const std::optional<Range>& range, bool reencode);

// The newest GPS record at or before `ms` of the plan's telemetry, if not older than two
// seconds.
const GpsRecord* gps_at(const Scan& telemetry, int64_t ms);

}  // namespace qrexport
