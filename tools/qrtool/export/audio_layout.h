// Where each recorded sound block belongs on the video's timeline.
//
// A block's record carries the time the capture task read it, which is when its last sample
// had arrived, give or take the task's polling. After a boot the audio device hands over
// blocks it buffered before recording began, all stamped within a few milliseconds; and
// while sound recording is off there are no blocks at all. So blocks are laid end to end in
// runs; a run starts as early as every block of it allows (no block may end after its own
// time), and a new run starts after a gap, with silence between the runs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qrexport {

inline constexpr int kSampleRate = 44100;
inline constexpr int64_t kBlockSamples = 4096;  // an 8192-byte block of 16-bit mono samples

// The first sample of each block, counted from `origin_ms` (negative: before it), from the
// blocks' record times in file order. Blocks never overlap and keep their order.
std::vector<int64_t> place_audio_blocks(std::span<const int64_t> block_ms, int64_t origin_ms);

}  // namespace qrexport
