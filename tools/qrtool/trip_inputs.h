// What trips, join and clip share: the recordings named on the command line put on one
// timeline, the choice of a trip, and the overlay options (which export takes too).
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/mp4.h"
#include "export/overlay.h"
#include "export/trip.h"
#include "recording_file.h"

namespace qrtool {

struct TripInputs {
    std::deque<RecordingFile> files;  // the streams stay where they are
    std::vector<qrexport::TripRecording> recordings;
    std::vector<std::istream*> streams;  // one per recording
    std::vector<std::vector<std::size_t>> trips;
    bool whole = true;  // every input was read to its end
};

// Reads the recordings (folders searched for .qr files) in the order they were made, printing
// one line per problem to `problems` as export does.
TripInputs load_trip_inputs(const std::vector<std::string>& paths, int64_t gap_ms, std::FILE* problems = stdout);

// The trip `number` (from 1) of the inputs, or the only one; prints why not and sets
// `status` when there is none to take.
const std::vector<std::size_t>* choose_trip(const TripInputs& in, std::optional<std::size_t> number, const char* command,
                                            int& status);

// "1970-01-01 00:03:20" of a time of the unit's clock.
std::string clock_text(int64_t unit_ms);

struct OverlayOptions {
    bool on = false;
    std::string layout{qrexport::kDefaultOverlayTemplate};
    std::string font;
};
void add_overlay_options(CLI::App* cmd, OverlayOptions& options);
// Hooks the overlay's text into a plan, when the overlay is on.
void apply_overlay(const OverlayOptions& options, qrexport::TripPlan& plan);

// Writes the plan's video to `out` and its GPX and CSV beside it; prints what was written.
// Returns false when something could not be written.
bool write_trip_files(qrexport::TripPlan& plan, const std::filesystem::path& out);

// One recording's video with the overlay, for export.
qrexport::Outcome write_overlaid_mp4(const std::filesystem::path& path, const OverlayOptions& options,
                                     const std::filesystem::path& out);

}  // namespace qrtool
