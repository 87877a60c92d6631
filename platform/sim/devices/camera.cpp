#include "devices/camera.h"

#include "plat/board.h"
#include "devices/picture_code.h"

namespace sim {

Camera::Camera(MemoryWindow& window, std::function<int64_t()> now_us) : window_(window), now_us_(std::move(now_us)) {}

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

int32_t Camera::picture_counter()
{
    const int64_t n = now_us_() * board::kFramesPerSecond / 1000000;
    std::lock_guard lock(mutex_);
    if (n > rendered_ && n > 0) {
        rendered_ = n;
        const size_t slot = static_cast<size_t>((n - 1) % board::kCaptureSlots);
        const size_t bytes = static_cast<size_t>(width_) * height_ * 2;
        auto area = window_.area(board::kCaptureOffset + slot * board::kCaptureSlotSize,
                                 std::min<size_t>(bytes, board::kCaptureSlotSize));
        if (area.size() == bytes)
            render_test_picture(area, width_, height_, n, static_cast<uint32_t>(capture_time_us(n) / 1000));
    }
    return static_cast<int32_t>(n);
}

}  // namespace sim
