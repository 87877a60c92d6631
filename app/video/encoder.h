// Video encoder over the Codec Engine layer.
#pragma once

#include <cstdint>

#include "codec/ce.h"

extern Engine_Handle ce;
extern VIDENC1_Handle enc;
extern uint8_t* outBuf;
extern int32_t outBufSize;
extern int32_t inBufSize;

int VCodecInit();
// The next picture the encoder gives is a key picture.
int VCodecSetIFrame();
// Gives DEFWIDTH and DEFHEIGHT back the size the encoder was set up for (recording resumes
// after playback of a file of another size).
void VCodecRestoreSize();
// Returns 0 when the picture was encoded into outBuf (size and type of stVFramedata set),
// nonzero when the encoder failed and the video frame record was left as it was.
int encode(VIDENC1_Handle h, unsigned char* pData, int force_iframe);
int isIFrame(const unsigned char* pStream);
