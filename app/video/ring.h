// Encoded frame ring buffer between the capture task and the recorder.
//
// Records lie in the ring exactly as in a file (header, then payload). Inside the ring a
// record's pPrevFrame holds the offset from _fbuf of the record pushed after it: the host's
// addresses do not fit the 32-bit field, and the recorder replaces the field before writing.
#pragma once

#include <cstdint>
#include <mutex>

#include "qrformat/records.h"

inline constexpr uint32_t kRingBytes = 20971520;
// The heap block holds the ring area only. The delivery area, where the recorder reads the
// record it was handed, lives with the ring module: the capture task may free the block while
// the recorder still works on its last record (when every task is told to stop at once).
inline constexpr uint32_t kRingBlockBytes = kRingBytes;
inline constexpr uint32_t kDeliveryBytes = 28 + 655360;
// Last offset at which a record may start: one largest record before the end of the ring area.
inline constexpr uint32_t kRingLastStart = kRingBytes - (28 + 655360);
// At or above this many bytes in the ring the head is dropped whatever its age (18.75 MiB).
inline constexpr int kRingByteLimit = 19660800;
inline constexpr int kRingMaxDrops = 3000;

// How far `later` lies after `earlier` on one of the unit's 32-bit clocks (seconds, or the
// milliseconds of GetFrameTime, which wrap every 49.7 days): the difference, read as signed,
// stays right across a wrap where a plain comparison of the two does not.
inline int32_t time_after(uint32_t later, uint32_t earlier) { return static_cast<int32_t>(later - earlier); }
// Whether `span` has passed from `since` to `now` on such a clock.
inline bool time_passed(uint32_t now, uint32_t since, uint32_t span)
{
    return time_after(now, since) >= static_cast<int64_t>(span);
}

extern uint8_t* _fbuf;
extern uint8_t* _fhead;
extern uint8_t* _ftail;
extern uint8_t* _ffbuf;
extern int _fbuf_count;
extern int _fbuf_bytes;
extern uint32_t nSeqGet;
extern uint32_t nTimeTail;
extern uint32_t nTimeHead;
extern uint32_t nTimeGet;
extern std::mutex frame_lock;
extern int buf_time;

// Allocates the ring block and resets the ring; -1 when there is no memory. The capture task
// calls it when it starts and frameBufferFree when it ends; every ring operation on a freed
// ring finds it empty.
int frameBufferAlloc();
void frameBufferFree();
void frameBufferReset();
void frameBufferPush(FRAMEDATA* frame);
int frameBufferCheckPop();
FRAMEINFO* frameBufferPop();
uint8_t* frameBufferGet();
// The header of the record the last frameBufferGet handed out, its payload right behind it.
FRAMEINFO* frameBufferDelivered();
void ChangeBuffPtr();
void ReCalcTime();
void frameBuffer_PrintStatus(int fc);
uint32_t GetFrameTime(const FRAMEINFO* pFrame);
// Releases frame_lock when the calling thread holds it (the capture task's clean-up after a
// cancellation).
void frameBufferReleaseLock();
