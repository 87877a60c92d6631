// The pictures the virtual unit's camera takes at 1280 x 960, as the benchmarks of a drive's
// encoder feed them to it: one period of the moving pattern (32 pictures, each with its own time
// code) rendered once beforehand, or drawn picture by picture into the memory window's capture
// slots as the camera does in a drive.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devices/camera.h"
#include "devices/memory_window.h"

namespace qrbench {

inline constexpr int kWidth = 1280;
inline constexpr int kHeight = 960;

class CameraPictures {
public:
    enum class Source { Rendered, Slots };
    explicit CameraPictures(Source source);

    // The next picture to encode (4:2:2 interleaved, kWidth x kHeight): the rendered ones in
    // turn, or the camera's next picture, drawn into its slot.
    uint8_t* next();

private:
    std::vector<uint8_t> rendered_;
    // The camera and its window for Source::Slots, none for Source::Rendered.
    std::unique_ptr<sim::MemoryWindow> window_;
    int64_t now_us_ = 0;
    std::unique_ptr<sim::Camera> camera_;
    int64_t number_ = 0;
};

// Sets the firmware's encoder up for pictures of that size at 6 Mbit/s, as a drive at that size
// records; false when the codec layer refuses.
bool set_up_encoder();

}  // namespace qrbench
