/*
 * Produces the serial output of an NMEA receiver as a function of sim time. For each second a
 * burst of sentences is rebuilt from the options, the route and the fix history, then given its
 * configured faults; bytes() works out when each byte arrives and returns those in the caller's
 * window. No output position is stored, so the caller must pass adjoining windows to get a
 * continuous stream. The lock is taken in the public methods that touch shared state, and the
 * private helpers rely on it being held.
 */
#include "devices/gps_receiver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace sim {
namespace {

// Metres in a degree of latitude. A degree of longitude is shorter by the cosine of the latitude,
// which the users of this constant apply themselves.
constexpr double kMetresPerDegree = 111320.0;
constexpr double kKnotsPerMetreSecond = 3600.0 / 1852.0;
// The synthetic route: a loop around a fixed point.
constexpr double kLoopLat = 48.1173;
constexpr double kLoopLon = 11.5167;
constexpr double kLoopRadius = 500.0;
// 50 km/h in metres per second, about 27.0 knots in the sentences.
constexpr double kLoopSpeed = 50.0 / 3.6;
constexpr double kLoopEle = 545.4;
constexpr char kStrayByte = '\xA5';
constexpr double kJumpMetres = 10000.0;

std::string format(const char* fmt, auto... args)
{
    char buf[128];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    // snprintf returns the length it wanted, which may exceed the buffer, or a negative value on
    // error. The clamp gives at most 127 characters, or an empty string.
    return std::string(buf, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof buf) - 1)));
}

// ddmm.mmmm (or dddmm.mmmm) and the hemisphere letter.
std::string angle(double deg, int degree_digits)
{
    // Rounds once, to ten-thousandths of a minute, before splitting, so minutes cannot come out as
    // 60.0000. For 48.1173 degrees: 28870380, which is 48 degrees and 70380 left over, printed as
    // 4807.0380. The sign is dropped here and the caller adds the letter.
    const auto e4 = static_cast<int64_t>(std::llround(std::fabs(deg) * 60 * 10000));
    const int64_t d = e4 / 600000;
    const int64_t m = e4 % 600000;
    return format("%0*lld%02lld.%04lld", degree_digits, static_cast<long long>(d), static_cast<long long>(m / 10000),
                  static_cast<long long>(m % 10000));
}

double bearing(double lat1, double lon1, double lat2, double lon2)
{
    const double north = (lat2 - lat1) * kMetresPerDegree;
    const double east = (lon2 - lon1) * kMetresPerDegree * std::cos(lat1 * std::numbers::pi / 180);
    // East comes first so that the angle runs clockwise from north. Due west gives -90, returned
    // as 270.
    const double c = std::atan2(east, north) * 180 / std::numbers::pi;
    return c < 0 ? c + 360 : c;
}

double distance(double lat1, double lon1, double lat2, double lon2)
{
    const double north = (lat2 - lat1) * kMetresPerDegree;
    const double east = (lon2 - lon1) * kMetresPerDegree * std::cos(lat1 * std::numbers::pi / 180);
    return std::hypot(north, east);
}

}  // namespace

std::string nmea_sentence(const std::string& body)
{
    unsigned sum = 0;
    // The checksum covers the characters between "$" and "*", both excluded.
    for (const char c : body) sum ^= static_cast<unsigned char>(c);
    return "$" + body + format("*%02X\r\n", sum);
}

GpsReceiver::GpsReceiver(std::function<int64_t()> now_us) : now_us_(std::move(now_us)) {}

void GpsReceiver::configure(GpsOptions options)
{
    std::lock_guard lock(mutex_);
    // Earlier set_fix() calls are forgotten here, while the power history stays.
    fix_.clear();
    if (options.fix_at_s) fix_.push_back({static_cast<int64_t>(std::llround(*options.fix_at_s * 1e6)), true});
    options_ = std::move(options);
}

void GpsReceiver::set_fix(bool fixed)
{
    const int64_t now = now_us_();
    std::lock_guard lock(mutex_);
    fix_.push_back({now, fixed});
    // The configured fix may still lie ahead of now, and state_at() needs time order. Losing the
    // fix at 10 s with one configured for 30 s leaves it lost until 30. The stable sort lets the
    // later call win at equal times.
    std::stable_sort(fix_.begin(), fix_.end(), [](const Change& a, const Change& b) { return a.t_us < b.t_us; });
}

void GpsReceiver::set_power(bool on)
{
    const int64_t now = now_us_();
    std::lock_guard lock(mutex_);
    power_.push_back({now, on});
}

bool GpsReceiver::state_at(const std::vector<Change>& changes, int64_t t_us)
{
    // Off until the first change: without set_power(true) the receiver sends nothing.
    bool on = false;
    for (const auto& c : changes) {
        if (c.t_us > t_us) break;
        on = c.on;
    }
    return on;
}

