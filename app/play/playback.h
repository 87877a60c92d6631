// The playback task ("VORNPLAYVIEW").
#pragma once

#include "qrformat/records.h"

// Declares the playback task, its cancellation clean-up, and the time difference and record
// reading it relies on.
void* playView_task(void* arg);
void playView_task_clean_up(void* arg);
int diff_time_ms(unsigned int a_time_sec, unsigned int a_time_msec, unsigned int b_time_sec,
                 unsigned int b_time_msec);
int ReadAVFrame(int nfp, FRAMEDATA* pFData, int nType);
