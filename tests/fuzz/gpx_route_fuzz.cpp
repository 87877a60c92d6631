// Any bytes as a GPX route for the virtual unit's GPS receiver: a track, or one reason.
#include <stdexcept>

#include "fuzz_input.h"
#include "world/gpx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const auto track = sim::parse_gpx(std::string_view(reinterpret_cast<const char*>(data), size));
        fuzz::require(!track.points.empty(), "a track has points");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
