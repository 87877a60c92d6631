// The capture task ("VIDEO") and the memory window.
#pragma once

#include <atomic>
#include <cstdint>
#include <sys/time.h>

#include "qrformat/records.h"

extern int fd_video;
extern struct timeval g_ctime;
// The seconds of g_ctime, published by the capture task for the other threads.
extern std::atomic<uint32_t> g_ctimeSec;
extern std::atomic<uint32_t> sTime;
extern std::atomic<int> g_gpsReStart;
extern std::atomic<int> nFrame;
extern FRAMEDATA stVFramedata;
extern FRAMEDATA* pVFramedata;
// The record shared by audio, GPS and control frames.
extern FRAMEDATA stAFramedata;
extern FRAMEDATA* pAFramedata;

int videoInit();
int videoRelease();
void* video_task(void* arg);
void video_task_clean_up(void* arg);
uint32_t getFrameCount();
uint32_t SetRecordStartTime();
int getFrameStatus(int* gap);
