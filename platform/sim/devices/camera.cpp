/*
 * Turns sim time into a picture number and draws that picture into the memory window when the
 * count is asked for. Numbers that no caller asks about are skipped, so a slow reader sees the
 * count jump. One lock covers the size, the last number drawn and the drawing itself, so a size
 * change falls between two pictures.
 */
#include "devices/camera.h"

#include <algorithm>
#include <optional>

#include "plat/board.h"

namespace sim {

Camera::Camera(MemoryWindow& window, std::function<int64_t()> now_us, CpuMeter* meter)
    : window_(window), now_us_(std::move(now_us)), meter_(meter)
{
}

Camera::~Camera() = default;

void Camera::set_size(int width, int height)
{
    std::lock_guard lock(mutex_);
    width_ = width;
    height_ = height;
}

int Camera::width() const
{
    std::lock_guard lock(mutex_);
    return width_;
}

int Camera::height() const
{
    std::lock_guard lock(mutex_);
    return height_;
}

int64_t Camera::capture_time_us(int64_t number) { return number * 1000000 / board::kFramesPerSecond; }

void Camera::render(std::span<uint8_t> slot, int64_t number)
{
    const auto capture_ms = static_cast<uint32_t>(capture_time_us(number) / 1000);
    if (width_ < kCodeWidth || height_ < kCodeBlock) return;
    const auto strip = PatternStrip::of(width_, height_);
    const size_t code = strip.line_bytes() * kCodeBlock;
    strip.render_rows(strip.window_row(number), slot.subspan(code));
    render_code_rows(slot.first(code), width_, capture_ms);
}

int32_t Camera::picture_counter()
{
    const int64_t n = now_us_() * board::kFramesPerSecond / 1000000;
    std::lock_guard lock(mutex_);
    if (n > rendered_ && n > 0) {
        std::optional<CpuMeter::Scope> metered;
        if (meter_) metered.emplace(*meter_, Model::Camera);
        // Set before the area is checked: a picture that does not fit is given up, not tried again
        // at the next read of the same number.
        rendered_ = n;
        const size_t offset = board::kCaptureOffset + board::capture_slot_offset(n);
        const size_t bytes = static_cast<size_t>(width_) * height_ * 2;
        // The cap makes a picture larger than its slot fail the size test below, so it cannot run
        // into the next slot.
        auto area = window_.area(offset, std::min<size_t>(bytes, board::kCaptureSlotSize));
        if (area.size() == bytes) render(area, n);
    }
    return static_cast<int32_t>(n);
}

}  // namespace sim
