// Audio capture in 8192-byte blocks.
#pragma once

#include <cstdint>

// The capture task polls getAFrameStatus, then calls getAudioData and, after a full block,
// aencode.
extern uint8_t* ainBuf;
extern int32_t ainBufSize;
extern uint8_t* aoutBuf;
extern int32_t aoutBufSize;

int ACodecInit();
void ACodecRelease();
int getAFrameStatus();
int getAudioData(uint8_t* pData);
void aencode(void* enc, uint8_t* pData);
