// The LCD: on or off, what it shows (the live camera picture, the bitmap area, a decoded
// playback picture, or nothing), and pictures of it as PNG files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "devices/camera.h"
#include "devices/memory_window.h"
#include "unit/event_log.h"

namespace sim {

inline constexpr int kLcdWidth = 320;
inline constexpr int kLcdHeight = 240;

// An RGB picture of the LCD, 3 bytes a pixel, top line first.
struct LcdImage {
    int width = kLcdWidth;
    int height = kLcdHeight;
    std::vector<uint8_t> rgb = std::vector<uint8_t>(static_cast<size_t>(kLcdWidth) * kLcdHeight * 3);
};

// A PNG file of an RGB picture (stored deflate blocks: no compression library needed).
std::vector<uint8_t> encode_png(const LcdImage& image);

// A 4:2:2 interleaved picture (U Y0 V Y1, the camera's order) scaled to the LCD by sampling.
LcdImage scale_uyvy(std::span<const uint8_t> uyvy, int width, int height);

class Display {
public:
    Display(EventLog& log, MemoryWindow& window, Camera& camera);
    void set(bool lcd, std::string_view source);
    bool lcd() const;
    std::string_view source() const;
    // Command 83: the decoded picture in the display memory goes to the LCD; logged with the
    // capture time the camera's code in it carries.
    void show_decoded();
    // What the LCD shows now.
    LcdImage snapshot();
    void write_png(const std::filesystem::path& file);

private:
    void log_state(std::vector<Field> extra);

    EventLog& log_;
    MemoryWindow& window_;
    Camera& camera_;
    mutable std::mutex mutex_;
    bool lcd_ = false;
    std::string_view source_ = "none";
    // The playback picture as last shown (the firmware goes on decoding into the memory); none
    // until playback shows one, so that a drive without playback holds no picture of the LCD.
    std::optional<LcdImage> shown_;
};

}  // namespace sim
