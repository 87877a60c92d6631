// The camera: 30 pictures per sim second, written into the memory window's four capture
// slots (picture n into slot (n - 1) mod 4). Only the newest picture is rendered, when the
// firmware reads the picture counter.
//
// Like a camera writing by DMA, it costs the host next to nothing per picture: the moving
// part of every picture comes from one pattern strip per picture size, whose pages are mapped
// into the slot; only the code rows are written. A size whose rows do not fall on whole pages
// gets its pictures copied from the strip instead.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "devices/memory_window.h"
#include "devices/picture_code.h"

namespace sim {

class Camera {
public:
    Camera(MemoryWindow& window, std::function<int64_t()> now_us);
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
    // The strip of the current size, in a memory file: its pages go into the slots.
    class StripFile {
    public:
        explicit StripFile(const PatternStrip& strip);
        ~StripFile();
        StripFile(const StripFile&) = delete;
        StripFile& operator=(const StripFile&) = delete;
        const PatternStrip& strip() const { return strip_; }
        int fd() const { return fd_; }
        // The strip's bytes, for copies where pages cannot be mapped.
        std::span<const uint8_t> bytes() const { return {view_, size_}; }

    private:
        PatternStrip strip_;
        size_t size_ = 0;
        int fd_ = -1;
        const uint8_t* view_ = nullptr;
    };

    void render(std::span<uint8_t> slot, size_t slot_offset, int64_t number);

    MemoryWindow& window_;
    std::function<int64_t()> now_us_;
    mutable std::mutex mutex_;
    int width_ = 1280;
    int height_ = 960;
    int64_t rendered_ = 0;
    std::optional<StripFile> strip_;
};

}  // namespace sim
