// Recovering the order of the acceleration ring from the baselines stored beside it.
#include <gtest/gtest.h>

#include <cstdint>

#include "export/accel_order.h"

namespace {

using qrexport::kAccelSamples;
using qrexport::oldest_sample_index;

// The sensor task's bookkeeping: the ring, its write position and the halving baselines, the
// first sample after a start setting the baselines.
struct History {
    GDATA g{};
    int next = 0;
    bool first = true;

    void add(int32_t x, int32_t y, int32_t z)
    {
        const int32_t v[3] = {x, y, z};
        for (int k = 0; k < 3; ++k) {
            g.data[k][next] = v[k];
            g.sum[k] = first ? v[k] : (g.sum[k] + v[k]) / 2;
        }
        first = false;
        next = (next + 1) % kAccelSamples;
    }
};

int32_t noise(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int32_t>(seed >> 22) * 8 - 4096;
}

TEST(AccelOrder, FindsTheWritePositionOfAMovingSignal)
{
    for (const int samples : {40, 45, 79, 80, 123, 1000}) {
        History h;
        uint32_t seed = static_cast<uint32_t>(samples);
        for (int i = 0; i < samples; ++i) h.add(noise(seed), noise(seed), 2048 + noise(seed) / 16);
        EXPECT_EQ(oldest_sample_index(h.g), h.next) << samples << " samples";
    }
}

TEST(AccelOrder, FindsItInAHistoryNotYetFull)
{
    // After a start the ring is zero beyond the samples taken so far.
    History h;
    uint32_t seed = 7;
    for (int i = 0; i < 25; ++i) h.add(noise(seed), noise(seed), noise(seed));
    EXPECT_EQ(oldest_sample_index(h.g), 25);
}

TEST(AccelOrder, ASteadySignalKeepsTheStoredOrder)
{
    History h;
    for (int i = 0; i < 57; ++i) h.add(-16, 8, 2048);
    EXPECT_EQ(oldest_sample_index(h.g), 0);
}

}  // namespace

namespace {

// A damaged record may hold any sample values; replaying them must not overflow (the
// sanitizer build catches it) and still names an index.
TEST(AccelOrder, ExtremeSamplesOfADamagedRecord)
{
    for (const int32_t v : {INT32_MAX, INT32_MIN}) {
        GDATA g{};
        for (auto& axis : g.data)
            for (auto& sample : axis) sample = v;
        for (auto& s : g.sum) s = v == INT32_MAX ? INT32_MIN : INT32_MAX;
        const int oldest = oldest_sample_index(g);
        EXPECT_GE(oldest, 0);
        EXPECT_LT(oldest, 40);
    }
}

}  // namespace
