#include "export/trip.h"

#include <algorithm>
#include <cmath>

#include "export/gps_units.h"
#include "qrformat/record_reader.h"

namespace qrexport {

namespace {

// The clock starts at 1 January 1970 at every boot; a year later it has been set.
constexpr int64_t kUnsetClockMs = int64_t{366} * 24 * 3600 * 1000;
// Records between the last one of a file and the first of the file that carries on when the
// clock is set: the control record and a few lost writes at most.
constexpr uint32_t kCarryOnSequences = 64;
constexpr int64_t kPictureMs = 33;
constexpr int64_t kGpsMaxAgeMs = 2000;

double distance_m(const GPS& a, const GPS& b)
{
    constexpr double kEarthRadius = 6371000.0;
    constexpr double kRad = 3.14159265358979323846 / 180.0;
    const double la1 = decimal_degrees(a.latitude) * kRad;
    const double la2 = decimal_degrees(b.latitude) * kRad;
    const double dla = la2 - la1;
    const double dlo = (decimal_degrees(b.longitude) - decimal_degrees(a.longitude)) * kRad;
    const double h = std::sin(dla / 2) * std::sin(dla / 2) + std::cos(la1) * std::cos(la2) * std::sin(dlo / 2) * std::sin(dlo / 2);
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

// The trip's GPS records on the timeline, each second once.
std::vector<GpsRecord> trip_gps(const std::vector<TripRecording>& recordings, const std::vector<std::size_t>& trip)
{
    std::vector<GpsRecord> all;
    for (const std::size_t i : trip)
        for (GpsRecord g : recordings[i].scan.gps) {
            g.record_ms += recordings[i].shift_ms;
            all.push_back(g);
        }
    std::stable_sort(all.begin(), all.end(), [](const GpsRecord& a, const GpsRecord& b) { return a.record_ms < b.record_ms; });
    all.erase(std::unique(all.begin(), all.end(),
                          [](const GpsRecord& a, const GpsRecord& b) { return a.record_ms == b.record_ms; }),
              all.end());
    return all;
}

}  // namespace

TripRecording index_recording(std::string name, std::istream& in, uint64_t length)
{
    TripRecording r{std::move(name), scan_recording(in, length), {}, {}, 0};
    const uint64_t limit = r.scan.cut ? r.scan.cut->offset : r.scan.records_end;
    qrf::RecordReader reader(in, limit);
    while (const auto rec = reader.next()) {
        const auto& h = rec->info;
        const TripRecording::Entry e{rec->offset, record_ms(h), h.sequence, h.type == qrf::kTypeIFrame};
        if (h.type == qrf::kTypeIFrame || h.type == qrf::kTypePFrame) r.pictures.push_back(e);
        if (h.type == qrf::kTypeAudio) r.sounds.push_back(e);
    }
    return r;
}

void align_clocks(std::vector<TripRecording>& recordings)
{
    for (std::size_t i = recordings.size(); i-- > 1;) {
        TripRecording& before = recordings[i - 1];
        const TripRecording& after = recordings[i];
        if (before.pictures.empty() || after.pictures.empty()) continue;
        const auto last_sequence = [](const TripRecording& r) {
            return std::max(r.pictures.back().sequence, r.sounds.empty() ? 0 : r.sounds.back().sequence);
        };
        const auto first_sequence = [](const TripRecording& r) {
            return std::min(r.pictures.front().sequence, r.sounds.empty() ? UINT32_MAX : r.sounds.front().sequence);
        };
        const uint32_t last = last_sequence(before);
        const uint32_t first = first_sequence(after);
        const bool carries_on = first > last && first - last <= kCarryOnSequences;
        if (!carries_on || before.last_ms() >= kUnsetClockMs || after.first_ms() < kUnsetClockMs) continue;
        // Setting the clock moved every record still in the ring by whole seconds; the first
        // record of the next file came less than a second after the last of this one.
        const int64_t moved = after.first_ms() - before.pictures.back().ms;
        before.shift_ms = moved / 1000 * 1000;
    }
}

std::vector<std::vector<std::size_t>> group_trips(const std::vector<TripRecording>& recordings, int64_t gap_ms)
{
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < recordings.size(); ++i)
        if (!recordings[i].pictures.empty()) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return recordings[a].first_ms() < recordings[b].first_ms();
    });
    std::vector<std::vector<std::size_t>> trips;
    int64_t end = 0;
    for (const std::size_t i : order) {
        if (trips.empty() || recordings[i].first_ms() - end > gap_ms) trips.emplace_back();
        trips.back().push_back(i);
        end = trips.back().size() == 1 ? recordings[i].last_ms() : std::max(end, recordings[i].last_ms());
    }
    return trips;
}

TripSummary summarize(const std::vector<TripRecording>& recordings, const std::vector<std::size_t>& trip)
{
    TripSummary s{recordings[trip.front()].first_ms(), recordings[trip.front()].last_ms(), 0, 0, {}};
    for (const std::size_t i : trip) {
        const TripRecording& r = recordings[i];
        s.start_ms = std::min(s.start_ms, r.first_ms());
        s.end_ms = std::max(s.end_ms, r.last_ms());
        if (r.event()) s.events_ms.push_back(int64_t{r.scan.info->eventTime} * 1000 + r.shift_ms);
    }
    const GPS* previous = nullptr;
    for (const auto& g : trip_gps(recordings, trip)) {
        if (g.fix.valid != 1) continue;
        s.top_speed = std::max(s.top_speed, g.fix.speed);
        if (previous != nullptr) s.distance_m += distance_m(*previous, g.fix);
        previous = &g.fix;
    }
    return s;
}

