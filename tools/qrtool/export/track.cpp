#include "export/track.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "export/gps_units.h"

namespace qrexport {

namespace {

struct Point {
    int64_t utc;
    const GPS* fix;
    bool altitude_known;
};

// The receiver's altitude sentence comes before the status that makes a fix valid, so the
// first record of a fix still holds the altitude from before it (0 after the receiver
// started). A record that follows one with a valid fix holds a known altitude; so does the
// file's first GPS record unless its altitude is 0, as after the clock was set from a new fix.
bool altitude_known(const Scan& scan, std::size_t i)
{
    if (i == 0) return scan.gps[0].fix.altitude != 0;
    return scan.gps[i - 1].fix.valid == 1;
}

// Valid fixes with a position in time order; records keep their file order where times are
// equal.
std::vector<Point> valid_points(const Scan& scan)
{
    std::vector<Point> points;
    for (std::size_t i = 0; i < scan.gps.size(); ++i) {
        const GPS& fix = scan.gps[i].fix;
        if (has_position(fix)) points.push_back({utc_seconds(fix.time, scan.time_zone()), &fix, altitude_known(scan, i)});
    }
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.utc < b.utc; });
    return points;
}

std::string xml_escaped(const std::string& s)
{
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string format(const char* fmt, auto... args)
{
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

Outcome write_track(const Scan& scan, const std::filesystem::path& out, const std::string& text)
{
    if (valid_points(scan).empty()) return Outcome::nothing("no valid GPS fix");
    return write_text(out, text);
}

}  // namespace

std::string gpx_text(const Scan& scan, const std::string& name)
{
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<gpx version=\"1.1\" creator=\"qrtool\" xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
                    "     xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\">\n"
                    "  <trk>\n    <name>" + xml_escaped(name) + "</name>\n    <trkseg>\n";
    for (const auto& p : valid_points(scan)) {
        const GPS& f = *p.fix;
        x += format("      <trkpt lat=\"%.6f\" lon=\"%.6f\">", decimal_degrees(f.latitude), decimal_degrees(f.longitude));
        if (p.altitude_known) x += format("<ele>%.1f</ele>", tenths(f.altitude));
        x += format("<time>%s</time>", iso_utc(p.utc * 1000, false).c_str());
        if (p.altitude_known) x += format("<geoidheight>%.1f</geoidheight>", tenths(f.geoid));
        x += format("<sat>%u</sat><hdop>%.1f</hdop>", unsigned{f.satellites}, f.hdop / 10.0);
        x += format("<extensions><gpxtpx:TrackPointExtension><gpxtpx:speed>%.2f</gpxtpx:speed>"
                    "<gpxtpx:course>%.2f</gpxtpx:course></gpxtpx:TrackPointExtension></extensions></trkpt>\n",
                    speed_mps(f.speed), course_degrees(f.course));
    }
    return x + "    </trkseg>\n  </trk>\n</gpx>\n";
}

std::string kml_text(const Scan& scan, const std::string& name)
{
    const auto points = valid_points(scan);
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
                    "  <Document>\n    <name>" + xml_escaped(name) + "</name>\n    <Placemark>\n      <name>" +
                    xml_escaped(name) + "</name>\n      <gx:Track>\n        <altitudeMode>absolute</altitudeMode>\n";
    for (const auto& p : points) x += "        <when>" + iso_utc(p.utc * 1000, false) + "</when>\n";
    for (const auto& p : points)
        x += format("        <gx:coord>%.6f %.6f %.1f</gx:coord>\n", decimal_degrees(p.fix->longitude),
                    decimal_degrees(p.fix->latitude), tenths(p.fix->altitude));
    return x + "      </gx:Track>\n    </Placemark>\n  </Document>\n</kml>\n";
}

Outcome write_gpx(const Scan& scan, const std::string& name, const std::filesystem::path& out)
{
    return write_track(scan, out, gpx_text(scan, name));
}

Outcome write_kml(const Scan& scan, const std::string& name, const std::filesystem::path& out)
{
    return write_track(scan, out, kml_text(scan, name));
}

}  // namespace qrexport
