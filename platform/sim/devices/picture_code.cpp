#include "devices/picture_code.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sim {
namespace {

constexpr uint8_t kWhite = 235;
constexpr uint8_t kBlack = 16;
constexpr uint8_t kNeutral = 128;
constexpr int kPeriod = 256;  // rows after which the moving pattern repeats
constexpr int kBand = 64;     // columns of one colour band
// The unit a step of rows spans whole multiples of where it can (16 rows at 640 x 480, 8 at
// 1280 x 960): the motion every drive and benchmark so far was measured with, whatever the host.
constexpr size_t kStepUnit = 4096;
constexpr int kMaxStep = 32;

// Mean luma of the inner 8x8 of a block: away from the edges that compression blurs.
int block_luma(std::span<const uint8_t> in, int width, int block)
{
    int sum = 0;
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x)
            sum += in[(static_cast<size_t>(y) * width + static_cast<size_t>(block) * kCodeBlock + x) * 2 + 1];
    return sum / 64;
}

}  // namespace

void render_code_rows(std::span<uint8_t> out, int width, uint32_t capture_ms)
{
    const size_t line = static_cast<size_t>(width) * 2;
    if (width < kCodeWidth || out.size() < line * kCodeBlock) return;
    // The code's rows are all alike: the first one is drawn, the others are copies of it.
    const auto luma_of = [capture_ms](int block) {
        if (block == 0) return kWhite;
        if (block > kCodeBits) return kBlack;
        return ((capture_ms >> (kCodeBits - block)) & 1) ? kWhite : kBlack;
    };
    const std::span<uint8_t> first = out.first(line);
    for (int x = 0; x < width; ++x) {
        first[static_cast<size_t>(x) * 2] = kNeutral;
        first[static_cast<size_t>(x) * 2 + 1] = luma_of(x / kCodeBlock);
    }
    for (int y = 1; y < kCodeBlock; ++y) std::memcpy(out.data() + line * static_cast<size_t>(y), first.data(), line);
}

PatternStrip PatternStrip::of(int width, int height)
{
    PatternStrip strip{width, height, 8, kPeriod};
    // The fewest rows, from 8 on, whose bytes are whole units; 8 where that takes too many.
    const size_t line = strip.line_bytes();
    for (int step = 8; step <= kMaxStep; step *= 2) {
        if (line > 0 && (line * static_cast<size_t>(step)) % kStepUnit == 0) {
            strip.step_rows = step;
            break;
        }
    }
    return strip;
}

int PatternStrip::window_row(int64_t number) const { return static_cast<int>((number * step_rows) % period_rows); }

// A bright bar on a gradient, down the picture: edges an encoder has to follow as they move.
uint8_t PatternStrip::luma(int row) const
{
    const int phase = row % period_rows;
    return static_cast<uint8_t>(phase < 32 ? 220 : 40 + phase * 150 / period_rows);
}

// Each band of columns has a colour of its own: the chroma byte before pixel x's luma.
uint8_t PatternStrip::chroma(int x)
{
    const int band = x / kBand;
    return static_cast<uint8_t>(x % 2 == 0 ? 64 + (band * 37) % 128 : 192 - (band * 53) % 128);
}

void PatternStrip::render_row(int row, std::span<uint8_t> out) const
{
    for (int x = 0; x < width && static_cast<size_t>(x) * 2 + 1 < out.size(); ++x) {
        out[static_cast<size_t>(x) * 2] = chroma(x);
        out[static_cast<size_t>(x) * 2 + 1] = luma(row);
    }
}

// A slot the camera draws into was last written four pictures before and has left the caches,
// so the drawing waits on memory; wider stores still take a tenth off it. On x86-64 the program
// takes, as it loads, the widest the host has.
#if defined(__x86_64__)
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]]
#endif
void PatternStrip::render_rows(int first, std::span<uint8_t> out) const
{
    // Every row is the same chroma under a luma of its own: the chroma row once, then each row
    // is that row with its luma laid into every other byte, 64 bytes at a time (the compiler's
    // own vector type: as few stores as the target's vectors allow, on any target).
    using Bytes64 [[gnu::vector_size(64)]] = uint8_t;
    const size_t line = line_bytes();
    std::vector<uint8_t> chroma_row(line);
    for (int x = 0; x < width; ++x) chroma_row[static_cast<size_t>(x) * 2] = chroma(x);
    const size_t chunks = line / sizeof(Bytes64);
    for (size_t r = 0; r < out.size() / line; ++r) {
        const uint8_t y = luma(first + static_cast<int>(r));
        Bytes64 luma_chunk{};
        for (size_t k = 1; k < sizeof(Bytes64); k += 2) luma_chunk[k] = y;
        uint8_t* to = out.data() + r * line;
        for (size_t c = 0; c < chunks; ++c) {
            Bytes64 chunk;
            std::memcpy(&chunk, chroma_row.data() + c * sizeof(Bytes64), sizeof(Bytes64));
            chunk |= luma_chunk;
            std::memcpy(to + c * sizeof(Bytes64), &chunk, sizeof(Bytes64));
        }
        for (size_t k = chunks * sizeof(Bytes64); k < line; k += 2) {
            to[k] = chroma_row[k];
            to[k + 1] = y;
        }
    }
}

void render_test_picture(std::span<uint8_t> out, int width, int height, int64_t number, uint32_t capture_ms)
{
    const size_t line = static_cast<size_t>(width) * 2;
    if (width < kCodeWidth || height < kCodeBlock || out.size() < line * height) return;
    const auto strip = PatternStrip::of(width, height);
    const int start = strip.window_row(number);
    for (int y = kCodeBlock; y < height; ++y)
        strip.render_row(start + y - kCodeBlock, out.subspan(line * static_cast<size_t>(y), line));
    render_code_rows(out, width, capture_ms);
}

std::optional<uint32_t> decode_capture_time(std::span<const uint8_t> uyvy, int width, int height)
{
    if (width < kCodeWidth || height < kCodeBlock || uyvy.size() < static_cast<size_t>(width) * kCodeBlock * 2)
        return std::nullopt;
    constexpr int kThreshold = (kWhite + kBlack) / 2;
    if (block_luma(uyvy, width, 0) < kThreshold || block_luma(uyvy, width, kCodeBits + 1) >= kThreshold)
        return std::nullopt;
    uint32_t ms = 0;
    for (int bit = 0; bit < kCodeBits; ++bit) ms = (ms << 1) | (block_luma(uyvy, width, 1 + bit) >= kThreshold ? 1U : 0U);
    return ms;
}

}  // namespace sim
