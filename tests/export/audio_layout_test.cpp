// Placing sound blocks on the video's timeline from the times the capture task read them.
#include <gtest/gtest.h>

#include <vector>

#include "export/audio_layout.h"

namespace {

using qrexport::kBlockSamples;
using qrexport::place_audio_blocks;

// A block lasts 4096 / 44.1 = 92.88 ms.
constexpr double kBlockMs = 4096.0 / 44.1;

std::vector<int64_t> read_times(double first_ms, int count, double lag_ms = 0)
{
    std::vector<int64_t> t;
    for (int i = 0; i < count; ++i) t.push_back(static_cast<int64_t>(first_ms + i * kBlockMs + lag_ms * (i % 2)));
    return t;
}

TEST(AudioLayout, BlocksReadOnTimeFollowEachOtherFromTheirFirst)
{
    // Read 0 to 4 ms after each block was complete; the first ends at 1 s.
    const auto starts = place_audio_blocks(read_times(1000, 50, 4), 0);
    const int64_t first = starts[0];
    EXPECT_NEAR(first, 44100 - kBlockSamples, 45);
    for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], first + int64_t(i) * kBlockSamples);
}

TEST(AudioLayout, BacklogReadAtOnceIsPlacedBeforeItsReadTime)
{
    // 16 blocks the device buffered before recording, read 5 ms apart at 1 s, then one block
    // every 92.88 ms: the run is anchored so that no block ends after it was read, which puts
    // the backlog before the origin (the first picture, at 1 s).
    std::vector<int64_t> t;
    for (int i = 0; i < 16; ++i) t.push_back(1000 + 5 * i);
    for (int i = 1; i <= 40; ++i) t.push_back(static_cast<int64_t>(1075 + i * kBlockMs));
    const auto starts = place_audio_blocks(t, 1000);
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(starts[i], starts[0] + int64_t(i) * kBlockSamples);
        EXPECT_LE(starts[i] + kBlockSamples, (t[i] - 1000) * 441 / 10) << "block " << i << " ends after it was read";
    }
    EXPECT_NEAR(starts[16] + kBlockSamples, (t[16] - 1000) * 44.1, 45);
    EXPECT_LT(starts[0], -14 * kBlockSamples);
}

TEST(AudioLayout, APauseInSoundRecordingLeavesAGapOfItsLength)
{
    auto t = read_times(1000, 10);
    const auto later = read_times(20000, 10);
    t.insert(t.end(), later.begin(), later.end());
    const auto starts = place_audio_blocks(t, 0);
    EXPECT_EQ(starts[9], starts[0] + 9 * kBlockSamples);
    EXPECT_NEAR(starts[10], (20000 - kBlockMs) * 44.1, 45);
    EXPECT_EQ(starts[19], starts[10] + 9 * kBlockSamples);
}

TEST(AudioLayout, RunsNeverOverlapAndKeepTheirOrder)
{
    // A second run whose blocks claim to start inside the first one's end.
    std::vector<int64_t> t = read_times(1000, 5);
    t.push_back(t.back() + 3 * static_cast<int64_t>(kBlockMs));
    t.push_back(t.back() + 1);
    const auto starts = place_audio_blocks(t, 0);
    for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i], starts[i - 1] + kBlockSamples);
}

TEST(AudioLayout, NoBlocksNoPlaces) { EXPECT_TRUE(place_audio_blocks({}, 0).empty()); }

}  // namespace
