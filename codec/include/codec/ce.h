// The codec engine layer: the runtime, engines, contiguous memory and the video encoder and
// decoder interfaces the firmware calls, over libavcodec's MPEG-4 Part 2 codec.
//
// Handles are opaque; the records are plain structures whose `size` field names the base
// record the caller filled, as the firmware has always passed them. One handle is used by one
// thread at a time; the runtime and the trace settings may be touched from any thread.
#pragma once

#include <cstdint>

// ---- runtime ----

// Reads "CE_DEBUG" and "CE_TRACE" and sets the layer's trace masks from them (see trace.h);
// must run before the first Engine_open. Safe to call again: the masks are set afresh.
void CERuntime_init();

// ---- engines ----

struct Engine_Obj;
using Engine_Handle = Engine_Obj*;
struct Engine_Attrs;

enum Engine_Error : int32_t {
    Engine_EOK = 0,
    Engine_EEXIST = 1,       // no engine of that name in the configuration
    Engine_ENOMEM = 2,
    Engine_EINVAL = 10,
    Engine_ENOTAVAIL = 12,   // the runtime was not initialised
};

// Opens the engine `name` of the application's configuration; attributes are not used.
// Returns nullptr and sets *ec when it cannot.
Engine_Handle Engine_open(const char* name, const Engine_Attrs* attrs, Engine_Error* ec);
// Closes an engine; every codec created on it must have been deleted. nullptr is ignored.
void Engine_close(Engine_Handle engine);

// ---- contiguous memory ----

// Physically contiguous memory on the board; here ordinary aligned memory. An alignment of
// -1 (or 0) asks for the default, a page.
void* Memory_contigAlloc(int32_t size, int32_t align);
bool Memory_contigFree(void* addr, int32_t size);

// ---- XDM records ----

inline constexpr int XDM_MAX_IO_BUFFERS = 16;

// Commands of the control calls.
enum XDM_CmdId : int32_t {
    XDM_GETSTATUS = 0,
    XDM_SETPARAMS = 1,
    XDM_RESET = 2,
    XDM_GETBUFINFO = 5,
};

// Results of the process and control calls.
inline constexpr int32_t XDM_EOK = 0;
inline constexpr int32_t XDM_EFAIL = -1;
inline constexpr int32_t XDM_EUNSUPPORTED = -3;

// Bits of the extended error word. A fatal error means the codec could not handle the call
// at all; without it the call did its work and the other bits tell what went wrong.
inline constexpr int32_t XDM_INSUFFICIENTDATA = 1 << 10;
inline constexpr int32_t XDM_CORRUPTEDDATA = 1 << 11;
inline constexpr int32_t XDM_CORRUPTEDHEADER = 1 << 12;
inline constexpr int32_t XDM_UNSUPPORTEDINPUT = 1 << 13;
inline constexpr int32_t XDM_UNSUPPORTEDPARAM = 1 << 14;
inline constexpr int32_t XDM_FATALERROR = 1 << 15;

inline constexpr int32_t XDM_BYTE = 1;              // dataEndianness
inline constexpr int32_t XDM_YUV_420P = 1;          // chroma formats
inline constexpr int32_t XDM_YUV_422ILE = 4;
inline constexpr int32_t IVIDEO_PROGRESSIVE = 0;    // inputContentType
inline constexpr int32_t IVIDEO_I_FRAME = 0;        // encodedFrameType
inline constexpr int32_t IVIDEO_P_FRAME = 1;

// Base record sizes as the firmware fills the `size` fields.
inline constexpr int32_t IVIDENC1_PARAMS_SIZE = 48;
inline constexpr int32_t IVIDENC1_DYNAMICPARAMS_SIZE = 48;
inline constexpr int32_t IVIDENC1_STATUS_SIZE = 156;
inline constexpr int32_t IVIDENC1_INARGS_SIZE = 12;
inline constexpr int32_t IVIDENC1_OUTARGS_SIZE = 120;
inline constexpr int32_t IVIDDEC2_PARAMS_SIZE = 28;
inline constexpr int32_t IVIDDEC2_DYNAMICPARAMS_SIZE = 28;
inline constexpr int32_t IVIDDEC2_STATUS_SIZE = 184;
inline constexpr int32_t IVIDDEC2_INARGS_SIZE = 12;
inline constexpr int32_t IVIDDEC2_OUTARGS_SIZE = 1952;

struct XDM1_SingleBufDesc {
    uint8_t* buf;
    int32_t bufSize;
    int32_t accessMask;
};

// A list of buffers as pointer and size arrays.
struct XDM_BufDesc {
    uint8_t** bufs;
    int32_t numBufs;
    int32_t* bufSizes;
};

struct XDM1_BufDesc {
    int32_t numBufs;
    XDM1_SingleBufDesc descs[XDM_MAX_IO_BUFFERS];
};

// Minimum buffers a codec needs, answered by XDM_GETBUFINFO.
struct XDM_AlgBufInfo {
    int32_t minNumInBufs;
    int32_t minNumOutBufs;
    int32_t minInBufSize[XDM_MAX_IO_BUFFERS];
    int32_t minOutBufSize[XDM_MAX_IO_BUFFERS];
};

// One raw picture handed to the encoder.
struct IVIDEO1_BufDescIn {
    int32_t numBufs;
    int32_t frameWidth;
    int32_t frameHeight;
    int32_t framePitch;  // bytes per line; 0 means frameWidth x 2
    XDM1_SingleBufDesc bufDesc[XDM_MAX_IO_BUFFERS];
};

