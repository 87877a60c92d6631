// Any bytes scanned as a recording for export: the records it keeps end within the file, at
// the cut when there is one, and their times span no more than a recording can, so that no
// output's size follows from a time field alone.
#include <algorithm>

#include "export/scan.h"
#include "fuzz_input.h"
#include "qrformat/frame_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto in = fuzz::stream(data, size);
    const auto scan = qrexport::scan_recording(in, size);
    fuzz::require(scan.records_end <= size, "the records end within the file");
    if (scan.cut) fuzz::require(scan.cut->offset == scan.records_end, "the records end at the cut");
    fuzz::require(scan.picture_ms.size() == scan.pictures, "one time per picture");
    std::vector<int64_t> times = scan.picture_ms;
    times.insert(times.end(), scan.audio_ms.begin(), scan.audio_ms.end());
    for (const auto& g : scan.gps) times.push_back(g.record_ms);
    if (!times.empty()) {
        const auto [lo, hi] = std::minmax_element(times.begin(), times.end());
        fuzz::require(*hi - *lo <= qrf::kMaxFileSpanMs + qrf::kMaxTimeBackMs, "the times span ten minutes at most");
    }
    qrexport::headers_before_picture(data, size);
    return 0;
}