GpsReceiver::Position GpsReceiver::position(int64_t second) const
{
    const auto& route = options_.route;
    const double t = static_cast<double>(second);
    if (route.empty()) {
        // Radians per second: 13.89 / 500 is about 0.028, so a lap takes some 226 s. At second 0
        // the position is the loop's northern end.
        const double w = kLoopSpeed / kLoopRadius;
        const double lat = kLoopLat + kLoopRadius * std::cos(w * t) / kMetresPerDegree;
        const double lon =
            kLoopLon + kLoopRadius * std::sin(w * t) / (kMetresPerDegree * std::cos(kLoopLat * std::numbers::pi / 180));
        // Anticlockwise seen from above is clockwise on the compass: the heading runs ahead of
        // the angle by a quarter turn.
        const double course = std::fmod(std::fmod(w * t * 180 / std::numbers::pi + 90, 360) + 360, 360);
        return {lat, lon, kLoopEle, kLoopSpeed * kKnotsPerMetreSecond, course};
    }
    // Points without times are one second apart; after the last point the receiver stands still.
    const auto time_of = [&](size_t i) { return route[i].t_s.value_or(static_cast<double>(i)); };
    // The code below needs two points and a time before the last one.
    if (route.size() == 1 || t >= time_of(route.size() - 1)) {
        const auto& p = route.back();
        return {p.lat, p.lon, p.ele, 0, 0};
    }
    // Stops at the last but one point at the latest, so i + 1 stays valid.
    size_t i = 0;
    while (i + 2 < route.size() && time_of(i + 1) <= t) ++i;
    const auto& a = route[i];
    const auto& b = route[i + 1];
    const double span = time_of(i + 1) - time_of(i);
    // The share of the segment covered: between points at 0 s and 10 s, second 4 gives 0.4. Before
    // the first point's time the clamp holds the position at that point, and a segment of no
    // duration is not divided by.
    const double f = span > 0 ? std::clamp((t - time_of(i)) / span, 0.0, 1.0) : 1.0;
    const double metres = distance(a.lat, a.lon, b.lat, b.lon);
    return {a.lat + (b.lat - a.lat) * f, a.lon + (b.lon - a.lon) * f, a.ele + (b.ele - a.ele) * f,
            span > 0 ? metres / span * kKnotsPerMetreSecond : 0, bearing(a.lat, a.lon, b.lat, b.lon)};
}

