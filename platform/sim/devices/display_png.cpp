// PNG files of the LCD: RGB, 8 bits a sample, the picture data in stored (uncompressed)
// deflate blocks, with the CRC-32 and Adler-32 the format asks for.
#include <array>
#include <string_view>

#include "devices/display.h"

namespace sim {
namespace {

// The length field of a stored block has 16 bits.
constexpr size_t kStoredBlockMax = 65535;

// Entry n is the effect of shifting byte n through the CRC, low bit first, which is why the
// polynomial appears in its reflected form.
std::array<uint32_t, 256> crc_table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

uint32_t crc32(std::span<const uint8_t> bytes)
{
    static const auto table = crc_table();
    uint32_t c = 0xFFFFFFFFU;
    for (const uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFU;
}

uint32_t adler32(std::span<const uint8_t> bytes)
{
    constexpr uint32_t kMod = 65521;
    uint32_t a = 1, b = 0;
    // Reducing at each byte keeps both sums below 65521, so they cannot overflow and b fits the
    // upper half of the result. Empty input gives 1.
    for (const uint8_t byte : bytes) {
        a = (a + byte) % kMod;
        b = (b + a) % kMod;
    }
    return (b << 16) | a;
}

void put_be32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The length counts the data alone, but the CRC covers type and data, so `start` is taken after
// the length is written. `data` must not point into `out`, whose storage may move as it grows.
void chunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data)
{
    put_be32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, crc32(std::span(out).subspan(start)));
}

// A zlib stream of stored blocks.
std::vector<uint8_t> zlib_stored(std::span<const uint8_t> raw)
{
    std::vector<uint8_t> z{0x78, 0x01};
    size_t at = 0;
    // The body runs at least once, so empty input still yields the final block a deflate stream
    // needs.
    do {
        const size_t n = std::min(kStoredBlockMax, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        // The length and its complement go low byte first, unlike PNG's own big-endian numbers:
        // 65535 is written as FF FF 00 00.
        z.push_back(static_cast<uint8_t>(n & 0xFF));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n & 0xFF));
        z.push_back(static_cast<uint8_t>((~n >> 8) & 0xFF));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    put_be32(z, adler32(raw));
    return z;
}

}  // namespace

std::vector<uint8_t> encode_png(const LcdImage& image)
{
    // Each line starts with filter type 0 (none).
    const size_t line = static_cast<size_t>(image.width) * 3;
    // At 320 x 240 this holds 961 * 240 = 230640 bytes, which become three full stored blocks and
    // a last one of 34035.
    std::vector<uint8_t> raw;
    raw.reserve((line + 1) * static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        const auto* row = image.rgb.data() + static_cast<size_t>(y) * line;
        raw.insert(raw.end(), row, row + line);
    }
    std::vector<uint8_t> header;
    put_be32(header, static_cast<uint32_t>(image.width));
    put_be32(header, static_cast<uint32_t>(image.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter choice, no interlace

    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlib_stored(raw));
    chunk(png, "IEND", {});
    return png;
}

}  // namespace sim
