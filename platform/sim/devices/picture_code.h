// The camera's test picture: raw 4:2:2 interleaved (U Y0 V Y1) pictures with a moving pattern
// and, in the top 16 rows, a block code of the picture's capture time, so that a picture can
// be identified again after it has been encoded and decoded.
//
// The code is a row of 16x16 blocks: a white start block, 32 blocks for the capture time in
// milliseconds (most significant bit first, white for 1), and a black stop block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace sim {

inline constexpr int kCodeBlock = 16;
inline constexpr int kCodeBits = 32;
inline constexpr int kCodeWidth = (kCodeBits + 2) * kCodeBlock;

// Renders picture `number` taken at `capture_ms` into `out` (width x height x 2 bytes).
void render_test_picture(std::span<uint8_t> out, int width, int height, int64_t number, uint32_t capture_ms);

// The capture time a picture carries, or nothing when its top rows hold no valid code.
std::optional<uint32_t> decode_capture_time(std::span<const uint8_t> uyvy, int width, int height);

}  // namespace sim
