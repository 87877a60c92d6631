// Encoded frame ring buffer between the capture task and the recorder.
#pragma once

#include <cstdint>

#include "qrformat/records.h"

inline constexpr uint32_t kRingBytes = 20971520;
inline constexpr uint32_t kRingBlockBytes = kRingBytes + 28 + 655360;

extern uint8_t* _fbuf;
extern int _fbuf_count;
extern uint32_t nSeqGet;

void frameBufferReset();
void frameBufferPush(FRAMEDATA* frame);
int frameBufferCheckPop();
FRAMEINFO* frameBufferPop();
uint8_t* frameBufferGet();
void ChangeBuffPtr();
void ReCalcTime();
void frameBuffer_PrintStatus(int fc);
uint32_t GetFrameTime(const FRAMEINFO* pFrame);
// Releases frame_lock when the calling thread holds it (the capture task's clean-up after a
// cancellation).
void frameBufferReleaseLock();
