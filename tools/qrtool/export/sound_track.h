// The sound of an export, the same sample for sample in the MP4 and the WAV: the sound blocks
// placed on the pictures' timeline by audio_layout.h, the first picture at sample 0, silence
// where sound recording paused, and nothing of what came before the first picture. A
// recording without pictures starts with its first sound block.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "export/scan.h"

namespace qrexport {

class SoundTrack {
public:
    explicit SoundTrack(const Scan& scan);
    // Blocks of the given record times in file order, placed from `origin_ms` on (a trip's
    // blocks from several recordings on one timeline).
    SoundTrack(std::span<const int64_t> block_ms, int64_t origin_ms);

    struct Piece {
        int64_t silence;                   // samples of silence in front of the block
        std::span<const uint8_t> samples;  // 16-bit little-endian samples of the block to keep
    };
    // What the track holds for the next sound block in file order (`payload` is its record's):
    // its samples from where the track has reached, whole samples only, so that an odd byte
    // at the end of a damaged block shifts nothing after it.
    Piece next(std::span<const uint8_t> payload);

    // Samples of the track so far.
    int64_t position() const { return position_; }

private:
    std::vector<int64_t> starts_;
    std::size_t block_ = 0;
    int64_t position_ = 0;
};

}  // namespace qrexport
