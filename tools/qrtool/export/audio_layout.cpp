#include "export/audio_layout.h"

#include <algorithm>
#include <limits>

namespace qrexport {

namespace {

// A block that could have started this much later than the end of the run before it opens a
// new run: more than the polling jitter, less than the shortest pause of sound recording.
constexpr int64_t kGapSamples = 2 * kBlockSamples;

}  // namespace

std::vector<int64_t> place_audio_blocks(std::span<const int64_t> block_ms, int64_t origin_ms)
{
    const std::size_t n = block_ms.size();
    std::vector<int64_t> ends(n);
    for (std::size_t i = 0; i < n; ++i) ends[i] = (block_ms[i] - origin_ms) * kSampleRate / 1000;

    std::vector<int64_t> starts(n);
    int64_t previous_end = std::numeric_limits<int64_t>::min();
    std::size_t first = 0;
    while (first < n) {
        int64_t run_start = ends[first] - kBlockSamples;
        std::size_t next = first + 1;
        for (; next < n; ++next) {
            const auto in_run = static_cast<int64_t>(next - first);
            if (ends[next] - kBlockSamples - (run_start + in_run * kBlockSamples) > kGapSamples) break;
            run_start = std::min(run_start, ends[next] - (in_run + 1) * kBlockSamples);
        }
        run_start = std::max(run_start, previous_end);
        for (std::size_t i = first; i < next; ++i) starts[i] = run_start + static_cast<int64_t>(i - first) * kBlockSamples;
        previous_end = run_start + static_cast<int64_t>(next - first) * kBlockSamples;
        first = next;
    }
    return starts;
}

}  // namespace qrexport
