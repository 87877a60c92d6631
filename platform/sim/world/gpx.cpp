/*
 * Turns the text of a GPX track into route points with times relative to the first. The loader
 * bounds the file's size and reads it whole, then the parser walks the track point tags in file
 * order, picking coordinates out of the start tag and elevation and time out of the body. It
 * searches plain text and builds no XML tree, so tags match only as spelled here. The small
 * helpers report bad input with an empty result, which the parser turns into an exception naming
 * the point.
 */
#include "world/gpx.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace sim {
namespace {

// Checked before reading, because the whole text is held in memory; a file of exactly this size
// still passes.
constexpr std::uintmax_t kMaxFileBytes = 64ULL * 1024 * 1024;

// Surrounding blanks are dropped, but the rest must be a number to its last character: " 12.5\n"
// gives 12.5, "12.5 m" gives nothing.
std::optional<double> number(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    // std::from_chars takes a minus sign but refuses a leading plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// The value of attribute `name` in a start tag, in either kind of quotes.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name)
{
    for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        // Whitespace must precede the name, so that a longer attribute name ending in the same
        // letters is passed over.
        const bool starts = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n' || tag[at - 1] == '\r');
        size_t p = at + name.size();
        while (p < tag.size() && tag[p] == ' ') ++p;
        if (!starts || p >= tag.size() || tag[p] != '=') continue;
        ++p;
        while (p < tag.size() && tag[p] == ' ') ++p;
        if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) return std::nullopt;
        // The value ends at the same kind of quote that opened it, so the other kind may stand
        // inside.
        const size_t close = tag.find(tag[p], p + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return tag.substr(p + 1, close - p - 1);
    }
    return std::nullopt;
}

// The text of the first <name>...</name> in `body`.
std::optional<std::string_view> child(std::string_view body, std::string_view name)
{
    // The bracket is part of the search text, so an element written with attributes is not found
    // and counts as absent.
    const std::string open = std::string("<").append(name).append(">");
    const std::string close = std::string("</").append(name).append(">");
    const size_t a = body.find(open);
    if (a == std::string_view::npos) return std::nullopt;
    const size_t b = body.find(close, a + open.size());
    if (b == std::string_view::npos) return std::nullopt;
    return body.substr(a + open.size(), b - a - open.size());
}

// Reads exactly `count` digits from `at`. A failure clears `ok` and nothing sets it again, so
// several calls can share one flag and be tested once at the end.
int digits(std::string_view text, size_t at, size_t count, bool& ok)
{
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            ok = false;
            return 0;
        }
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

}  // namespace

// Seconds since 1970: 2009-03-05T14:07:09Z is day 14308, and 14308 * 86400 + 50829 = 1236262029.
std::optional<int64_t> parse_utc(std::string_view text)
{
    bool ok = text.size() >= 19 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
              text[16] == ':';
    const int y = digits(text, 0, 4, ok);
    const int mo = digits(text, 5, 2, ok);
    const int d = digits(text, 8, 2, ok);
    const int h = digits(text, 11, 2, ok);
    const int mi = digits(text, 14, 2, ok);
    const int s = digits(text, 17, 2, ok);
    // substr throws when the text is shorter than 19 characters, hence the test of `ok` first.
    std::string_view rest = ok ? text.substr(19) : std::string_view{};
    if (ok && !rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        size_t n = 0;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
        // A fraction needs at least one digit and is then dropped: 09.75 counts as 09.
        ok = n > 0;
        rest.remove_prefix(n);
    }
    // A missing zone is read as UTC; an offset such as +01:00 is refused.
    ok = ok && (rest.empty() || rest == "Z");
    using namespace std::chrono;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // date.ok() refuses days the calendar lacks, such as 30 February; a leap second written as 60
    // is refused too.
    if (!ok || !date.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    return sys_days{date}.time_since_epoch().count() * int64_t{86400} + h * 3600 + mi * 60 + s;
}

GpxTrack parse_gpx(std::string_view text)
{
    GpxTrack track;
    // Runs parallel to track.points, one entry a point, empty where the point has no time.
    std::vector<std::optional<int64_t>> times;
    for (size_t at = text.find("<trkpt"); at != std::string_view::npos; at = text.find("<trkpt", at + 1)) {
        const size_t tag_end = text.find('>', at);
        if (tag_end == std::string_view::npos) throw std::runtime_error("a track point is not closed");
        const std::string_view tag = text.substr(at, tag_end - at);
        const auto coordinate = [tag](std::string_view name) -> std::optional<double> {
            const auto value = attribute(tag, name);
            return value ? number(*value) : std::nullopt;
        };
        const auto lat = coordinate("lat");
        const auto lon = coordinate("lon");
        const std::string where = "track point " + std::to_string(track.points.size() + 1);
        if (!lat || !lon) throw std::runtime_error(where + " without a lat and lon number");
        if (*lat < -90 || *lat > 90 || *lon < -180 || *lon > 180)
            throw std::runtime_error(where + " lies outside -90..90, -180..180");
        std::string_view body;
        // The tag was cut before its '>', so a self-closing point ends in '/'. Its body stays
        // empty, which leaves elevation 0 and no time.
        if (tag.empty() || tag.back() != '/') {
            const size_t close = text.find("</trkpt>", tag_end);
            if (close == std::string_view::npos) throw std::runtime_error(where + " is not closed");
            body = text.substr(tag_end + 1, close - tag_end - 1);
        }
        RoutePoint p{*lat, *lon, 0, std::nullopt};
        if (const auto ele = child(body, "ele")) {
            const auto v = number(*ele);
            if (!v) throw std::runtime_error(where + " has an elevation that is not a number");
            p.ele = *v;
        }
        std::optional<int64_t> time;
        if (const auto t = child(body, "time")) {
            time = parse_utc(*t);
            if (!time) throw std::runtime_error(where + " has a time that is not YYYY-MM-DDTHH:MM:SSZ");
        }
        times.push_back(time);
        track.points.push_back(p);
    }
    if (track.points.empty()) throw std::runtime_error("no track points (<trkpt>)");
    // Times count only when every point has one; a single gap leaves the whole route untimed. The
    // check for no points above keeps times.front() valid.
    const bool timed = std::all_of(times.begin(), times.end(), [](const auto& t) { return t.has_value(); });
    if (timed) {
        track.start_utc = times.front();
        for (size_t i = 0; i < times.size(); ++i) {
            // Equal times may follow each other; only a step back is refused.
            if (i > 0 && *times[i] < *times[i - 1])
                throw std::runtime_error("track point " + std::to_string(i + 1) + " is earlier than the one before");
            track.points[i].t_s = static_cast<double>(*times[i] - *times.front());
        }
    }
    return track;
}

GpxTrack load_gpx(const std::filesystem::path& file)
{
    // The error_code form keeps file_size from throwing its own exception, so failures leave here
    // as runtime_error. These messages omit the file name, which the caller has to supply.
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) throw std::runtime_error("cannot be read");
    if (size > kMaxFileBytes) throw std::runtime_error("is larger than 64 MiB");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return parse_gpx(text.str());
}

}  // namespace sim
