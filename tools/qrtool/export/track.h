// The drive as maps show it: the recording's valid fixes as GPX 1.1 and as a KML track.
#pragma once

#include <filesystem>
#include <string>

#include "export/outcome.h"
#include "export/scan.h"

namespace qrexport {

// One track point per valid fix with a position on the globe, in time order, with UTC time,
// elevation and geoid height (left out where the altitude was not yet known), satellites,
// HDOP, and speed (m/s) and course (degrees) in the widely read track point extension.
std::string gpx_text(const Scan& scan, const std::string& name);
// A gx:Track with a <when> for every valid fix.
std::string kml_text(const Scan& scan, const std::string& name);

Outcome write_gpx(const Scan& scan, const std::string& name, const std::filesystem::path& out);
Outcome write_kml(const Scan& scan, const std::string& name, const std::filesystem::path& out);

}  // namespace qrexport
