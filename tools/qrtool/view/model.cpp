/*
 * Works out, from one scan, the series and marks the page draws, all on one time axis of seconds
 * from the first picture. Data runs in one direction: park_spans turns picture times into slow
 * stretches, impact_of takes those with the thresholds and replays the detector, and event_mark
 * searches the shocks that impact_of found. So the park spans have to be ready before impact_of,
 * and its result before event_mark. gps_points stands apart and needs just the scan. Nothing is
 * kept between calls, as the detector lives inside one call of impact_of.
 */
#include "view/model.h"

#include <algorithm>
#include <cstdlib>

#include "export/accel_order.h"
#include "export/gps_units.h"

namespace qrview {

namespace {

constexpr double kParkIntervalS = 0.15;
constexpr double kParkMinimumS = 2.0;
constexpr int kDetectionOffSetting = 10;

double video_s(const qrexport::Scan& scan, int64_t ms)
{
    // The subtraction is done in whole milliseconds and the change to double comes after it, so
    // large clock values lose no precision. A moment before the first picture comes out negative:
    // 500 ms before it gives -0.5.
    return static_cast<double>(ms - scan.first_picture_ms) / 1000.0;
}

// Hundredths of km/h in km/h, or in miles per hour (1609 m a mile, as the unit counts).
double speed_in_unit(uint32_t hundredths_kmh, bool miles)
{
    // The divisor 160.9 joins two steps, 100 for the hundredths and 1.609 km for a mile. A stored
    // 10000 is 100 km/h, or about 62.15 mph.
    return static_cast<double>(hundredths_kmh) / (miles ? 160.9 : 100.0);
}

bool in_park(std::span<const Span> park, double t)
{
    // Both ends belong to a span, so a sample exactly at the first or last slow picture counts as
    // parked. Without spans the answer is false.
    return std::any_of(park.begin(), park.end(), [t](const Span& s) { return t >= s.from && t <= s.to; });
}

// The detector of the unit, one sample at a time: the first sample sets the baselines; each
// later one moves the smoothed deviation halfway to its distance from the baseline, and then
// the baseline halfway to the sample.
class Detector {
public:
    std::array<int, 3> feed(const std::array<int, 3>& v)
    {
        // Taking the first sample as the baseline, and returning a measure of zero, keeps a steady
        // pull such as gravity from looking like a shock at the start.
        if (first_) {
            baseline_ = v;
            first_ = false;
            return measure_;
        }
        for (int k = 0; k < 3; ++k) {
            // The measure has to be updated before the baseline, as it needs the distance from the
            // old one. From zero, the samples 100, 100, 100 give measures 50, 50, 37 and baselines
            // 50, 75, 87. The halves are cut to whole numbers, and this rounding is part of the
            // result, so floating point here would give other measures.
            measure_[k] = (measure_[k] + std::abs(v[k] - baseline_[k])) / 2;
            baseline_[k] = (baseline_[k] + v[k]) / 2;
        }
        return measure_;
    }

private:
    bool first_ = true;
    std::array<int, 3> baseline_{};
    std::array<int, 3> measure_{};
};

}  // namespace

Thresholds Thresholds::from_config(const SYSCFG& cfg)
{
    Thresholds t;
    t.normal = {100 * cfg.GSX, 100 * cfg.GSY, 100 * cfg.GSZ};
    // One or two axes at the off setting do not switch detection off; such an axis just gets the
    // threshold 1000. The normal values are filled in even when detection is off, so a caller has
    // to look at the flag before using them.
    t.detection = !(cfg.GSX == kDetectionOffSetting && cfg.GSY == kDetectionOffSetting && cfg.GSZ == kDetectionOffSetting);
    return t;
}

std::vector<Span> park_spans(std::span<const double> picture_s)
{
    std::vector<Span> spans;
    // Index of the first picture of the stretch now being followed.
    std::size_t begin = 0;
    // The loop runs one step past the last picture. In that step slow is false, which closes a
    // stretch that lasts to the end of the recording. With no pictures the body is not entered at
    // all.
    for (std::size_t i = 1; i <= picture_s.size(); ++i) {
        const bool slow = i < picture_s.size() && picture_s[i] - picture_s[i - 1] >= kParkIntervalS;
        if (slow) continue;
        // The stretch ends at picture i - 1, since the interval after it was short or there is
        // none. Pictures at 0, 1, 2 and 2.03 s give one span from 0 to 2. The index test comes
        // first and drops stretches of a single picture.
        if (i - 1 > begin && picture_s[i - 1] - picture_s[begin] >= kParkMinimumS)
            spans.push_back({picture_s[begin], picture_s[i - 1]});
        // The picture that ended one stretch may begin the next, so a single short interval splits
        // a long slow stretch in two, and each part must reach the minimum length by itself.
        begin = i;
    }
    return spans;
}

bool mostly_park(std::span<const Span> park, double duration_s)
{
    // Lengths are simply added, which counts right as long as the spans do not overlap; those from
    // park_spans do not.
    double covered = 0;
    for (const auto& s : park) covered += s.to - s.from;
    // Exactly half is not enough: 30 s of park in 60 s gives false. A duration of zero gives false
    // too.
    return duration_s > 0 && covered * 2 > duration_s;
}

Impact impact_of(const qrexport::Scan& scan, const std::optional<Thresholds>& thresholds, std::span<const Span> park)
{
    Impact impact;
    // Without a configuration, or with detection off, the samples and measures are still collected
    // for the charts, while the threshold steps and shocks stay empty.
    const bool detect = thresholds && thresholds->detection;
    // The detector and the flag below live across all records, because the samples form one
    // continuous series. A detector made anew for each record would take a new baseline at each
    // record's start.
    Detector detector;
    bool above = false;
    for (const auto& r : scan.gps) {
        // The samples of a record lie in a ring, so reading starts at the oldest and wraps round
        // at the end of the array. The detector depends on the order, and so do the times given
        // out below.
        const int oldest = qrexport::oldest_sample_index(r.accel);
        for (int j = 0; j < qrexport::kAccelSamples; ++j) {
            const int index = (oldest + j) % qrexport::kAccelSamples;
            // The record's time belongs to its newest sample, the one with j = kAccelSamples - 1;
            // the others lie one period earlier for each step back. The braces widen the count to
            // 64 bits before it is multiplied.
            const double t = video_s(scan, r.record_ms - int64_t{qrexport::kAccelSamples - 1 - j} * qrexport::kAccelPeriodMs);
            const std::array<int, 3> v{r.accel.data[0][index], r.accel.data[1][index], r.accel.data[2][index]};
            const auto m = detector.feed(v);
            impact.t.push_back(t);
            for (int k = 0; k < 3; ++k) {
                impact.axis[k].push_back(v[k]);
                impact.measure[k].push_back(m[k]);
            }
            if (!detect) continue;
            // The limit is chosen per sample, so it can change in the middle of a record where a
            // park span begins or ends.
            const auto& limit = in_park(park, t) ? kParkThresholds : thresholds->normal;
            // A step is stored just when the limit differs from the last one stored, so a
            // recording without park spans has a single step, at its first sample.
            if (impact.thresholds.empty() || impact.thresholds.back().value != limit) impact.thresholds.push_back({t, limit});
            // Counting down from z to x leaves the lowest axis that is over its limit: with x and
            // z both over, the result is 0. A measure equal to its limit is not over.
            int over = -1;
            for (int k = 2; k >= 0; --k)
                if (m[k] > limit[k]) over = k;
            // One shock is noted for the whole time that some axis stays over. A second axis that
            // joins meanwhile adds none; all three have to fall back to their limits first. A
            // lower limit at the start of a park span can also begin a shock, with no change in
            // the measure.
            if (over >= 0 && !above) impact.shocks.push_back({t, over});
            above = over >= 0;
        }
    }
    return impact;
}

std::optional<EventMark> event_mark(const qrexport::Scan& scan, const Impact& impact)
{
    // Both a scan without an info record and one whose event field is 0 yield no mark.
    if (!scan.info || scan.info->event == 0) return std::nullopt;
    // The event time is in whole seconds of the same clock as the pictures. It is widened to 64
    // bits before the multiplication, which would overflow 32 bits. The result need not be whole,
    // as the first picture rarely falls on a full second.
    const double second = video_s(scan, int64_t{scan.info->eventTime} * 1000);
    // Shocks are stored in recording order, so the first match is the earliest one. With the event
    // at 11.6 s, the window runs from 10.6 s up to, but not including, 12.6 s.
    for (const auto& s : impact.shocks)
        if (s.t >= second - 1 && s.t < second + 1) return EventMark{s.t, true};
    return EventMark{second, false};
}

std::vector<GpsPoint> gps_points(const qrexport::Scan& scan)
{
    std::vector<GpsPoint> points;
    points.reserve(scan.gps.size());
    for (const auto& r : scan.gps) {
        const bool valid = r.fix.valid != 0;
        // Records without a fix keep their place, with zeros for position and speed. The page
        // counts them and breaks the track and the speed line there, so a reader must test the
        // flag before using the numbers.
        points.push_back({video_s(scan, r.record_ms), valid, valid ? qrexport::decimal_degrees(r.fix.latitude) : 0,
                          valid ? qrexport::decimal_degrees(r.fix.longitude) : 0,
                          valid ? speed_in_unit(r.fix.speed, scan.miles()) : 0});
    }
    return points;
}

}  // namespace qrview