// One decoded picture as the decoder reports it.
struct IVIDEO1_BufDesc {
    int32_t numBufs;
    int32_t frameWidth;
    int32_t frameHeight;
    int32_t framePitch[3];
    XDM1_SingleBufDesc bufDesc[3];
    int32_t extendedError;
    int32_t frameType;
};

// ---- video encoder ----

struct VIDENC1_Obj;
using VIDENC1_Handle = VIDENC1_Obj*;

struct IVIDENC1_Params {
    int32_t size;
    int32_t encodingPreset;
    int32_t rateControlPreset;
    int32_t maxHeight;
    int32_t maxWidth;
    int32_t maxFrameRate;         // frames per 1000 seconds
    int32_t maxBitRate;           // bits per second; 0: the layer's default for the picture size
    int32_t dataEndianness;
    int32_t maxInterFrameInterval;
    int32_t inputChromaFormat;
    int32_t inputContentType;
    int32_t reconChromaFormat;
};

struct IVIDENC1_DynamicParams {
    int32_t size;
    int32_t inputHeight;
    int32_t inputWidth;
    int32_t refFrameRate;         // frames per 1000 seconds
    int32_t targetFrameRate;
    int32_t targetBitRate;        // bits per second; 0: the layer's default for the picture size
    int32_t intraFrameInterval;   // a key picture every this many pictures
    int32_t generateHeader;
    int32_t captureWidth;
    int32_t forceFrame;           // kept for the record's shape; key pictures follow intraFrameInterval
    int32_t interFrameInterval;   // 1: no B-pictures (the only value this encoder takes)
    int32_t mbDataFlag;
};

struct IVIDENC1_Status {
    int32_t size;
    int32_t extendedError;
    XDM1_SingleBufDesc data;
    XDM_AlgBufInfo bufInfo;
};

struct IVIDENC1_InArgs {
    int32_t size;
    int32_t inputID;
    int32_t topFieldFirstFlag;
};

struct IVIDENC1_OutArgs {
    int32_t size;
    int32_t extendedError;
    int32_t bytesGenerated;
    int32_t encodedFrameType;
    int32_t inputFrameSkip;
    int32_t outputID;
};

// Creates the encoder `name` of the engine's algorithm table. Returns nullptr when the name is
// unknown, is not an encoder or the parameters are refused.
VIDENC1_Handle VIDENC1_create(Engine_Handle engine, const char* name, const IVIDENC1_Params* params);
void VIDENC1_delete(VIDENC1_Handle handle);
// XDM_SETPARAMS takes the dynamic parameters; XDM_GETBUFINFO and XDM_GETSTATUS fill the status;
// XDM_RESET starts the stream afresh, so that the next picture is a key picture.
int32_t VIDENC1_control(VIDENC1_Handle handle, XDM_CmdId id, const IVIDENC1_DynamicParams* dynParams,
                        IVIDENC1_Status* status);
// Encodes the one 4:2:2 interleaved picture of inBufs into outBufs->bufs[0]. A picture larger
// than that buffer, or than 655,360 bytes (the most a recording's frame record holds), is
// refused with XDM_INSUFFICIENTDATA and nothing is written.
int32_t VIDENC1_process(VIDENC1_Handle handle, const IVIDEO1_BufDescIn* inBufs, const XDM_BufDesc* outBufs,
                        const IVIDENC1_InArgs* inArgs, IVIDENC1_OutArgs* outArgs);

// ---- video decoder ----

struct VIDDEC2_Obj;
using VIDDEC2_Handle = VIDDEC2_Obj*;

struct IVIDDEC2_Params {
    int32_t size;
    int32_t maxHeight;
    int32_t maxWidth;
    int32_t maxFrameRate;
    int32_t maxBitRate;
    int32_t dataEndianness;
    int32_t forceChromaFormat;    // XDM_YUV_422ILE: the display's pixel format
};

struct IVIDDEC2_DynamicParams {
    int32_t size;
    int32_t decodeHeader;
    int32_t displayWidth;
    int32_t frameSkipMode;
    int32_t frameOrder;
    int32_t newFrameFlag;
    int32_t mbDataFlag;
};

struct IVIDDEC2_InArgs {
    int32_t size;
    int32_t numBytes;
    int32_t inputID;
};

struct IVIDDEC2_OutArgs {
    int32_t size;
    int32_t outputID;
    IVIDEO1_BufDesc decodedBufs;
    int32_t bytesConsumed;
};

struct IVIDDEC2_Status {
    int32_t size;
    int32_t extendedError;
    XDM1_SingleBufDesc data;
    int32_t outputHeight;
    int32_t outputWidth;
    int32_t outputChromaFormat;
    XDM_AlgBufInfo bufInfo;
};

VIDDEC2_Handle VIDDEC2_create(Engine_Handle engine, const char* name, const IVIDDEC2_Params* params);
void VIDDEC2_delete(VIDDEC2_Handle handle);
// XDM_GETSTATUS reports the last call's extended error, the picture size and the buffer sizes.
int32_t VIDDEC2_control(VIDDEC2_Handle handle, XDM_CmdId id, const IVIDDEC2_DynamicParams* dynParams,
                        IVIDDEC2_Status* status);
// Decodes the one compressed picture of inBufs->descs[0] (inArgs->numBytes long) into
// outBufs->bufs[0] as 4:2:2 interleaved. XDM_EOK when a clean picture came out; XDM_EFAIL
// with bytesConsumed and a clear fatal bit when a picture came out with errors concealed;
// XDM_EFAIL with the fatal bit and nothing consumed when no picture came out.
int32_t VIDDEC2_process(VIDDEC2_Handle handle, const XDM1_BufDesc* inBufs, const XDM_BufDesc* outBufs,
                        const IVIDDEC2_InArgs* inArgs, IVIDDEC2_OutArgs* outArgs);
