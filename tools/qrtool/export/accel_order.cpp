/*
 * Finds where a record's sample ring starts by trying all 40 positions and keeping the one whose
 * replayed baselines differ least from the stored ones, summed over the three axes.
 */
#include "export/accel_order.h"

#include <cstdint>
#include <limits>

namespace qrexport {

namespace {

int64_t replay_error(const GDATA& g, int oldest)
{
    int64_t error = 0;
    for (int axis = 0; axis < 3; ++axis) {
        // 64 bits: a damaged record's samples may be anything, and two of them overflow 32.
        int64_t baseline = g.data[axis][oldest];
        // The baseline before the oldest sample is unknown, so that sample stands in for it; 39
        // halvings leave it almost no weight.
        for (int j = 1; j < kAccelSamples; ++j) baseline = (baseline + g.data[axis][(oldest + j) % kAccelSamples]) / 2;
        const int64_t d = baseline - g.sum[axis];
        error += d < 0 ? -d : d;
    }
    return error;
}

}  // namespace

int oldest_sample_index(const GDATA& g)
{
    int best = 0;
    int64_t best_error = std::numeric_limits<int64_t>::max();
    for (int oldest = 0; oldest < kAccelSamples; ++oldest) {
        const int64_t e = replay_error(g, oldest);
        // Strictly less, so a tie keeps the lowest index.
        if (e < best_error) {
            best = oldest;
            best_error = e;
        }
    }
    return best;
}

}  // namespace qrexport
