// The recording as an MP4 file that any player opens: the stored MPEG-4 pictures remuxed
// without re-encoding, each at its recorded time, and the sound as an AAC track.
//
// The stream headers in front of the first key picture become the track's decoder
// configuration; the pictures keep them too, and keep the bytes by which the recorder rounds
// a payload up to four (decoders ignore what follows a picture). A picture's time is its
// record's time counted from the first key picture, so pictures the recorder skipped leave
// their real gap. The MP4 muxer takes no 16-bit PCM, hence AAC; the sound blocks are placed
// by audio_layout.h, with silence where sound recording paused. The index is at the front.
#pragma once

#include <filesystem>
#include <istream>

#include "export/outcome.h"
#include "export/scan.h"

namespace qrexport {

Outcome write_mp4(const Scan& scan, std::istream& in, const std::filesystem::path& out);

}  // namespace qrexport
