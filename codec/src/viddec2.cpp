// The video decoder interface over libavcodec: one MPEG-4 Part 2 picture in, one 4:2:2
// interleaved picture written straight into the caller's buffer (the display memory).
#include <memory>

#include "codec/av.h"
#include "codec/ce.h"
#include "codec/ce_config.h"
#include "codec/trace.h"
#include "engine.h"

// State of one decoder between calls. The frame, packet and converter are reused from picture to
// picture, and the owning handles free everything when the object is deleted.
struct VIDDEC2_Obj {
    // Copy of the creation parameters; maxWidth and maxHeight limit every picture in
    // VIDDEC2_process.
    IVIDDEC2_Params params{};
    qrcodec::av::CodecContext context;
    qrcodec::av::Frame frame;
    qrcodec::av::Packet packet;
    qrcodec::av::Sws sws;
    // Result of the last process call, kept for XDM_GETSTATUS; 0 after a clean picture.
    int32_t extendedError = 0;
    // Size of the last picture written out; 0 until there is one, and unchanged by calls that
    // deliver none.
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
};

VIDDEC2_Handle VIDDEC2_create(Engine_Handle engine, const char* name, const IVIDDEC2_Params* params)
{
    qrcodec::trace::print(qrcodec::trace::kDecoder, 0, "VIDDEC2_create> Enter(engine=%p, name='%s')", static_cast<void*>(engine),
                     name ? name : "(null)");
    const Engine_AlgDesc* alg = engineFindAlg(engine, name, kVideoDecoderType);
    if (alg == nullptr) return nullptr;
    // The size field must hold the base record size exactly. Only 4:2:2 interleaved output is
    // accepted, because VIDDEC2_process converts to nothing else.
    if (params == nullptr || params->size != IVIDDEC2_PARAMS_SIZE || params->maxWidth <= 0 ||
        params->maxHeight <= 0 || params->forceChromaFormat != XDM_YUV_422ILE) {
        qrcodec::trace::print(qrcodec::trace::kDecoder, 7, "VIDDEC2_create> creation parameters refused");
        return nullptr;
    }
    auto obj = std::make_unique<VIDDEC2_Obj>();
    obj->params = *params;
    const AVCodec* codec = avcodec_find_decoder_by_name(alg->fxns->codecName);
    obj->context.reset(avcodec_alloc_context3(codec));
    obj->frame.reset(av_frame_alloc());
    obj->packet.reset(av_packet_alloc());
    // avcodec_alloc_context3 accepts a null codec, so a missing decoder can be caught here
    // together with failed allocations; what was already built is freed on return.
    if (codec == nullptr || !obj->context || !obj->frame || !obj->packet) return nullptr;
    // Frame threading would hold pictures back for later calls, while VIDDEC2_process expects the
    // picture of the packet it has just sent.
    obj->context->thread_count = 1;
    if (avcodec_open2(obj->context.get(), codec, nullptr) < 0) {
        qrcodec::trace::print(qrcodec::trace::kDecoder, 7, "VIDDEC2_create> codec '%s' did not open", alg->fxns->codecName);
        return nullptr;
    }
    qrcodec::trace::print(qrcodec::trace::kDecoder, 2, "VIDDEC2_create> up to %dx%d created", params->maxWidth,
                     params->maxHeight);
    // Ownership passes to the caller, who gives it back through VIDDEC2_delete.
    return obj.release();
}

void VIDDEC2_delete(VIDDEC2_Handle handle)
{
    qrcodec::trace::print(qrcodec::trace::kDecoder, 0, "VIDDEC2_delete> Enter(handle=%p)", static_cast<void*>(handle));
    std::unique_ptr<VIDDEC2_Obj> owned(handle);
}

int32_t VIDDEC2_control(VIDDEC2_Handle handle, XDM_CmdId id, const IVIDDEC2_DynamicParams*, IVIDDEC2_Status* status)
{
    qrcodec::trace::print(qrcodec::trace::kDecoder, 0, "VIDDEC2_control> Enter(handle=%p, cmd=%d)", static_cast<void*>(handle),
                     static_cast<int>(id));
    if (handle == nullptr || status == nullptr || status->size != IVIDDEC2_STATUS_SIZE) return XDM_EFAIL;
    // Other commands are refused and leave the status untouched; the dynamic parameters are not
    // read at all.
    if (id != XDM_GETSTATUS) return XDM_EUNSUPPORTED;
    status->extendedError = handle->extendedError;
    status->outputWidth = handle->outputWidth;
    status->outputHeight = handle->outputHeight;
    status->outputChromaFormat = XDM_YUV_422ILE;
    status->bufInfo = {};
    status->bufInfo.minNumInBufs = 1;
    status->bufInfo.minNumOutBufs = 1;
    // Two bytes per pixel at the largest size accepted: 1280 x 960 needs 2,457,600 bytes.
    status->bufInfo.minOutBufSize[0] = handle->params.maxWidth * handle->params.maxHeight * 2;
    return XDM_EOK;
}