TripPlan plan_trip(const std::vector<TripRecording>& recordings, const std::vector<std::size_t>& trip,
                   const std::vector<std::istream*>& streams, const std::optional<Range>& range, bool reencode)
{
    struct Picture {
        std::size_t source;
        TripRecording::Entry entry;
        int64_t ms;
    };
    // Every moment once: a recording adds what comes after the last picture taken.
    std::vector<Picture> pictures;
    std::vector<Picture> sounds;
    std::vector<std::pair<int64_t, std::string>> marks;
    for (std::size_t k = 0; k < trip.size(); ++k) {
        const TripRecording& r = recordings[trip[k]];
        marks.emplace_back(r.first_ms(), r.name);
        if (r.event()) marks.emplace_back(int64_t{r.scan.info->eventTime} * 1000 + r.shift_ms, "event (" + r.name + ")");
        const int64_t taken = pictures.empty() ? INT64_MIN : pictures.back().ms;
        std::size_t j = 0;
        while (j < r.pictures.size() && r.pictures[j].ms + r.shift_ms <= taken) ++j;
        // The same stream goes on: the picture before the first one taken is the last one taken,
        // or (a file opened at once, between key pictures) the file begins right after it.
        const bool carries_on =
            j < r.pictures.size() && !pictures.empty() &&
            (j > 0 ? r.pictures[j - 1].ms + r.shift_ms == taken && r.pictures[j - 1].sequence == pictures.back().entry.sequence
                   : r.pictures[0].sequence > pictures.back().entry.sequence &&
                         r.pictures[0].sequence - pictures.back().entry.sequence <= kCarryOnSequences);
        if (!carries_on)
            while (j < r.pictures.size() && !r.pictures[j].key) ++j;
        for (; j < r.pictures.size(); ++j) pictures.push_back({k, r.pictures[j], r.pictures[j].ms + r.shift_ms});
        const int64_t heard = sounds.empty() ? INT64_MIN : sounds.back().ms;
        for (const auto& e : r.sounds)
            if (e.ms + r.shift_ms > heard) sounds.push_back({k, e, e.ms + r.shift_ms});
    }

    std::size_t first = 0;
    std::size_t end = pictures.size();
    std::size_t shown = 0;  // the first picture shown; those before it from `first` are decoded only
    if (range) {
        while (end > 0 && pictures[end - 1].ms > range->to_ms) --end;
        while (shown < end && pictures[shown].ms < range->from_ms) ++shown;
        first = shown;
        // The timeline begins with a key picture, so there is one to start from.
        while (first > 0 && first < end && !pictures[first].entry.key) --first;
        if (!range->exact) shown = first;
    }

    TripPlan plan;
    for (const std::size_t i : trip) plan.montage.sources.push_back({&recordings[i].scan, streams.at(i)});
    if (shown >= end) return plan;
    plan.origin_ms = pictures[shown].ms;
    const int64_t last_ms = pictures[end - 1].ms;
    std::size_t copy_from = reencode ? end : shown;  // an exact cut re-encodes up to the next key picture
    if (!reencode && range && range->exact && !pictures[shown].entry.key) {
        copy_from = shown + 1;
        while (copy_from < end && !pictures[copy_from].entry.key) ++copy_from;
    }
    using Use = MontageRecord::Use;
    for (std::size_t i = first; i < end; ++i) {
        const Use use = i < shown ? Use::DecodeOnly : i < copy_from ? Use::Reencode : Use::Copy;
        plan.montage.pictures.push_back({pictures[i].source, pictures[i].entry.offset, pictures[i].ms - plan.origin_ms, use});
        plan.unit_ms.push_back(pictures[i].ms);
    }
    // A sound block's time is that of its last sample.
    const int64_t block_ms = 4096 * 1000 / 44100;
    for (const auto& s : sounds)
        if (s.ms > plan.origin_ms && s.ms - block_ms <= last_ms + kPictureMs)
            plan.montage.sounds.push_back({s.source, s.entry.offset, s.ms - plan.origin_ms, Use::Copy});
    std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // A stretch that begins inside a recording begins with that recording's chapter.
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const bool superseded = i + 1 < marks.size() && marks[i + 1].first <= plan.origin_ms;
        if (!superseded && marks[i].first <= last_ms)
            plan.montage.chapters.push_back({std::max<int64_t>(0, marks[i].first - plan.origin_ms), marks[i].second});
    }

    const TripRecording& head = recordings[trip.front()];
    plan.telemetry.info = head.scan.info;
    plan.telemetry.pictures = end - shown;
    plan.telemetry.first_picture_ms = plan.origin_ms;
    plan.telemetry.last_picture_ms = last_ms;
    for (const auto& g : trip_gps(recordings, trip))
        if (g.record_ms >= plan.origin_ms - 1000 && g.record_ms <= last_ms + 1000) plan.telemetry.gps.push_back(g);
    return plan;
}

const GpsRecord* gps_at(const Scan& telemetry, int64_t ms)
{
    const auto after = std::upper_bound(telemetry.gps.begin(), telemetry.gps.end(), ms,
                                        [](int64_t t, const GpsRecord& g) { return t < g.record_ms; });
    if (after == telemetry.gps.begin()) return nullptr;
    const GpsRecord& g = *std::prev(after);
    return ms - g.record_ms <= kGpsMaxAgeMs ? &g : nullptr;
}

}  // namespace qrexport
