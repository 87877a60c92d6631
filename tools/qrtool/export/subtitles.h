// SRT subtitles for the exported video: for every second that shows a picture, the speed (km/h,
// or mph when the unit was set to miles) and the position of the last fix recorded by the end
// of that second.
#pragma once

#include <filesystem>
#include <string>

#include "export/outcome.h"
#include "export/scan.h"

namespace qrexport {

std::string srt_text(const Scan& scan);
Outcome write_srt(const Scan& scan, const std::filesystem::path& out);

// The video's length in milliseconds: from the first picture to the end of the last, which
// lasts as long as the interval before it.
int64_t video_length_ms(const Scan& scan);

}  // namespace qrexport
