// The camera's test picture: raw 4:2:2 interleaved (U Y0 V Y1) pictures with a moving pattern
// and, in the top 16 rows, a block code of the picture's capture time, so that a picture can
// be identified again after it has been encoded and decoded.
//
// Below the code the picture is a window onto a tall strip of pattern rows, a few rows further
// down the strip at each picture: the scene moves vertically, and repeats after a period of
// rows.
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

// The code rows alone: the top kCodeBlock rows of `out` (width x kCodeBlock x 2 bytes).
void render_code_rows(std::span<uint8_t> out, int width, uint32_t capture_ms);

// The pattern strip of pictures of one size: every row below the code of any picture.
struct PatternStrip {
    int width = 0;
    int height = 0;
    // Rows the window moves from one picture to the next; whole 4 KiB units of bytes where the
    // width allows it.
    int step_rows = 0;
    // Rows after which the pattern repeats: picture n's window starts at row
    // (n * step_rows) mod period_rows.
    int period_rows = 0;

    static PatternStrip of(int width, int height);
    size_t line_bytes() const { return static_cast<size_t>(width) * 2; }
    // The row of the strip that is the first row below the code of picture `number`.
    int window_row(int64_t number) const;
    // One row of the strip (line_bytes() bytes).
    void render_row(int row, std::span<uint8_t> out) const;
    // Rows from `first` on, as many as `out` holds whole lines: the same bytes as render_row,
    // in wide vector stores, for the camera's 30 pictures a second.
    void render_rows(int first, std::span<uint8_t> out) const;

private:
    uint8_t luma(int row) const;
    static uint8_t chroma(int x);
};

// The capture time a picture carries, or nothing when its top rows hold no valid code.
std::optional<uint32_t> decode_capture_time(std::span<const uint8_t> uyvy, int width, int height);

}  // namespace sim
