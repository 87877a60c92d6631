// The application's codec engine configuration: the engine "encode" holds the MPEG-4 encoder
// and decoder, both running in this process; "local" holds nothing.
#include "codec/ce_config.h"

namespace {

const Engine_AlgDesc encodeAlgs[] = {
    {"mpeg4enc", &MP4VENC_TI_IMP4VENC, kVideoEncoderType, true, 1},
    {"mpeg4dec", &MP4VDEC_TI_IMP4VDEC, kVideoDecoderType, true, 1},
    {nullptr, nullptr, nullptr, false, 0},
};

const Engine_AlgDesc localAlgs[] = {
    {nullptr, nullptr, nullptr, false, 0},
};

const Engine_Desc engines[] = {
    {"encode", encodeAlgs, nullptr},
    {"local", localAlgs, nullptr},
    {nullptr, nullptr, nullptr},
};

}  // namespace

const Engine_Config Engine_config{engines, "local"};