int32_t VIDDEC2_process(VIDDEC2_Handle handle, const XDM1_BufDesc* inBufs, const XDM_BufDesc* outBufs,
                        const IVIDDEC2_InArgs* inArgs, IVIDDEC2_OutArgs* outArgs)
{
    if (handle == nullptr || inBufs == nullptr || outBufs == nullptr || inArgs == nullptr || outArgs == nullptr) {
        // Without all its arguments the call cannot report through outArgs, so the error is kept
        // in the handle when there is one.
        if (handle != nullptr) handle->extendedError = XDM_FATALERROR;
        return XDM_EFAIL;
    }
    outArgs->outputID = 0;
    outArgs->bytesConsumed = 0;
    // Clears the whole picture record, so a call that fails early reports no buffers and no size
    // left from the previous picture.
    outArgs->decodedBufs = {};
    // Every later failure goes through here, so that XDM_GETSTATUS and the caller's picture record
    // carry the same error bits. A concealed picture uses it too, without the fatal bit.
    const auto fail = [&](int32_t bits, const char* why) {
        handle->extendedError = outArgs->decodedBufs.extendedError = bits;
        qrcodec::trace::print(qrcodec::trace::kDecoder, 7, "VIDDEC2_process> %s", why);
        return XDM_EFAIL;
    };
    const XDM1_SingleBufDesc& in = inBufs->descs[0];
    // numBytes is checked against the buffer's size because libavcodec will read that many bytes
    // from it.
    if (inArgs->size != IVIDDEC2_INARGS_SIZE || outArgs->size != IVIDDEC2_OUTARGS_SIZE || inBufs->numBufs < 1 ||
        in.buf == nullptr || inArgs->numBytes <= 0 || inArgs->numBytes > in.bufSize) {
        return fail(XDM_FATALERROR | XDM_UNSUPPORTEDPARAM, "no input");
    }
    if (outBufs->numBufs < 1 || outBufs->bufs == nullptr || outBufs->bufs[0] == nullptr ||
        outBufs->bufSizes == nullptr) {
        return fail(XDM_FATALERROR | XDM_UNSUPPORTEDPARAM, "no output buffer");
    }

    // Not reference counted: libavcodec copies the bytes into its own padded buffer, so the
    // caller's buffer needs no padding behind the picture.
    AVPacket* pkt = handle->packet.get();
    pkt->data = in.buf;
    pkt->size = inArgs->numBytes;
    const int sent = avcodec_send_packet(handle->context.get(), pkt);
    // The packet outlives this call, so it must not go on pointing at the caller's buffer.
    pkt->data = nullptr;
    pkt->size = 0;
    if (sent < 0) return fail(XDM_FATALERROR | XDM_CORRUPTEDDATA, "the codec refused the data");

    AVFrame* frame = handle->frame.get();
    // One receive for each packet sent: a packet is expected to give at most one picture, in the
    // same call.
    if (avcodec_receive_frame(handle->context.get(), frame) < 0) {
        outArgs->bytesConsumed = inArgs->numBytes;
        return fail(XDM_FATALERROR | XDM_INSUFFICIENTDATA, "no picture in the data");
    }
    outArgs->bytesConsumed = inArgs->numBytes;
    const int w = frame->width;
    const int h = frame->height;
    // The picture's size comes from the stream, not from the caller, so it must be checked before
    // sws_scale writes w x h x 2 bytes. A 640 x 480 picture needs 614,400.
    if (w > handle->params.maxWidth || h > handle->params.maxHeight || outBufs->bufSizes[0] < w * h * 2) {
        // Each way out after a received frame drops its reference, so the decoder can use the
        // picture's memory again.
        av_frame_unref(frame);
        return fail(XDM_FATALERROR | XDM_UNSUPPORTEDINPUT, "picture larger than the decoder or its output buffer");
    }

    // Hands the converter back when the size and format are those of the last picture.
    handle->sws.reset(sws_getCachedContext(handle->sws.release(), w, h, static_cast<AVPixelFormat>(frame->format), w, h,
                                       AV_PIX_FMT_UYVY422, qrcodec::av::kSwsFlags, nullptr, nullptr, nullptr));
    // Ownership of the old converter went into the call above, so after a failure none is left and
    // the next picture asks for a new one.
    if (!handle->sws) {
        av_frame_unref(frame);
        return fail(XDM_FATALERROR, "no converter for the picture format");
    }
    uint8_t* dst[1] = {outBufs->bufs[0]};
    // Lines are packed without a gap, two bytes per pixel: 1280 pixels take 2560 bytes. The
    // display's own width plays no part.
    const int dstStride[1] = {w * 2};
    sws_scale(handle->sws.get(), frame->data, frame->linesize, 0, h, dst, dstStride);

    IVIDEO1_BufDesc& out = outArgs->decodedBufs;
    out.numBufs = 1;
    out.frameWidth = w;
    out.frameHeight = h;
    out.framePitch[0] = w * 2;
    out.bufDesc[0] = {outBufs->bufs[0], w * h * 2, 0};
    out.frameType = frame->pict_type == AV_PICTURE_TYPE_I ? IVIDEO_I_FRAME : IVIDEO_P_FRAME;
    outArgs->outputID = inArgs->inputID;
    handle->outputWidth = w;
    handle->outputHeight = h;
    // Must be read before av_frame_unref, which resets the frame's fields.
    const bool concealed = frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0;
    av_frame_unref(frame);
    // Comes after the output record is filled, so the caller gets the picture and its size along
    // with XDM_EFAIL.
    if (concealed) return fail(XDM_CORRUPTEDDATA, "picture decoded with errors concealed");
    handle->extendedError = 0;
    qrcodec::trace::print(qrcodec::trace::kDecoder, 3, "VIDDEC2_process> %d bytes, %dx%d", inArgs->numBytes, w, h);
    return XDM_EOK;
}
