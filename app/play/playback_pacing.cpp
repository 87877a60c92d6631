// Pacing of the playback task.
#include "play/playback_pacing.h"

namespace {

// Turns recorded time, wall time and the audio queue into waits in microseconds.
// next_video_sleep_us yields the sleep that the following picture_wait_us call takes in, less the
// 1000 us pause spent after the show command.
inline constexpr int kShowPauseUs = 1000;  // the pause after the show command
inline constexpr int kAudioBlockUs = 92000;
inline constexpr int kAudioCushionUs = 174000;
inline constexpr int kMinAudioLevel = 2;
inline constexpr int kMaxLeadMs = 499;
inline constexpr int kMaxSleepUs = 500000;

int video_wait_us(int video_sleeping_time)
{
    return video_sleeping_time > kShowPauseUs ? video_sleeping_time - kShowPauseUs : 0;
}

}  // namespace

int picture_wait_us(int video_sleeping_time, bool audio_exist, int audio_level)
{
    if (!audio_exist) return video_wait_us(video_sleeping_time);
    if (audio_level < kMinAudioLevel) return 0;
    // Two queued blocks give 184000 - 174000 = 10000 us and three give 102000; one would go
    // negative, hence the minimum level above.
    const int audio_wait = kAudioBlockUs * audio_level - kAudioCushionUs;
    if (video_sleeping_time > audio_wait) return audio_wait;
    return video_wait_us(video_sleeping_time);
}

int next_video_sleep_us(int video_sleeping_time, int ellapsed_time, int time_to_start)
{
    if (ellapsed_time <= 0 || time_to_start <= 0) return video_sleeping_time;
    if (ellapsed_time >= time_to_start) return 0;
    const int lead = time_to_start - ellapsed_time;
    return lead > kMaxLeadMs ? kMaxSleepUs : lead * 1000;
}
