// Any bytes exported as a GPX track, in memory: a bounded text for the GPS records present.
#include "export/track.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto in = fuzz::stream(data, size);
    const auto scan = qrexport::scan_recording(in, size);
    const std::string text = qrexport::gpx_text(scan, "drive");
    fuzz::require(text.size() <= 1024 + 1024 * scan.gps.size(), "a bounded text per GPS record");
    return 0;
}
