// qrtool trips: the drives on a card, each the recordings that follow one another with gaps
// below a limit.
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "export/gps_units.h"
#include "json.h"
#include "trip_inputs.h"

namespace qrtool {

namespace {

// Zero becomes a dash without a unit. Otherwise the same flag picks both the conversion and the
// unit, so number and unit cannot disagree.
std::string speed_text(uint32_t hundredths_kmh, bool miles)
{
    if (hundredths_kmh == 0) return "-";
    return std::to_string(qrexport::display_speed(hundredths_kmh, miles)) + (miles ? " mph" : " km/h");
}

void print_text(const TripInputs& in, int64_t gap_ms)
{
    // The limit is cut to whole seconds for display only: a gap of 90500 ms prints as 90, while
    // the grouping was done with the full value.
    std::printf("%zu trip(s), gaps above %lld s between recordings end a trip\n", in.trips.size(),
                static_cast<long long>(gap_ms / 1000));
    for (std::size_t t = 0; t < in.trips.size(); ++t) {
        const auto& trip = in.trips[t];
        const auto s = qrexport::summarize(in.recordings, trip);
        // One unit serves the whole trip and comes from its first recording, so a trip must hold
        // at least one index.
        const bool miles = in.recordings[trip.front()].scan.miles();
        std::printf("trip %zu: %s to %s, %lld s, %zu recording(s), %.2f km, top speed %s, %zu event(s)\n", t + 1,
                    clock_text(s.start_ms).c_str(), clock_text(s.end_ms).c_str(),
                    static_cast<long long>((s.end_ms - s.start_ms + 999) / 1000), trip.size(), s.distance_m / 1000,
                    speed_text(s.top_speed, miles).c_str(), s.events_ms.size());
        for (const auto ms : s.events_ms) std::printf("  event at %s\n", clock_text(ms).c_str());
        // A trip holds positions in in.recordings, not the recordings themselves.
        for (const std::size_t i : trip) {
            const auto& r = in.recordings[i];
            std::printf("  %s  %s to %s%s\n", r.name.c_str(), clock_text(r.first_ms()).c_str(),
                        clock_text(r.last_ms()).c_str(), r.event() ? "  event" : "");
        }
    }
}

// Takes the same summary as print_text() but keeps values for programs: the length has its
// fraction (61001 ms is 61.001), the distance stays in metres, and speed and unit are separate
// fields. The document is built whole and printed in one go at the end.
void print_json(const TripInputs& in, int64_t gap_ms)
{
    JsonWriter j;
    j.field("gap_limit_s", gap_ms / 1000);
    j.begin_list("trips");
    for (std::size_t t = 0; t < in.trips.size(); ++t) {
        const auto& trip = in.trips[t];
        const auto s = qrexport::summarize(in.recordings, trip);
        const bool miles = in.recordings[trip.front()].scan.miles();
        // This item stays open after the chain, because the events and recordings lists belong
        // inside it; the j.end() after them closes it. The items for single recordings have
        // nothing nested and close in their own chain.
        j.item()
            .field("trip", uint64_t{t + 1})
            .field("start", clock_text(s.start_ms))
            .field("end", clock_text(s.end_ms))
            .field("length_s", static_cast<double>(s.end_ms - s.start_ms) / 1000)
            .field("distance_m", s.distance_m)
            .field("top_speed", qrexport::display_speed(s.top_speed, miles))
            .field("speed_unit", miles ? "mph" : "km/h");
        j.begin_list("events");
        // Events are bare strings in the list, so there is no object to close.
        for (const auto ms : s.events_ms) j.item(clock_text(ms));
        j.end_list();
        j.begin_list("recordings");
        for (const std::size_t i : trip) {
            const auto& r = in.recordings[i];
            j.item()
                .field("name", r.name)
                .field("start", clock_text(r.first_ms()))
                .field("end", clock_text(r.last_ms()))
                .field("event", r.event())
                .end();
        }
        j.end_list();
        j.end();
    }
    j.end_list();
    std::fputs(j.str().c_str(), stdout);
}

}  // namespace

void add_trips_command(CLI::App& tool, int& status)
{
    auto* cmd = tool.add_subcommand("trips", "List the drives (trips) among recordings.");
    cmd->footer("A trip is the recordings that follow one another with gaps of at most --gap seconds (default 600):\n"
                "a file split leaves no gap and a power dip a few seconds, a stop with the engine off for longer\n"
                "or a night parked ends the trip. Recordings made before the clock was set from GPS join the\n"
                "recording that carries on their numbering. Times are the unit's clock.\n"
                "Exit status 0, 1 when an input was bad or partly cut, 2 for a usage error.");
    auto paths = std::make_shared<std::vector<std::string>>();
    auto json = std::make_shared<bool>(false);
    // The default comes from the shared constant, divided as a floating-point number so that a
    // fraction of a second would survive.
    auto gap_s = std::make_shared<double>(qrexport::kTripGapMs / 1000.0);
    cmd->add_option("PATH", *paths, "recordings or folders")->required();
    cmd->add_flag("--json", *json, "print one JSON object instead of text");
    // Refuses 0 and negative values while parsing, so the callback does not run with them.
    cmd->add_option("--gap", *gap_s, "longest gap in seconds within a trip")->check(CLI::PositiveNumber);
    cmd->callback([&status, paths, json, gap_s] {
        // Fractions are kept down to the millisecond: --gap 0.5 becomes 500, and what lies below a
        // millisecond is cut off.
        const auto gap_ms = static_cast<int64_t>(*gap_s * 1000);
        // With --json the problem lines go to standard error, which leaves standard output as one
        // JSON object that a program can parse.
        const TripInputs in = load_trip_inputs(*paths, gap_ms, *json ? stderr : stdout);
        if (*json) print_json(in, gap_ms);
        else print_text(in, gap_ms);
        // The trips are printed in either case; an input that was bad or cut shows only in the
        // exit status and the problem lines.
        status = in.whole ? kExitOk : kExitBadInput;
    });
}

}  // namespace qrtool
