// The playback decoder: one decoder per played file, on the engine the encoder opened.
#include "play/decoder.h"

#include <cstdio>

#include "video/encoder.h"
#include "vorn.h"

// Video object and layer headers that match our encoder's stream (Simple Object, time
// increment resolution 30, rectangular, progressive, quantisation type 0): a first picture
// that lacks its own layer header decodes behind one of them.
const uint8_t header[18] = {0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x20, 0x00,
                            0x84, 0x40, 0x07, 0xA9, 0x40, 0x23, 0xC0, 0xA2, 0x1F};  // 1280 x 960
const uint8_t header2[18] = {0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x20, 0x00,
                             0x84, 0x40, 0x07, 0xA8, 0xA0, 0x21, 0xE0, 0xA2, 0x1F};  // 640 x 480

namespace {

VIDDEC2_Handle hDecode = nullptr;
const char* const decoderName = "mpeg4dec";

}  // namespace

int VDECCodecInit()
{
    IVIDDEC2_Params params{};
    params.size = IVIDDEC2_PARAMS_SIZE;
    params.maxHeight = DEFHEIGHT;
    params.maxWidth = DEFWIDTH;
    params.maxFrameRate = 30000;
    params.maxBitRate = 10000000;
    params.dataEndianness = XDM_BYTE;
    params.forceChromaFormat = XDM_YUV_422ILE;

    VDECCodecRelease();
    hDecode = VIDDEC2_create(ce, decoderName, &params);
    if (hDecode == nullptr) {
        printf("!!!!  Failed to open video decode algorithm [%s]  !!!!\n ", decoderName);
        return -1;
    }
    printf("decoder is created.\r\n");
    return 1;
}

void VDECCodecRelease()
{
    if (hDecode != nullptr) {
        VIDDEC2_delete(hDecode);
        hDecode = nullptr;
    }
}

// The byte count is not called inBufSize here: that name is the encoder's input size.
int decodeVideoBuffer(unsigned char* inBuffer, int inBytes, unsigned char* outBuffer)
{
    XDM1_BufDesc inBufDesc{};
    inBufDesc.numBufs = 1;
    inBufDesc.descs[0] = {inBuffer, inBytes, 0};
    IVIDDEC2_InArgs inArgs{IVIDDEC2_INARGS_SIZE, inBytes, 1};

    uint8_t* outBufs[1] = {outBuffer};
    int32_t outBufSizes[1] = {DEFWIDTH * DEFHEIGHT * 2};
    XDM_BufDesc outBufDesc{outBufs, 1, outBufSizes};
    IVIDDEC2_OutArgs outArgs{};
    outArgs.size = IVIDDEC2_OUTARGS_SIZE;
    outArgs.bytesConsumed = 0;

    const int32_t status = VIDDEC2_process(hDecode, &inBufDesc, &outBufDesc, &inArgs, &outArgs);
    if (status == 0 || (outArgs.bytesConsumed != 0 && (outArgs.decodedBufs.extendedError & XDM_FATALERROR) == 0)) {
        return 0;
    }

    IVIDDEC2_DynamicParams dynParams{};
    dynParams.size = IVIDDEC2_DYNAMICPARAMS_SIZE;
    IVIDDEC2_Status decStatus{};
    decStatus.size = IVIDDEC2_STATUS_SIZE;
    VIDDEC2_control(hDecode, XDM_GETSTATUS, &dynParams, &decStatus);
    printf("!!!!  frame decoder FAILED, status = 0x%x, ext error = 0x%x  !!!!\n", static_cast<unsigned>(status),
           static_cast<unsigned>(decStatus.extendedError));
    return 1;
}
