// The camera: 30 pictures per sim second, written into the memory window's four capture
// slots (picture n into slot (n - 1) mod 4). Only the newest picture is rendered, when the
// firmware reads the picture counter.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "devices/memory_window.h"

namespace sim {

class Camera {
public:
    Camera(MemoryWindow& window, std::function<int64_t()> now_us);
    void set_size(int width, int height);
    int width() const;
    int height() const;
    // The number of the last completed picture; renders it into its slot first.
    int32_t picture_counter();

    static int64_t capture_time_us(int64_t number);

private:
    MemoryWindow& window_;
    std::function<int64_t()> now_us_;
    mutable std::mutex mutex_;
    int width_ = 1280;
    int height_ = 960;
    int64_t rendered_ = 0;
};

}  // namespace sim
