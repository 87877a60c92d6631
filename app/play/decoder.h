// Video decoder for playback.
#pragma once

#include <cstdint>

// Declares the playback decoder's calls and two stream headers for pictures lacking their own.
extern const uint8_t header[18];
extern const uint8_t header2[18];

int VDECCodecInit();
void VDECCodecRelease();
int decodeVideoBuffer(unsigned char* inBuffer, int inBufSize, unsigned char* outBuffer);
