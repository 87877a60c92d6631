// The pacing rules of the playback task and its time difference, without a clock.
#include <gtest/gtest.h>

#include "play/playback.h"
#include "play/playback_pacing.h"

namespace {

// Fixed inputs and expected results pin down three timing functions: a signed millisecond
// difference between two clock readings, the sleep that follows from elapsed and recorded time,
// and the wait before a picture given its lead and the audio queue level. Each is called on its
// own, so no result feeds the next. A failing table row is named by its text and the remaining
// rows still run.
struct WaitCase {
    const char* what;
    int video_sleeping_time;
    bool audio_exist;
    int audio_level;
    int expected;
};

TEST(PictureWait, FollowsThePictureLeadOrTheAudioQueue)
{
    // With five blocks queued, a lead of 286000 us loses the 1000 us pause and gives 285000, while
    // 286001 is cut to 286000 with no pause taken off.
    const WaitCase cases[] = {
        {"silent recording: the lead less the show pause", 100000, false, 0, 99000},
        {"silent recording, no lead", 0, false, 0, 0},
        {"silent recording, a lead of the pause exactly", 1000, false, 0, 0},
        {"silent recording, just above the pause", 1001, false, 0, 1},
        {"sound, queue empty: no wait at all", 100000, true, 0, 0},
        {"sound, one block queued: no wait at all", 500000, true, 1, 0},
        {"sound, two blocks: cut to 10 ms", 100000, true, 2, 10000},
        {"sound, five blocks: cut to 286 ms", 500000, true, 5, 286000},
        {"sound, five blocks, shorter lead", 100000, true, 5, 99000},
        {"sound, lead equal to the audio wait", 286000, true, 5, 285000},
        {"sound, lead just above the audio wait", 286001, true, 5, 286000},
        {"sound, level read but the level field is ignored without sound", 100000, false, 5, 99000},
        {"sound, the largest level", 500000, true, 15, 499000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(picture_wait_us(c.video_sleeping_time, c.audio_exist, c.audio_level), c.expected) << c.what;
}

// Here before and expected are in microseconds, the two times in milliseconds: 100 less 1 elapsed
// gives 99000.
struct SleepCase {
    const char* what;
    int before;
    int ellapsed_time;
    int time_to_start;
    int expected;
};

TEST(NextVideoSleep, IsTheLeadCappedAtHalfASecondOrNothingWhenBehind)
{
    const SleepCase cases[] = {
        {"100 ms pictures decoded at once: the lead", 20000, 1, 100, 99000},
        {"ahead by 499 ms", 20000, 1, 500, 499000},
        {"ahead by 500 ms: capped", 20000, 1, 501, 500000},
        {"a 2 s gap in the recorded times: capped", 20000, 100, 2100, 500000},
        {"on time", 20000, 300, 300, 0},
        {"behind", 20000, 400, 300, 0},
        {"no wall time yet: unchanged", 20000, 0, 300, 20000},
        {"a picture at the first one's time: unchanged", 33000, 30, 0, 33000},
        {"a picture recorded before the first: unchanged", 33000, 30, -1000, 33000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(next_video_sleep_us(c.before, c.ellapsed_time, c.time_to_start), c.expected) << c.what;
}

TEST(DiffTimeMs, IsTheSignedDifferenceInThirtyTwoBits)
{
    EXPECT_EQ(diff_time_ms(10, 900, 11, 100), 200);
    EXPECT_EQ(diff_time_ms(11, 100, 10, 900), -200);
    EXPECT_EQ(diff_time_ms(5, 0, 5, 0), 0);
    // Across the wrap of the seconds counter the 32-bit result stays right.
    EXPECT_EQ(diff_time_ms(0xFFFFFFFFu, 999, 0, 1), 2);
    // Across the wrap of the millisecond count (4294967 s and 296 ms is 2^32 ms) too.
    EXPECT_EQ(diff_time_ms(4294967, 200, 4294967, 400), 200);
    // The first reading lies 396 ms before the wrap of the millisecond count and the second 804 ms
    // past it, which makes 1200; swapping them must only flip the sign.
    EXPECT_EQ(diff_time_ms(4294966, 900, 4294968, 100), 1200);
    EXPECT_EQ(diff_time_ms(4294968, 100, 4294966, 900), -1200);
}

}  // namespace
