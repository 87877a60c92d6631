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

int openFile(uint32_t nEvent, struct timeval* wsk_time);
int closeFile(uint32_t nEvent);
int writeFile(void* pData, int size, int gps_track);
int writeFrame2File(FRAMEINFO* pFrame);
uint32_t GetCurOffset();
void wsk_sync();
