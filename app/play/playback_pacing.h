// How long the playback task waits before it shows a picture: the rules in one pure place, so
// that they can be checked without a clock.
#pragma once

// The sleep before the previous picture is shown, in microseconds. With sound, the audio
// output sets the pace: fewer than two queued blocks mean the sound is about to run dry, so
// the picture is shown at once; otherwise the wait is cut to what the queue can cover.
int picture_wait_us(int video_sleeping_time, bool audio_exist, int audio_level);

// The picture sleep after a picture was decoded: the lead of the recorded time over the wall
// clock, at most 500 ms; 0 when playback is behind; unchanged while either time is not
// positive yet.
int next_video_sleep_us(int video_sleeping_time, int ellapsed_time, int time_to_start);
