/*
 * Turns the recordings named on a command line into trips on one timeline and writes a chosen trip
 * as video, GPX and CSV. Loading sorts the files, indexes each one that opens, aligns the clocks
 * and then groups the recordings; a trip is a list of indexes into the loaded recordings. The
 * video writer works from a plan, into which the overlay text and the progress display are hooked
 * as callbacks, so the plan must stay in place until writing ends. The loaded inputs own the open
 * streams and must likewise outlive what points into them.
 */
#include "trip_inputs.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "commands.h"
#include "export/accel_csv.h"
#include "export/overlay.h"
#include "export/track.h"
#include "progress.h"

namespace qrtool {

namespace fs = std::filesystem;

TripInputs load_trip_inputs(const std::vector<std::string>& paths, int64_t gap_ms, std::FILE* problems)
{
    TripInputs in;
    std::size_t bad = 0;
    std::vector<fs::path> files = recordings_named(paths, bad);
    // A path that could not be listed already makes the inputs incomplete, before a single file is
    // opened.
    in.whole = bad == 0;
    // File numbers lead the names, so name order is the order the recorder made them; the
    // ordinary and event folders of one card ("data/normal", "data/event") go together.
    const auto card_order = [](const fs::path& p) { return std::pair{p.parent_path().parent_path(), p.filename()}; };
    // Folder comes before name in the key, so CARD/data/normal/0001.qr and CARD/data/event/0002.qr
    // share the key folder CARD/data and follow each other by name, while files of another card
    // are not mixed in. Equal keys keep the order of the command line.
    std::stable_sort(files.begin(), files.end(),
                     [&](const fs::path& a, const fs::path& b) { return card_order(a) < card_order(b); });
    const Progress progress(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        progress.show(i, files[i].filename().string());
        RecordingFile f = open_recording(files[i]);
        if (!f.error.empty()) {
            std::fprintf(problems, "%s: %s\n", files[i].c_str(), f.error.c_str());
            in.whole = false;
            // Skipped before the first push_back: files, streams and recordings must stay the same
            // length, because one index from trips is used for all of them.
            continue;
        }
        auto r = qrexport::index_recording(files[i].stem().string(), f.in, f.length);
        // The call stands left of && so that it runs, and prints its problems, even when whole is
        // already false.
        in.whole = report_scan_problems(files[i], r.scan, problems, false) && in.whole;
        if (r.pictures.empty()) {
            std::fprintf(problems, "%s: no pictures; left out\n", files[i].c_str());
            in.whole = false;
        }
        in.files.push_back(std::move(f));
        // A deque does not move its elements when it grows at the end, so this pointer stays good;
        // in a vector the next push_back could leave it dangling. A copy of TripInputs would still
        // point at the streams of the original.
        in.streams.push_back(&in.files.back().in);
        in.recordings.push_back(std::move(r));
    }
    std::fflush(problems);
    // Has to come before the grouping, which compares times across recordings and needs them on
    // one clock.
    qrexport::align_clocks(in.recordings);
    in.trips = qrexport::group_trips(in.recordings, gap_ms);
    return in;
}

// The returned pointer leads into in.trips and is good only as long as the inputs live. nullptr
// means that the message is printed and status is set, so the caller just returns.
const std::vector<std::size_t>* choose_trip(const TripInputs& in, std::optional<std::size_t> number, const char* command,
                                            int& status)
{
    if (in.trips.empty()) {
        std::cerr << "qrtool " << command << ": no recording with pictures among the inputs\n";
        status = kExitBadInput;
        return nullptr;
    }
    if (number) {
        // Numbers count from 1: with three trips, 3 gives trips[2], while 0 and 4 end in the usage
        // error below.
        if (*number >= 1 && *number <= in.trips.size()) return &in.trips[*number - 1];
        std::cerr << "qrtool " << command << ": --trip " << *number << ": the inputs hold " << in.trips.size()
                  << " trip(s) (see qrtool trips)\n";
        status = kExitUsage;
        return nullptr;
    }
    if (in.trips.size() == 1) return &in.trips.front();
    std::cerr << "qrtool " << command << ": the inputs hold " << in.trips.size()
              << " trips; choose one with --trip N (see qrtool trips)\n";
    status = kExitUsage;
    return nullptr;
}

std::string clock_text(int64_t unit_ms)
{
    // Rounds down for times before 1970 too, where plain division would round towards zero: -1 ms
    // gives -1000 / 1000 = -1 and so 23:59:59 of the day before, not 00:00:00. -1000 ms also gives
    // -1, and -1001 ms gives -2.
    const auto t = static_cast<std::time_t>(unit_ms >= 0 ? unit_ms / 1000 : (unit_ms - 999) / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);  // the unit's clock runs in local time already
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// The options are bound by reference, so the object must live until the command line has been
// parsed.
void add_overlay_options(CLI::App* cmd, OverlayOptions& options)
{
    cmd->add_flag("--overlay", options.on,
                  "re-encode the video with date, time, speed, position and acceleration written into the picture");
    cmd->add_option("--overlay-template", options.layout,
                    "the overlay's text: fields {date} {time} {speed} {lat} {lon} {position} {alt} {accel}, \\n a new "
                    "line (default \"" + std::string(qrexport::kDefaultOverlayTemplate) + "\")")
        ->check([](const std::string& t) { return qrexport::overlay_template_error(t).value_or(""); });
    // A CLI11 check passes on an empty string and shows other text as the error, hence
    // value_or("") for a template without fault.
    cmd->add_option("--overlay-font", options.font, "TrueType font of the overlay (default " +
                                                        qrexport::default_overlay_font().string() + ")")
        ->check(CLI::ExistingFile);
}

void apply_overlay(const OverlayOptions& options, qrexport::TripPlan& plan)
{
    if (!options.on) return;
    plan.montage.overlay_font = options.font;
    // The callback keeps a reference to plan but its own copy of the layout. Call this once the
    // plan is in its final place: a plan moved or copied afterwards would carry a callback that
    // still reads the old one.
    plan.montage.overlay = [&plan, layout = options.layout](std::size_t index) {
        const int64_t ms = plan.unit_ms[index];
        return qrexport::overlay_text(layout, ms, qrexport::gps_at(plan.telemetry, ms), plan.telemetry.miles());
    };
}

bool write_trip_files(qrexport::TripPlan& plan, const fs::path& out)
{
    using qrexport::Outcome;
    const Progress progress(plan.montage.pictures.size());
    // Refers to the local progress and to out, so this callback is usable only until the function
    // returns.
    plan.montage.progress = [&progress, &out](std::size_t done) { progress.show(done, out.filename().string()); };
    bool ok = true;
    const auto report = [&ok](const fs::path& file, const Outcome& o) {
        if (o.kind == Outcome::Kind::Written) std::printf("%s: written\n", file.c_str());
        // Nothing to write is reported but is no failure; only Failed makes the result false, and
        // the remaining files are still tried.
        if (o.kind == Outcome::Kind::Nothing) std::printf("%s: not written: %s\n", file.c_str(), o.note.c_str());
        if (o.kind == Outcome::Kind::Failed) {
            std::printf("%s: %s\n", file.c_str(), o.note.c_str());
            ok = false;
        }
    };
    std::error_code ec;
    if (out.has_parent_path()) fs::create_directories(out.parent_path(), ec);
    report(out, qrexport::write_montage(plan.montage, out));
    fs::path gpx = out;
    // The companions differ only in extension: out/day.mp4 brings out/day.gpx and out/day.csv.
    gpx.replace_extension(".gpx");
    report(gpx, qrexport::write_gpx(plan.telemetry, out.stem().string(), gpx));
    fs::path csv = out;
    csv.replace_extension(".csv");
    report(csv, qrexport::write_accel_csv(plan.telemetry, csv));
    return ok;
}

qrexport::Outcome write_overlaid_mp4(const fs::path& path, const OverlayOptions& options, const fs::path& out)
{
    RecordingFile f = open_recording(path);
    if (!f.error.empty()) return qrexport::Outcome::failed(f.error);
    std::vector<qrexport::TripRecording> one;
    one.push_back(qrexport::index_recording(path.stem().string(), f.in, f.length));
    if (one.front().pictures.empty()) return qrexport::Outcome::nothing("no key picture to begin the video with");
    // The plan takes the address of f.in, so f has to stay alive until write_montage() is through.
    // The list {0} makes the single recording the whole trip.
    qrexport::TripPlan plan = qrexport::plan_trip(one, {0}, {&f.in}, std::nullopt, true);
    plan.montage.chapters.clear();
    apply_overlay(options, plan);
    return qrexport::write_montage(plan.montage, out);
}

}  // namespace qrtool
