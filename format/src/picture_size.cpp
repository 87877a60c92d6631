/*
 * Finds the picture size in an MPEG-4 video payload. It searches the front of the payload for the
 * start code of a video object layer, then reads that header bit by bit up to the width and
 * height. Optional fields in between shift everything behind them, so each has to be skipped by
 * its exact length; a header that ends early or breaks a rule gives no size.
 */
#include "qrformat/picture_size.h"

#include <cstddef>
#include <cstdint>

namespace qrf {

namespace {

// Headers sit in front of the picture: the layer header is looked for only this far.
constexpr std::size_t kSearchLimit = 256;

class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // The next `n` bits (at most 32), most significant first; nothing past the end.
    std::optional<uint32_t> bits(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            // A read that fails leaves the position at the end, so every later read of at least
            // one bit fails too.
            if (pos_ >= bytes_.size() * 8) return std::nullopt;
            const uint8_t byte = bytes_[pos_ / 8];
            v = (v << 1) | ((byte >> (7 - pos_ % 8)) & 1U);
            ++pos_;
        }
        return v;
    }
    bool skip(int n) { return bits(n).has_value(); }

private:
    std::span<const uint8_t> bytes_;
    std::size_t pos_ = 0;
};

constexpr uint32_t kExtendedPar = 0xF;
constexpr uint32_t kShapeRectangular = 0;
constexpr uint32_t kShapeGrayscale = 3;

// Bits of fixed_vop_time_increment: enough for resolution - 1, at least one.
int increment_bits(uint32_t resolution)
{
    int n = 1;
    while (resolution > 1 && (1U << n) < resolution) ++n;
    return n;
}

std::optional<VideoSize> parse_layer(BitReader& in)
{
    if (!in.skip(1 + 8)) return std::nullopt;  // random_accessible_vol, video_object_type_indication
    const auto has_id = in.bits(1);
    if (!has_id) return std::nullopt;
    // Version 1 holds when the header names none; it decides below whether a grayscale shape has
    // an extra field.
    uint32_t verid = 1;
    if (*has_id != 0) {
        const auto v = in.bits(4);
        if (!v || !in.skip(3)) return std::nullopt;
        verid = *v;
    }
    const auto aspect = in.bits(4);
    // The extended aspect ratio brings its own width and height, 8 bits each.
    if (!aspect || (*aspect == kExtendedPar && !in.skip(16))) return std::nullopt;
    const auto control = in.bits(1);
    if (!control) return std::nullopt;
    if (*control != 0) {
        if (!in.skip(3)) return std::nullopt;  // chroma_format, low_delay
        const auto vbv = in.bits(1);
        // The buffer parameters are 79 bits, the single ones being marker bits.
        if (!vbv || (*vbv != 0 && !in.skip(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1))) return std::nullopt;
    }
    const auto shape = in.bits(2);
    if (!shape) return std::nullopt;
    if (*shape == kShapeGrayscale && verid != 1 && !in.skip(4)) return std::nullopt;
    if (!in.skip(1)) return std::nullopt;
    const auto resolution = in.bits(16);
    if (!resolution || *resolution == 0 || !in.skip(1)) return std::nullopt;
    const auto fixed_rate = in.bits(1);
    if (!fixed_rate || (*fixed_rate != 0 && !in.skip(increment_bits(*resolution)))) return std::nullopt;
    if (*shape != kShapeRectangular) return std::nullopt;
    const auto m1 = in.bits(1);
    const auto width = in.bits(13);
    const auto m2 = in.bits(1);
    const auto height = in.bits(13);
    const auto m3 = in.bits(1);
    // Testing m3 alone for presence is enough: had an earlier read run out of bits, this one would
    // have as well.
    if (!m3 || *m1 != 1 || *m2 != 1 || *m3 != 1 || *width == 0 || *height == 0) return std::nullopt;
    return VideoSize{static_cast<int>(*width), static_cast<int>(*height)};
}

}  // namespace

std::optional<VideoSize> picture_size(std::span<const uint8_t> payload)
{
    const std::size_t end = payload.size() < kSearchLimit ? payload.size() : kSearchLimit;
    for (std::size_t i = 0; i + 4 <= end; ++i) {
        // video_object_layer_start_code: 00 00 01 20 to 2F
        if (payload[i] == 0 && payload[i + 1] == 0 && payload[i + 2] == 1 && (payload[i + 3] & 0xF0) == 0x20) {
            BitReader in(payload.subspan(i + 4));
            // The first layer header decides; if it cannot be parsed, no later one is tried.
            return parse_layer(in);
        }
    }
    return std::nullopt;
}

}  // namespace qrf
