// Recording files: names, writing with retries, closing with the file information.
#pragma once

#include <atomic>
#include <cstdint>
#include <sys/time.h>

#include "qrformat/records.h"

extern int gFP;
extern FILEINFO finfo;
extern uint32_t stVFramePt;
extern uint32_t stGFramePt;

// Event kinds 1 and 2 open event recordings; every other kind an ordinary one.
inline bool is_event_kind(uint32_t nEvent) { return nEvent == 1 || nEvent == 2; }

int openFile(uint32_t nEvent, struct timeval* wsk_time);
int closeFile(uint32_t nEvent);
int writeFile(void* pData, int size, int gps_track);
int writeFrame2File(FRAMEINFO* pFrame);
uint32_t GetCurOffset();
void wsk_sync();
