// The sound of a recording as a PCM WAV file in the audio device's format (16-bit signed
// little-endian, mono, 44,100 Hz), sample for sample the MP4's sound (sound_track.h).
#pragma once

#include <filesystem>
#include <istream>

#include "export/outcome.h"
#include "export/scan.h"

namespace qrexport {

Outcome write_wav(const Scan& scan, std::istream& in, const std::filesystem::path& out);

}  // namespace qrexport
