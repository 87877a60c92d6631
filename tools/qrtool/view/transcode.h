// A recording's video in a form browsers play: H.264 (libx264) in MP4 with the AAC sound.
//
// The recording is first remuxed as `export --mp4` writes it (same cut, same picture times,
// same sound placement), then its MPEG-4 pictures are decoded and encoded again as H.264
// with the same presentation times, one output picture per recorded picture, and the sound
// is copied as it is. The remuxed file is a temporary one beside the output.
#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <vector>

#include "export/outcome.h"
#include "export/scan.h"

namespace qrview {

struct BrowserVideo {
    qrexport::Outcome outcome = qrexport::Outcome::written();
    std::vector<double> picture_s;  // each picture's time in the video, seconds, in order
    double duration_s = 0;          // the video track's length, its last picture included
};

// `progress` is told the video time reached, in seconds.
BrowserVideo write_browser_video(const qrexport::Scan& scan, std::istream& in, const std::filesystem::path& out,
                                 const std::function<void(double)>& progress);

}  // namespace qrview
