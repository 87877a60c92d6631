#include "devices/picture_code.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sim {
namespace {

constexpr uint8_t kWhite = 235;
constexpr uint8_t kBlack = 16;
constexpr uint8_t kNeutral = 128;
constexpr int kPeriod = 256;  // pixels after which the moving pattern repeats
constexpr int kBand = 64;     // rows of one colour band

// One row of the moving pattern for band `band`, kPeriod pixels longer than the picture so
// that each picture can take its row at a moving offset.
std::vector<uint8_t> band_row(int width, int band)
{
    std::vector<uint8_t> row(static_cast<size_t>(width + kPeriod) * 2);
    const auto u = static_cast<uint8_t>(64 + (band * 37) % 128);
    const auto v = static_cast<uint8_t>(192 - (band * 53) % 128);
    for (int x = 0; x < width + kPeriod; ++x) {
        const int phase = x % kPeriod;
        // A bright bar on a gradient: edges an encoder has to follow as they move.
        const int y = phase < 32 ? 220 : 40 + phase * 150 / kPeriod;
        row[static_cast<size_t>(x) * 2] = (x % 2 == 0) ? u : v;
        row[static_cast<size_t>(x) * 2 + 1] = static_cast<uint8_t>(y);
    }
    return row;
}

void fill_block(std::span<uint8_t> out, int width, int block, uint8_t luma)
{
    for (int y = 0; y < kCodeBlock; ++y) {
        uint8_t* p = out.data() + (static_cast<size_t>(y) * width + static_cast<size_t>(block) * kCodeBlock) * 2;
        for (int x = 0; x < kCodeBlock; ++x) {
            p[x * 2] = kNeutral;
            p[x * 2 + 1] = luma;
        }
    }
}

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

void render_test_picture(std::span<uint8_t> out, int width, int height, int64_t number, uint32_t capture_ms)
{
    const size_t line = static_cast<size_t>(width) * 2;
    if (width < kCodeWidth || height < kCodeBlock || out.size() < line * height) return;
    const int offset = static_cast<int>((number * 8) % kPeriod);
    std::vector<uint8_t> row;
    int row_band = -1;
    for (int y = kCodeBlock; y < height; ++y) {
        if (y / kBand != row_band) {
            row_band = y / kBand;
            row = band_row(width, row_band);
        }
        std::memcpy(out.data() + line * y, row.data() + static_cast<size_t>(offset) * 2, line);
    }
    std::memset(out.data(), kNeutral, line * kCodeBlock);
    for (int y = 0; y < kCodeBlock; ++y)
        for (int x = 0; x < width; ++x) out[line * y + static_cast<size_t>(x) * 2 + 1] = kBlack;
    fill_block(out, width, 0, kWhite);
    for (int bit = 0; bit < kCodeBits; ++bit)
        fill_block(out, width, 1 + bit, ((capture_ms >> (kCodeBits - 1 - bit)) & 1) ? kWhite : kBlack);
    fill_block(out, width, kCodeBits + 1, kBlack);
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