std::string GpsReceiver::burst(int64_t second) const
{
    using namespace std::chrono;
    const sys_seconds utc{seconds{options_.start_utc + second}};
    const auto day = floor<days>(utc);
    const year_month_day ymd{day};
    const hh_mm_ss hms{utc - day};
    const std::string time = format("%02d%02d%02d.00", static_cast<int>(hms.hours().count()),
                                    static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
    const std::string date = format("%02u%02u%02d", static_cast<unsigned>(ymd.day()), static_cast<unsigned>(ymd.month()),
                                    static_cast<int>(ymd.year()) % 100);
    // The fix is judged at the start of the second, so a change at 5.4 s first shows in the burst
    // of second 6.
    const bool fixed = state_at(fix_, second * 1000000);
    const bool stray = options_.stray_bytes && second % 3 == 0;
    const std::string& talker = options_.talker;
    // RMC's mode field came with NMEA 2.3, the navigational status with 4.1.
    const auto rmc_tail = [&](const char* mode, const char* status) {
        std::string tail;
        if (options_.nmea == "2.2") return tail;
        // Appended, not "," + string: GCC 12 at -O3 falsely reports an overlap there.
        tail.append(",").append(mode);
        if (options_.nmea == "4.1") tail.append(",").append(status);
        return tail;
    };
    const auto rmc = [&](const std::string& body) {
        std::string sentence = nmea_sentence(talker + "RMC," + body);
        // A line error after the checksum was made: the tens of the hour read one more.
        if (options_.corrupt_every > 0 && second % options_.corrupt_every == 0) {
            // Index 7 follows "$", a talker of two letters and "RMC,". The checksum is left as it
            // was, so it no longer matches; 9 wraps to 0 to keep the character a digit.
            char& tens = sentence[7];
            tens = tens == '9' ? '0' : static_cast<char>(tens + 1);
        }
        return sentence;
    };

    std::string out;
    if (stray) out += kStrayByte;
    if (fixed) {
        const Position p = reported_position(second);
        const std::string lat = angle(p.lat, 2) + (p.lat < 0 ? ",S" : ",N");
        const std::string lon = angle(p.lon, 3) + (p.lon < 0 ? ",W" : ",E");
        out += nmea_sentence(talker + "GGA," + time + "," + lat + "," + lon + ",1,08,0.9," + format("%.1f", p.ele) +
                             ",M,46.9,M,,");
        out += rmc(time + ",A," + lat + "," + lon + "," + format("%05.1f,%05.1f,", p.knots, p.course) + date + ",," +
                   rmc_tail("A", "V"));
        if (options_.extra_sentences) {
            out += nmea_sentence(talker + "GSA,A,3,04,05,09,12,17,24,,,,,,,1.8,0.9,1.6");
            out += nmea_sentence(talker + "GSV,2,1,08,04,40,083,46,05,17,308,41,09,07,344,39,12,22,228,45");
            out += nmea_sentence(talker + "GSV,2,2,08,17,63,112,44,24,35,190,42,28,05,021,,30,11,270,");
            out += nmea_sentence(talker + "VTG," +
                                 format("%05.1f,T,,M,%05.1f,N,%05.1f,K", p.course, p.knots, p.knots * 1.852) + ",A");
        }
    } else {
        // Without a fix the position fields stay empty but keep their commas, since NMEA fields
        // are found by counting them. Time and date are still sent.
        out += nmea_sentence(talker + "GGA," + time + ",,,,,0,00,99.9,,,,,,");
        out += rmc(time + ",V,,,,,,," + date + ",," + rmc_tail("N", "V"));
        if (options_.extra_sentences) {
            out += nmea_sentence(talker + "GSA,A,1,,,,,,,,,,,,,99.9,99.9,99.9");
            out += nmea_sentence(talker + "GSV,1,1,00");
            out += nmea_sentence(talker + "VTG,,T,,M,,N,,K,N");
        }
    }
    return with_faults(out, second);
}

GpsReceiver::Position GpsReceiver::reported_position(int64_t second) const
{
    Position p = position(second);
    // Moves one second's position about 0.09 degrees north. This happens before the sentences are
    // built, so their checksums are correct and the jump can be noticed by its distance alone.
    if (options_.jump_every > 0 && second > 0 && second % options_.jump_every == 0) p.lat += kJumpMetres / kMetresPerDegree;
    return p;
}

std::string GpsReceiver::with_faults(const std::string& sentences, int64_t second) const
{
    if (options_.flip_every <= 0 && options_.truncate_every <= 0) return sentences;
    std::string out;
    size_t begin = 0;
    for (int64_t k = 0; begin < sentences.size(); ++k) {
        // Searches from one past `begin`, or it would find the "$" of the current sentence again.
        // A stray byte ahead of the first "$" becomes a piece of its own and takes k = 0.
        const size_t next = sentences.find('$', begin + 1);
        std::string sentence = sentences.substr(begin, next == std::string::npos ? std::string::npos : next - begin);
        begin = next == std::string::npos ? sentences.size() : next;
        // A fixed scatter over the sentences, the same on every run.
        const int64_t n = second * 7 + k * 3;
        // With flip_every = 5, second 1 gives n = 7, 10, 13, so the second piece is hit. One
        // changed bit is enough to break the checksum. Pieces of 10 bytes or fewer are left alone.
        if (options_.flip_every > 0 && n % options_.flip_every == 0 && sentence.size() > 10)
            sentence[sentence.size() / 2] ^= 0x01;
        // The + 1 keeps the two faults off the same sentence when their periods are equal and
        // above 1. The cut takes the checksum and line end too, so the next "$" follows directly.
        if (options_.truncate_every > 0 && (n + 1) % options_.truncate_every == 0) sentence.resize(sentence.size() / 2);
        out += sentence;
    }
    return out;
}

bool GpsReceiver::silent_at(int64_t t_us) const
{
    const double t = static_cast<double>(t_us) / 1e6;
    // The start of a span is silent and its end is not, so adjoining spans leave no gap.
    return std::any_of(options_.silent.begin(), options_.silent.end(),
                       [t](const GpsOptions::Span& s) { return t >= s.from_s && t < s.to_s; });
}

std::string GpsReceiver::bytes(int64_t from_us, int64_t to_us)
{
    std::lock_guard lock(mutex_);
    std::string out;
    if (to_us <= from_us) return out;
    // A burst takes less than a second, so only the burst of the second `from_us` lies in can
    // still be arriving.
    for (int64_t second = std::max<int64_t>(0, from_us / 1000000); second <= to_us / 1000000; ++second) {
        const std::string sent = burst(second);
        for (size_t k = 0; k < sent.size(); ++k) {
            // k + 1 counts the byte's own time on the line: the first arrives one byte time after
            // the second begins.
            const int64_t arrives = second * 1000000 + static_cast<int64_t>(k + 1) * 1000000 / kBytesPerSecond;
            if (arrives > to_us) break;
            // The window excludes from_us and includes to_us, so using one call's end as the next
            // call's start neither repeats nor loses a byte. Power and silence are judged per
            // byte, and a burst can be cut in the middle.
            if (arrives > from_us && state_at(power_, arrives) && !silent_at(arrives)) out += sent[k];
        }
    }
    return out;
}

}  // namespace sim
