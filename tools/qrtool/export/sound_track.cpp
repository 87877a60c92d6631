#include "export/sound_track.h"

#include <algorithm>

#include "export/audio_layout.h"

namespace qrexport {

SoundTrack::SoundTrack(const Scan& scan)
    : starts_(place_audio_blocks(scan.audio_ms, scan.pictures > 0 ? scan.first_picture_ms : 0))
{
    if (scan.pictures == 0 && !starts_.empty()) {
        const int64_t first = starts_.front();
        for (auto& s : starts_) s -= first;
    }
}

SoundTrack::SoundTrack(std::span<const int64_t> block_ms, int64_t origin_ms)
    : starts_(place_audio_blocks(block_ms, origin_ms))
{
}

SoundTrack::Piece SoundTrack::next(std::span<const uint8_t> payload)
{
    // A block the scan did not see (there is none in a walk that stops where the scan's did)
    // goes straight after the one before.
    const int64_t start = block_ < starts_.size() ? starts_[block_] : position_;
    ++block_;
    const auto samples = static_cast<int64_t>(payload.size() / 2);
    const int64_t silence = std::max<int64_t>(0, start - position_);
    position_ += silence;
    const int64_t skip = std::clamp<int64_t>(position_ - start, 0, samples);
    position_ += samples - skip;
    return {silence, payload.subspan(static_cast<std::size_t>(2 * skip), static_cast<std::size_t>(2 * (samples - skip)))};
}

}  // namespace qrexport
