// The shape of an application's engine configuration: which engines exist and which codecs
// each one offers. The layer reads the application's one instance, Engine_config, from the
// application's configuration library (codecscfg), which every user of the layer links.
#pragma once

#include <cstdint>

// A codec implementation the layer carries: the libavcodec codec it runs.
struct IALG_Fxns {
    const char* codecName;
};

// The layer's MPEG-4 Part 2 Simple Profile encoder and decoder.
inline constexpr IALG_Fxns MP4VENC_TI_IMP4VENC{"mpeg4"};
inline constexpr IALG_Fxns MP4VDEC_TI_IMP4VDEC{"mpeg4"};

// Interface classes: an algorithm is created only through the interface of its class.
inline constexpr const char* kVideoEncoderType = "ti.sdo.ce.video1.IVIDENC1";
inline constexpr const char* kVideoDecoderType = "ti.sdo.ce.video2.IVIDDEC2";

struct Engine_AlgDesc {
    const char* name;
    const IALG_Fxns* fxns;
    const char* typeName;
    bool isLocal;
    int32_t groupId;
};

struct Engine_Desc {
    const char* name;
    const Engine_AlgDesc* algTab;  // ends with an entry whose name is nullptr
    const char* remoteName;        // nullptr: the codecs run in this process
};

struct Engine_Config {
    const Engine_Desc* engineTab;  // ends with an entry whose name is nullptr
    const char* localEngine;
};

extern const Engine_Config Engine_config;
