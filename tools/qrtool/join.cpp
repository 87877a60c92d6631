// qrtool join and qrtool clip: one video of a trip, or of a stretch of it, with its GPX track
// and acceleration CSV beside it.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <regex>

extern "C" {
#include <libavutil/log.h>
}

#include "commands.h"
#include "trip_inputs.h"

namespace qrtool {

namespace {

namespace fs = std::filesystem;

// The options that join and clip share, filled while the command line is parsed. trip stays empty
// unless --trip is given, and the gap is kept in seconds although the default comes from
// milliseconds.
struct Common {
    std::vector<std::string> paths;
    std::string out;
    std::optional<std::size_t> trip;
    double gap_s = qrexport::kTripGapMs / 1000.0;
    OverlayOptions overlay;
};

// The options keep references to the fields of c, so c must live until parsing is over; both
// callers hold it in a shared pointer for that.
void add_common_options(CLI::App* cmd, Common& c)
{
    cmd->add_option("PATH", c.paths, "recordings or folders")->required();
    cmd->add_option("-o,--output", c.out, "the MP4 file to write; its .gpx and .csv go beside it")->required();
    cmd->add_option("--trip", c.trip, "the trip of this number in qrtool trips' list");
    cmd->add_option("--gap", c.gap_s, "longest gap in seconds within a trip")->check(CLI::PositiveNumber);
    add_overlay_options(cmd, c.overlay);
}

// Loads the inputs, picks the trip and writes the plan's files; sets the exit status.
void run(const Common& c, const char* command, const auto& make_range, int& status)
{
    // Keeps libav's warnings and notices off the terminal, leaving its errors.
    av_log_set_level(AV_LOG_ERROR);
    // The gap goes from seconds to whole milliseconds, so 1.5 becomes 1500 and anything finer is
    // dropped.
    const TripInputs in = load_trip_inputs(c.paths, static_cast<int64_t>(c.gap_s * 1000));
    const auto* trip = choose_trip(in, c.trip, command, status);
    // choose_trip() was handed status, so nothing is set here.
    if (trip == nullptr) return;
    std::optional<qrexport::Range> range;
    // make_range fills in the stretch, or leaves it empty for no limit as join does. When it
    // returns false it has already printed the reason.
    if (!make_range(in, *trip, range)) {
        status = kExitUsage;
        return;
    }
    qrexport::TripPlan plan = qrexport::plan_trip(in.recordings, *trip, in.streams, range, c.overlay.on);
    // Tested before write_trip_files() runs, so an empty stretch writes no output.
    if (plan.montage.pictures.empty()) {
        std::cerr << "qrtool " << command << ": no picture in the stretch asked for\n";
        status = kExitBadInput;
        return;
    }
    apply_overlay(c.overlay, plan);
    const bool written = write_trip_files(plan, c.out);
    // The files are written from what was readable even when an input was damaged; in.whole then
    // still turns the status to bad input.
    status = written && in.whole ? kExitOk : kExitBadInput;
}

// A time of day ("14:07:09", "14:07:09.5", "14:07") of the unit's clock, the first such moment
// at or after the trip's start; or seconds from the trip's start ("12.5").
std::optional<int64_t> parse_time(const std::string& text, int64_t start_ms)
{
    static const std::regex clock(R"((\d{1,2}):(\d{2})(?::(\d{2}(?:\.\d{1,3})?))?)");
    static const std::regex seconds(R"(\d+(?:\.\d{1,3})?)");
    std::smatch m;
    // Plain seconds have no colon and a time of day must have one, so the order of the two tests
    // does not matter. Rounding keeps a decimal fraction from losing a millisecond in binary:
    // "12.5" gives the start plus 12,500.
    if (std::regex_match(text, seconds)) return start_ms + std::llround(std::stod(text) * 1000);
    if (!std::regex_match(text, m, clock)) return std::nullopt;
    const int h = std::stoi(m[1]);
    const int min = std::stoi(m[2]);
    const double s = m[3].matched ? std::stod(m[3]) : 0.0;
    // The pattern checks only the number of digits, so values such as 25:00 or 14:75 are refused
    // here.
    if (h > 23 || min > 59 || s >= 60) return std::nullopt;
    constexpr int64_t kDayMs = 24 * 3600 * 1000;
    const int64_t of_day = (int64_t{h} * 3600 + min * 60) * 1000 + std::llround(s * 1000);
    // Steps back to the midnight at or before the start, then adds the time of day. Adding kDayMs
    // and taking the remainder again keeps the remainder from being negative for a start below 0.
    int64_t at = start_ms - ((start_ms % kDayMs) + kDayMs) % kDayMs + of_day;
    // An earlier time means the next day: for a trip that starts at 23:50, "00:10" lands 20
    // minutes into it. The second of slack is for a start inside a second: with a start at
    // 14:07:09.400, "14:07:09" lies 400 ms before it and must not move on by a day.
    if (at < start_ms - 1000) at += kDayMs;
    return at;
}

}  // namespace

void add_join_command(CLI::App& tool, int& status)
{
    auto* cmd = tool.add_subcommand("join", "Join the recordings of a trip into one MP4 (with its GPX and CSV).");
    cmd->footer("Pictures are copied as recorded (re-encoded only with --overlay); moments that two recordings\n"
                "hold (an event file's seconds before the event) are taken once; gaps stay gaps, so times stay\n"
                "true. Chapters mark every recording and every event. The inputs must form one trip, or\n"
                "--trip N picks one.\n"
                "Exit status 0, 1 when an input was bad or partly cut (what was readable is joined), 2 for a\n"
                "usage error.");
    auto c = std::make_shared<Common>();
    add_common_options(cmd, *c);
    cmd->callback([&status, c] {
        // Leaves the range empty, so no stretch is cut out, and cannot fail.
        run(*c, "join", [](const TripInputs&, const std::vector<std::size_t>&, std::optional<qrexport::Range>&) { return true; },
            status);
    });
}

void add_clip_command(CLI::App& tool, int& status)
{
    auto* cmd = tool.add_subcommand("clip", "Cut a stretch of a trip into an MP4 (with its GPX and CSV).");
    cmd->footer("TIME is a time of day of the unit's clock (14:07:09, 14:07) or seconds from the start of the\n"
                "trip (95.5). The copy begins at the key picture at or before --from; with --exact it begins at\n"
                "the first picture at --from, re-encoded up to the next key picture. It ends with the last\n"
                "picture at or before --to.\n"
                "Exit status 0, 1 when an input was bad or partly cut or nothing lies in the stretch, 2 for a\n"
                "usage error.");
    auto c = std::make_shared<Common>();
    auto from = std::make_shared<std::string>();
    auto to = std::make_shared<std::string>();
    auto exact = std::make_shared<bool>(false);
    add_common_options(cmd, *c);
    cmd->add_option("--from", *from, "start TIME")->required();
    cmd->add_option("--to", *to, "end TIME")->required();
    cmd->add_flag("--exact", *exact, "begin exactly at --from");
    cmd->callback([&status, c, from, to, exact] {
        // The inner function may capture by reference because run() calls it before returning,
        // while the callback itself holds the shared pointers by value.
        run(*c, "clip",
            [&](const TripInputs& in, const std::vector<std::size_t>& trip, std::optional<qrexport::Range>& range) {
                // Both times are read against the start of the chosen trip, which is why they can
                // be parsed only after the inputs are loaded.
                const int64_t start = qrexport::summarize(in.recordings, trip).start_ms;
                const auto a = parse_time(*from, start);
                const auto b = parse_time(*to, start);
                if (!a || !b) {
                    std::cerr << "qrtool clip: a TIME is a time of day (14:07:09) or seconds from the start (95.5)\n";
                    return false;
                }
                // Compares the resolved moments and not the texts, so 23:55 to 00:10 is a valid
                // stretch of a trip that starts at 23:50. Equal times are refused too.
                if (*b <= *a) {
                    std::cerr << "qrtool clip: --to (" << clock_text(*b) << ") must come after --from ("
                              << clock_text(*a) << ")\n";
                    return false;
                }
                range = qrexport::Range{*a, *b, *exact};
                return true;
            },
            status);
    });
}

}  // namespace qrtool
