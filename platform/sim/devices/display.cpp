/*
 * Holds the panel's state and builds an RGB image of it on request. The live and bitmap sources
 * are read from the memory window at the moment of the snapshot, while a playback picture is
 * converted and kept when it is shown. State changes are logged under the lock; calls to the
 * camera, which has a lock of its own, are made without holding this one.
 */
#include "devices/display.h"

#include <algorithm>
#include <fstream>

#include "plat/board.h"
#include "devices/picture_code.h"

namespace sim {
namespace {

constexpr size_t kBitmapBytes = static_cast<size_t>(kLcdWidth) * kLcdHeight * 4;

// Adding 0.5 makes the cast round to nearest: 99.6 becomes 100. The clamp comes before the cast
// because a double outside the byte's range has no defined conversion.
uint8_t clamp_byte(double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); }

// The bitmap area: 320 x 240 pixels of blue, green, red and a zero byte, top line first.
LcdImage bitmap_image(std::span<const uint8_t> area)
{
    LcdImage image;
    if (area.size() < kBitmapBytes) return image;
    for (size_t p = 0; p < image.rgb.size() / 3; ++p) {
        image.rgb[p * 3] = area[p * 4 + 2];
        image.rgb[p * 3 + 1] = area[p * 4 + 1];
        image.rgb[p * 3 + 2] = area[p * 4];
    }
    return image;
}

}  // namespace

LcdImage scale_uyvy(std::span<const uint8_t> uyvy, int width, int height)
{
    LcdImage image;
    if (width <= 0 || height <= 0 || uyvy.size() < static_cast<size_t>(width) * height * 2) return image;
    for (int y = 0; y < image.height; ++y) {
        const int sy = y * height / image.height;
        for (int x = 0; x < image.width; ++x) {
            const int sx = x * width / image.width;
            // Two pixels share four bytes, and clearing the low bit of sx finds their start. For
            // sx = 5 in row 0 that is byte 8: U at 8, V at 10, and the odd pixel's luma at 11.
            const size_t pair = (static_cast<size_t>(sy) * width + (sx & ~1)) * 2;
            const double luma = uyvy[pair + ((sx & 1) != 0 ? 3 : 1)];
            const double u = uyvy[pair] - 128.0;
            const double v = uyvy[pair + 2] - 128.0;
            uint8_t* out = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
            // U and V are centred on 128, so a grey pixel has u = v = 0 and its three channels
            // equal the luma.
            out[0] = clamp_byte(luma + 1.402 * v);
            out[1] = clamp_byte(luma - 0.344 * u - 0.714 * v);
            out[2] = clamp_byte(luma + 1.772 * u);
        }
    }
    return image;
}

Display::Display(EventLog& log, MemoryWindow& window, Camera& camera) : log_(log), window_(window), camera_(camera) {}

void Display::log_state(std::vector<Field> extra)
{
    std::vector<Field> fields{boolean("lcd", lcd_), str("source", source_)};
    for (auto& f : extra) fields.push_back(std::move(f));
    log_.log("display", fields);
}

void Display::set(bool lcd, std::string_view source)
{
    std::lock_guard lock(mutex_);
    if (lcd == lcd_ && source == source_) return;
    lcd_ = lcd;
    // A view, not a copy: the text passed in must outlive its use here, as string literals do.
    source_ = source;
    log_state({});
}

bool Display::lcd() const
{
    std::lock_guard lock(mutex_);
    return lcd_;
}

std::string_view Display::source() const
{
    std::lock_guard lock(mutex_);
    return source_;
}

void Display::show_decoded()
{
    const int width = camera_.width();
    const int height = camera_.height();
    // The decoded picture is taken to have the camera's current size.
    const auto picture = window_.area(board::kCaptureOffset + board::kDecodeOffset, static_cast<size_t>(width) * height * 2);
    const auto shown = decode_capture_time(picture, width, height);
    std::lock_guard lock(mutex_);
    source_ = "playback";
    shown_ = scale_uyvy(picture, width, height);
    // A picture without the camera's code (a blank screen, a damaged decode) is logged
    // without a capture time.
    log_state(shown ? std::vector<Field>{num("shown", *shown)} : std::vector<Field>{});
}

LcdImage Display::snapshot()
{
    std::unique_lock lock(mutex_);
    if (!lcd_ || source_ == "none") return {};
    // Black if playback was selected before a decoded picture was shown.
    if (source_ == "playback") return shown_.value_or(LcdImage{});
    if (source_ == "bitmap") return bitmap_image(window_.area(board::kBitmapOffset, kBitmapBytes));
    // Released because picture_counter() takes the camera's lock and may draw a whole picture.
    lock.unlock();
    // The live picture: the newest the camera has taken.
    const int32_t n = camera_.picture_counter();
    if (n <= 0) return {};
    const int width = camera_.width();
    const int height = camera_.height();
    return scale_uyvy(window_.area(board::kCaptureOffset + board::capture_slot_offset(n), static_cast<size_t>(width) * height * 2),
                      width, height);
}

void Display::write_png(const std::filesystem::path& file)
{
    const auto png = encode_png(snapshot());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

}  // namespace sim
