// The video encoder: the engine and the MPEG-4 encoder are opened once at start-up and kept
// for the life of the program; the capture task encodes one picture per call into outBuf.
#include "video/encoder.h"

#include <cstdio>

#include "qrformat/frame_rules.h"
#include "video/capture.h"
#include "vorn.h"

Engine_Handle ce = nullptr;
VIDENC1_Handle enc = nullptr;
uint8_t* outBuf = nullptr;
int32_t outBufSize = 0;
int32_t inBufSize = 0;

namespace {

const char* const progName = "vorn";
const char* const engineName = "encode";
const char* const encoderName = "mpeg4enc";

}  // namespace

// The picture size the encoder was set up for; playback changes DEFWIDTH and DEFHEIGHT to
// the size of the file it plays.
static int encWidth = 0;
static int encHeight = 0;

void VCodecRestoreSize()
{
    if (encWidth == 0) return;
    DEFWIDTH = encWidth;
    DEFHEIGHT = encHeight;
}

int VCodecInit()
{
    const int width = DEFWIDTH;
    const int height = DEFHEIGHT;
    encWidth = width;
    encHeight = height;

    CERuntime_init();

    if (ce != nullptr) {
        Engine_close(ce);
        ce = nullptr;
    }
    Engine_Error ec = Engine_EOK;
    ce = Engine_open(engineName, nullptr, &ec);
    if (ce == nullptr) {
        printf("!!!!  %s: can't open engine %s: 0x%x  !!!!\n", progName, engineName, static_cast<unsigned>(ec));
        return -1;
    }

    IVIDENC1_Params params{};
    params.size = IVIDENC1_PARAMS_SIZE;
    params.encodingPreset = 1;  // high quality
    params.rateControlPreset = 2;  // storage
    params.maxHeight = height;
    params.maxWidth = width;
    params.maxFrameRate = 30000;
    params.maxBitRate = static_cast<int32_t>(nBitRate);
    params.dataEndianness = XDM_BYTE;
    params.maxInterFrameInterval = 1;
    params.inputChromaFormat = XDM_YUV_422ILE;
    params.inputContentType = IVIDEO_PROGRESSIVE;
    params.reconChromaFormat = 0;

    if (enc != nullptr) {
        VIDENC1_delete(enc);
        enc = nullptr;
    }
    enc = VIDENC1_create(ce, encoderName, &params);
    if (enc == nullptr) {
        printf("!!!!  ERROR: can't open encoder [%s]  !!!!\n", encoderName);
        return -1;
    }

    IVIDENC1_DynamicParams dynParams{};
    dynParams.size = IVIDENC1_DYNAMICPARAMS_SIZE;
    dynParams.inputHeight = height;
    dynParams.inputWidth = width;
    dynParams.refFrameRate = 30000;
    dynParams.targetFrameRate = 30000;
    dynParams.targetBitRate = static_cast<int32_t>(nBitRate);
    dynParams.intraFrameInterval = 30;
    dynParams.generateHeader = 0;  // whole pictures
    dynParams.captureWidth = 0;
    dynParams.forceFrame = 0;
    dynParams.interFrameInterval = 1;
    dynParams.mbDataFlag = 0;
    IVIDENC1_Status status{};
    status.size = IVIDENC1_STATUS_SIZE;

    if (VIDENC1_control(enc, XDM_SETPARAMS, &dynParams, &status) != 0) {
        printf("!!!!  App-> ERROR: VIDENC1_control.  !!!!\n");
        return -1;
    }
    if (VIDENC1_control(enc, XDM_GETBUFINFO, &dynParams, &status) != 0) {
        printf("!!!!  App-> ERROR: can't get BUFINFO.  !!!!\n");
        return -1;
    }
    inBufSize = status.bufInfo.minInBufSize[0];
    outBufSize = status.bufInfo.minOutBufSize[0];

    // A second set-up keeps the first buffer: the capture and playback sides hold on to it.
    if (outBuf == nullptr) outBuf = static_cast<uint8_t*>(Memory_contigAlloc(outBufSize, -1));
    if (outBuf == nullptr) {
        printf("!!!!  Could not allocate output buffer.  !!!!\n");
        return -1;
    }
    return 0;
}

int VCodecSetIFrame()
{
    IVIDENC1_Status status{};
    status.size = IVIDENC1_STATUS_SIZE;
    return VIDENC1_control(enc, XDM_RESET, nullptr, &status) == XDM_EOK ? 0 : -1;
}

int encode(VIDENC1_Handle h, unsigned char* pData, int)
{
    IVIDEO1_BufDescIn inBufDesc{};
    inBufDesc.numBufs = 1;
    inBufDesc.frameWidth = DEFWIDTH;
    inBufDesc.frameHeight = DEFHEIGHT;
    inBufDesc.framePitch = DEFWIDTH * 2;
    inBufDesc.bufDesc[0] = {pData, inBufSize, 0};

    uint8_t* outBufs[1] = {outBuf};
    int32_t outBufSizes[1] = {outBufSize};
    XDM_BufDesc outBufDesc{outBufs, 1, outBufSizes};

    IVIDENC1_InArgs inArgs{IVIDENC1_INARGS_SIZE, 1, 0};
    IVIDENC1_OutArgs outArgs{};
    outArgs.size = IVIDENC1_OUTARGS_SIZE;

    const int32_t status = VIDENC1_process(h, &inBufDesc, &outBufDesc, &inArgs, &outArgs);
    if (status != 0) {
        IVIDENC1_DynamicParams dynParams{};
        dynParams.size = IVIDENC1_DYNAMICPARAMS_SIZE;
        IVIDENC1_Status encStatus{};
        encStatus.size = IVIDENC1_STATUS_SIZE;
        VIDENC1_control(h, XDM_GETSTATUS, &dynParams, &encStatus);
        printf("!!!!  frame encode FAILED, status = 0x%x, ext error = 0x%x  !!!!\n", static_cast<unsigned>(status),
               static_cast<unsigned>(encStatus.extendedError));
        return -1;
    }
    stVFramedata.info.size = static_cast<uint32_t>(outArgs.bytesGenerated);
    stVFramedata.info.type = isIFrame(outBuf) ? 0 : 1;
    return 0;
}

// The key-picture test of the recording format, on the first 23 bytes of a picture (a picture
// behind an 18-byte object and layer header is judged by its own start code).
int isIFrame(const unsigned char* pStream) { return qrf::is_ipicture({pStream, 23}) ? 1 : 0; }
