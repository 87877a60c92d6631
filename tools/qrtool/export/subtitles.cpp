/*
 * Turns a scan into numbered SRT cues, at most one for each second of video. The seconds come from
 * the picture times, measured from the first picture, and the GPS records are stepped through
 * alongside them in a single forward pass. A fix therefore stays on show until a newer record
 * replaces it.
 */
#include "export/subtitles.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "export/gps_units.h"

namespace qrexport {

namespace {

// Expects a time of zero or more: 3725042 ms gives 01:02:05,042.
std::string srt_time(int64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return text;
}

std::string fix_text(const GPS& f, bool miles)
{
    const double lat = decimal_degrees(f.latitude);
    const double lon = decimal_degrees(f.longitude);
    char text[96];
    // The sign becomes a letter, so a latitude of -33.5 reads "33.500000 S".
    std::snprintf(text, sizeof text, "%u %s  %.6f %c  %.6f %c", display_speed(f.speed, miles), miles ? "mph" : "km/h",
                  lat < 0 ? -lat : lat, lat < 0 ? 'S' : 'N', lon < 0 ? -lon : lon, lon < 0 ? 'W' : 'E');
    return text;
}

// The seconds of the video that show a picture, in order: a subtitle for each, so that their
// count follows the pictures present and not the times alone.
std::vector<int64_t> seconds_with_pictures(const Scan& scan)
{
    std::vector<int64_t> seconds;
    // A picture timed before the first one counts towards second 0.
    for (const int64_t ms : scan.picture_ms) seconds.push_back(std::max<int64_t>(0, ms - scan.first_picture_ms) / 1000);
    std::sort(seconds.begin(), seconds.end());
    // unique drops only neighbours, hence the sort: offsets 0, 990, 2010 and 40 ms leave seconds 0
    // and 2.
    seconds.erase(std::unique(seconds.begin(), seconds.end()), seconds.end());
    return seconds;
}

}  // namespace

int64_t video_length_ms(const Scan& scan)
{
    if (scan.pictures == 0) return 0;
    const int64_t span = scan.last_picture_ms - scan.first_picture_ms;
    // Adds the mean interval: 61 pictures spanning 2000 ms last 2033 ms. A lone picture has no
    // interval and gets 33 ms, which also avoids dividing by zero.
    return scan.pictures < 2 ? span + 33 : span + span / static_cast<int64_t>(scan.pictures - 1);
}

std::string srt_text(const Scan& scan)
{
    const int64_t length = video_length_ms(scan);
    std::string srt;
    std::size_t next_gps = 0;
    const GPS* fix = nullptr;
    int64_t n = 1;
    for (const int64_t second : seconds_with_pictures(scan)) {
        const int64_t start = second * 1000;
        if (start >= length) break;
        const int64_t end = std::min(start + 1000, length);
        // Compares on the unit's clock, so records from before the first picture count for the
        // first cue.
        while (next_gps < scan.gps.size() && scan.gps[next_gps].record_ms < scan.first_picture_ms + end)
            fix = &scan.gps[next_gps++].fix;
        srt += std::to_string(n++) + "\n" + srt_time(start) + " --> " + srt_time(end) + "\n" +
               (fix != nullptr && has_position(*fix) ? fix_text(*fix, scan.miles()) : "no GPS fix") + "\n\n";
    }
    return srt;
}

Outcome write_srt(const Scan& scan, const std::filesystem::path& out)
{
    if (scan.pictures == 0) return Outcome::nothing("no pictures");
    return write_text(out, srt_text(scan));
}

}  // namespace qrexport
