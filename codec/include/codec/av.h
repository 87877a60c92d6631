// Owning handles for the libavcodec, libavutil and libswscale objects of the codec layer, and of
// the tools and the virtual unit's checks that decode or encode pictures too.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace qrcodec::av {

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Sws = std::unique_ptr<SwsContext, SwsFree>;

// Same-size format conversion only: point sampling lets libswscale take its direct
// (unscaled) converters both ways. A smoothing filter (bicubic, the library's usual choice)
// sends 4:2:0 to 4:2:2 interleaved through the general scaler, about fifteen times slower at
// 1280 x 960; fast bilinear is no faster than point here.
inline constexpr int kSwsFlags = SWS_POINT;

}  // namespace qrcodec::av
