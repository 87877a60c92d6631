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

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "export/outcome.h"
#include "export/scan.h"

namespace qrexport {

Outcome write_mp4(const Scan& scan, std::istream& in, const std::filesystem::path& out);

// A video put together from records of one or more recordings (a trip, a clip, an overlaid
// export): which records go in, in the order and at the times they are to be played.
struct MontageSource {
    const Scan* scan;
    std::istream* in;
};
struct MontageRecord {
    enum class Use {
        Copy,        // the stored picture as it is
        Reencode,    // decoded and encoded again (a cut between key pictures, an overlay)
        DecodeOnly,  // decoded for the pictures after it, not shown (in front of an exact cut)
    };
    std::size_t source;
    uint64_t offset;  // of the record in its recording
    int64_t at_ms;    // on the video's timeline; pictures and sound blocks each rise
    Use use = Use::Copy;
};
struct Chapter {
    int64_t at_ms;
    std::string title;
};
struct Montage {
    std::vector<MontageSource> sources;
    std::vector<MontageRecord> pictures;  // begins with a key picture
    std::vector<MontageRecord> sounds;
    std::vector<Chapter> chapters;
    // Text written into each re-encoded picture (its index in `pictures`); none: no overlay.
    std::function<std::string(std::size_t)> overlay;
    std::filesystem::path overlay_font;
    // Called now and then with the pictures written so far.
    std::function<void(std::size_t)> progress;
};

// The first source's stream headers and picture size describe every picture.
Outcome write_montage(const Montage& m, const std::filesystem::path& out);

}  // namespace qrexport
