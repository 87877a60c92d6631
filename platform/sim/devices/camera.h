// The camera: 30 pictures per sim second, written into the memory window's four capture
// slots (picture n into slot (n - 1) mod 4). Only the newest picture is rendered, when the
// firmware reads the picture counter; the drawing goes to the camera's account of the unit's CPU
// meter.
//
// The moving part of a picture is drawn into its slot row by row from the pattern, and the code
// rows over the top: about as fast as copying it. Mapping pages of a rendered strip into the
// slot instead saves the writing (2.4 MB at 1280 x 960) but gives every picture fresh pages,
// and under some hypervisors the first touch of a fresh page costs far more than writing it:
// the encoder reading mapped pictures ran at two thirds of its rate on written ones.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "devices/memory_window.h"
#include "devices/picture_code.h"
#include "unit/cpu_meter.h"

namespace sim {

class Camera {
public:
    // `meter`, when given, takes the CPU time of drawing each picture.
    Camera(MemoryWindow& window, std::function<int64_t()> now_us, CpuMeter* meter = nullptr);
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    void set_size(int width, int height);
    int width() const;
    int height() const;
    // The number of the last completed picture; renders it into its slot first.
    int32_t picture_counter();

    static int64_t capture_time_us(int64_t number);

private:
    void render(std::span<uint8_t> slot, int64_t number);

    MemoryWindow& window_;
    std::function<int64_t()> now_us_;
    CpuMeter* meter_;
    mutable std::mutex mutex_;
    int width_ = 1280;
    int height_ = 960;
    int64_t rendered_ = 0;
};

}  // namespace sim
