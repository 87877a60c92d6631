// The video encoder interface over libavcodec: one 4:2:2 interleaved picture in, one MPEG-4
// Part 2 picture out. Every key picture carries the stream headers (visual object sequence,
// object and layer), so a reader can start at any key picture.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>

#include "codec/av.h"
#include "codec/ce.h"
#include "codec/ce_config.h"
#include "codec/engine_cpu.h"
#include "codec/trace.h"
#include "engine.h"

namespace {

// Nanoseconds summed over every encoder instance and every thread that calls VIDENC1_process,
// hence the atomic.
std::atomic<int64_t> encoderCpuNs{0};

// CPU time used by the calling thread alone, in nanoseconds. Time spent blocked does not count,
// and two readings can only be subtracted when the same thread took both.
int64_t threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Adds the calling thread's CPU time over one call to the encoder's account.
class EncoderCpu {
public:
    EncoderCpu() : start_(threadCpuNs()) {}
    // Relaxed order is enough because the sum is a plain counter that publishes no other data.
    ~EncoderCpu() { encoderCpuNs.fetch_add(threadCpuNs() - start_, std::memory_order_relaxed); }
    EncoderCpu(const EncoderCpu&) = delete;
    EncoderCpu& operator=(const EncoderCpu&) = delete;

private:
    int64_t start_;
};

// The largest picture a recording stores, and room for an 18-byte stream header in front of
// it, so that playback can reuse the encoder's output buffer as its decoder input. The same
// at every picture size, so a buffer sized at one set-up serves every later one.
constexpr int32_t kLargestPicture = 655360;
constexpr int32_t kMinOutBufSize = kLargestPicture + 18;

// Zero and negative sizes fail too. Evenness matters because the 4:2:0 picture halves its chroma
// in both directions.
bool even(int32_t v) { return v > 0 && v % 2 == 0; }

// A bit rate of 0 asks for the layer's own: the highest-quality figure of the recorder's
// configuration for pictures of that size (a new configuration's default), 5 Mbit/s up to
// 640 x 480 and 6 Mbit/s above.
int32_t bitRateFor(int32_t requested, int32_t width, int32_t height)
{
    if (requested > 0) return requested;
    return width * height > 640 * 480 ? 6000000 : 5000000;
}

// Limits checked once at creation. Capping both sides at 4096 also keeps the later size arithmetic
// within 32 bits: 4096 x 4096 x 2 is 33,554,432.
bool validStatic(const IVIDENC1_Params& p)
{
    return p.size == IVIDENC1_PARAMS_SIZE && even(p.maxWidth) && even(p.maxHeight) && p.maxWidth <= 4096 &&
           p.maxHeight <= 4096 && p.maxFrameRate > 0 && p.maxBitRate >= 0 && p.maxInterFrameInterval <= 1 &&
           p.inputChromaFormat == XDM_YUV_422ILE && p.inputContentType == IVIDEO_PROGRESSIVE;
}

// Frame rates are in frames per 1000 seconds; the stream's time base must fit 16 bits.
AVRational timeBase(int32_t frameRate)
{
    AVRational tb{};
    // The time base is 1000/frameRate in lowest terms: 30000 gives 1/30, 29970 gives 100/2997. A
    // rate that cannot be reduced to terms of 65535 or less becomes the nearest fraction that can.
    av_reduce(&tb.num, &tb.den, 1000, frameRate, 65535);
    return tb;
}

}  // namespace

// One encoder instance. params stays as given at creation and bounds every later set of dynamic
// parameters; context, frame and sws are built together by open() for the picture size in dyn, so
// none of them may be replaced alone.
struct VIDENC1_Obj {
    IVIDENC1_Params params{};
    IVIDENC1_DynamicParams dyn{};
    qrcodec::av::CodecContext context;
    qrcodec::av::Frame frame;
    qrcodec::av::Packet packet;
    qrcodec::av::Sws sws;
    // Looked up once at creation and used by every open(). It points at libavcodec's own static
    // description, so it is not freed.
    const AVCodec* codec = nullptr;
    int64_t pts = 0;
    // Error bits of the last picture, 0 after a success; VIDENC1_control hands them out with the
    // status.
    int32_t extendedError = 0;

    // Holds new parameters against the creation limits. A captureWidth of 0 means rows without
    // padding; any other value must cover at least the picture's width.
    bool validDynamic(const IVIDENC1_DynamicParams& d) const
    {
        return d.size == IVIDENC1_DYNAMICPARAMS_SIZE && even(d.inputWidth) && even(d.inputHeight) &&
               d.inputWidth <= params.maxWidth && d.inputHeight <= params.maxHeight && d.targetFrameRate > 0 &&
               d.targetFrameRate <= params.maxFrameRate && d.targetBitRate >= 0 && d.intraFrameInterval >= 1 &&
               d.generateHeader == 0 && (d.captureWidth == 0 || d.captureWidth >= d.inputWidth) &&
               d.interFrameInterval <= 1 && d.mbDataFlag == 0;
    }

    // (Re)opens the libavcodec encoder for the dynamic parameters; the next picture is a key one.
    bool open(const IVIDENC1_DynamicParams& d)
    {
        // The new encoder is built in locals, and the object is touched only after every step has
        // succeeded. A failure on the way frees the locals and leaves the previous encoder and its
        // parameters in place.
        qrcodec::av::CodecContext c(avcodec_alloc_context3(codec));
        qrcodec::av::Frame f(av_frame_alloc());
        if (!c || !f) return false;
        c->width = d.inputWidth;
        c->height = d.inputHeight;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = timeBase(d.targetFrameRate);
        c->framerate = av_inv_q(c->time_base);
        c->bit_rate = bitRateFor(d.targetBitRate, d.inputWidth, d.inputHeight);
        c->gop_size = d.intraFrameInterval;
        // Without B pictures the encoder has nothing to reorder, so each picture sent yields its
        // packet at once. VIDENC1_process depends on this: it asks for one packet after each
        // picture and takes its absence as a failure.
        c->max_b_frames = 0;
        // With one thread the encoding runs on the caller's thread, the only one whose CPU time
        // EncoderCpu can see.
        c->thread_count = 1;
        if (avcodec_open2(c.get(), codec, nullptr) < 0) return false;

        f->format = AV_PIX_FMT_YUV420P;
        f->width = d.inputWidth;
        f->height = d.inputHeight;
        // The buffer's layout follows from format, width and height, so these must be set first.
        if (av_frame_get_buffer(f.get(), 0) < 0) return false;
        // Same size in and out: only the pixel layout and the vertical chroma resolution change.
        qrcodec::av::Sws s(sws_getContext(d.inputWidth, d.inputHeight, AV_PIX_FMT_UYVY422, d.inputWidth, d.inputHeight,
                                     AV_PIX_FMT_YUV420P, qrcodec::av::kSwsFlags, nullptr, nullptr, nullptr));
        if (!s) return false;

        context = std::move(c);
        frame = std::move(f);
        sws = std::move(s);
        // d may be this very dyn, as on a reset or after a refused picture; the self-assignment
        // does no harm.
        dyn = d;
        pts = 0;
        return true;
    }

    // The encoder may still hold the last picture; a fresh buffer then spares it a copy.
    bool writableFrame()
    {
        if (av_frame_is_writable(frame.get())) return true;
        // Unreferencing the frame resets its fields, so the size is saved first and put back
        // before the new buffer is requested.
        const int w = frame->width;
        const int h = frame->height;
        av_frame_unref(frame.get());
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = w;
        frame->height = h;
        return av_frame_get_buffer(frame.get(), 0) >= 0;
    }
};

VIDENC1_Handle VIDENC1_create(Engine_Handle engine, const char* name, const IVIDENC1_Params* params)
{
    qrcodec::trace::print(qrcodec::trace::kEncoder, 0, "VIDENC1_create> Enter(engine=%p, name='%s')", static_cast<void*>(engine),
                     name ? name : "(null)");
    const Engine_AlgDesc* alg = engineFindAlg(engine, name, kVideoEncoderType);
    if (alg == nullptr) return nullptr;
    if (params == nullptr || !validStatic(*params)) {
        qrcodec::trace::print(qrcodec::trace::kEncoder, 7, "VIDENC1_create> creation parameters refused");
        return nullptr;
    }
    auto obj = std::make_unique<VIDENC1_Obj>();
    obj->params = *params;
    obj->codec = avcodec_find_encoder_by_name(alg->fxns->codecName);
    obj->packet.reset(av_packet_alloc());
    // The values are positional, height ahead of width. A maxBitRate of 0 passes through as the
    // target, so bitRateFor picks the rate: 6 Mbit/s for 1280 x 960.
    const IVIDENC1_DynamicParams defaults{IVIDENC1_DYNAMICPARAMS_SIZE, params->maxHeight, params->maxWidth,
                                          params->maxFrameRate, params->maxFrameRate, params->maxBitRate,
                                          30, 0, 0, 0, 1, 0};
    if (obj->codec == nullptr || !obj->packet || !obj->open(defaults)) {
        qrcodec::trace::print(qrcodec::trace::kEncoder, 7, "VIDENC1_create> codec '%s' did not open", alg->fxns->codecName);
        return nullptr;
    }
    qrcodec::trace::print(qrcodec::trace::kEncoder, 2, "VIDENC1_create> %dx%d created", params->maxWidth, params->maxHeight);
    // From here the caller owns the object until VIDENC1_delete; on the earlier returns the
    // unique_ptr frees whatever was built.
    return obj.release();
}

void VIDENC1_delete(VIDENC1_Handle handle)
{
    qrcodec::trace::print(qrcodec::trace::kEncoder, 0, "VIDENC1_delete> Enter(handle=%p)", static_cast<void*>(handle));
    // Takes ownership back and frees the object at the end of the scope; a null handle is
    // harmless.
    std::unique_ptr<VIDENC1_Obj> owned(handle);
}

int32_t VIDENC1_control(VIDENC1_Handle handle, XDM_CmdId id, const IVIDENC1_DynamicParams* dynParams,
                        IVIDENC1_Status* status)
{
    qrcodec::trace::print(qrcodec::trace::kEncoder, 0, "VIDENC1_control> Enter(handle=%p, cmd=%d)", static_cast<void*>(handle),
                     static_cast<int>(id));
    if (handle == nullptr || status == nullptr || status->size != IVIDENC1_STATUS_SIZE) return XDM_EFAIL;
    switch (id) {
    case XDM_SETPARAMS: {
        if (dynParams == nullptr || !handle->validDynamic(*dynParams)) {
            status->extendedError = XDM_UNSUPPORTEDPARAM;
            qrcodec::trace::print(qrcodec::trace::kEncoder, 7, "VIDENC1_control> dynamic parameters refused");
            return XDM_EFAIL;
        }
        const auto& d = *dynParams;
        const auto& cur = handle->dyn;
        // Only the values built into the open encoder are compared. Reopening forces a key
        // picture, so repeating the same settings must not do it; a changed captureWidth merely
        // alters the pitch that VIDENC1_process works out.
        const bool same = d.inputWidth == cur.inputWidth && d.inputHeight == cur.inputHeight &&
                          d.targetFrameRate == cur.targetFrameRate && d.targetBitRate == cur.targetBitRate &&
                          d.intraFrameInterval == cur.intraFrameInterval;
        if (!same && !handle->open(d)) {
            status->extendedError = XDM_FATALERROR;
            return XDM_EFAIL;
        }
        handle->dyn = d;
        status->extendedError = 0;
        return XDM_EOK;
    }
    case XDM_RESET:
        // Reopening with unchanged parameters drops the reference picture and restarts the time
        // stamps at 0, so the next picture is a key one.
        if (!handle->open(handle->dyn)) {
            status->extendedError = XDM_FATALERROR;
            return XDM_EFAIL;
        }
        status->extendedError = 0;
        return XDM_EOK;
    case XDM_GETBUFINFO:
    case XDM_GETSTATUS: {
        const int32_t w = handle->dyn.inputWidth;
        const int32_t h = handle->dyn.inputHeight;
        status->extendedError = handle->extendedError;
        status->data = {};
        status->bufInfo = {};
        status->bufInfo.minNumInBufs = 1;
        status->bufInfo.minNumOutBufs = 1;
        // Two bytes per pixel in unpadded rows: 1280 x 960 gives 2,457,600.
        status->bufInfo.minInBufSize[0] = w * h * 2;
        status->bufInfo.minOutBufSize[0] = kMinOutBufSize;
        return XDM_EOK;
    }
    }
    return XDM_EUNSUPPORTED;
}

int32_t VIDENC1_process(VIDENC1_Handle handle, const IVIDEO1_BufDescIn* inBufs, const XDM_BufDesc* outBufs,
                        const IVIDENC1_InArgs* inArgs, IVIDENC1_OutArgs* outArgs)
{
    // Declared ahead of the checks so that every return path is counted, including a reopening
    // after a refused picture.
    const EncoderCpu measured;
    if (handle == nullptr || inBufs == nullptr || outBufs == nullptr || inArgs == nullptr || outArgs == nullptr) {
        return XDM_EFAIL;
    }
    outArgs->extendedError = 0;
    outArgs->bytesGenerated = 0;
    outArgs->encodedFrameType = IVIDEO_P_FRAME;
    outArgs->inputFrameSkip = 0;
    outArgs->outputID = inArgs->inputID;
    // Stores the bits in both the handle and outArgs, so a later XDM_GETSTATUS still reports them.
    const auto fail = [&](int32_t bits, const char* why) {
        handle->extendedError = outArgs->extendedError = bits;
        qrcodec::trace::print(qrcodec::trace::kEncoder, 7, "VIDENC1_process> %s", why);
        return XDM_EFAIL;
    };
    if (inArgs->size != IVIDENC1_INARGS_SIZE || outArgs->size != IVIDENC1_OUTARGS_SIZE) {
        return fail(XDM_FATALERROR | XDM_UNSUPPORTEDPARAM, "argument records of the wrong size");
    }

    const int32_t w = handle->dyn.inputWidth;
    const int32_t h = handle->dyn.inputHeight;
    // Bytes per row: the caller's pitch if given, else the capture width at two bytes per pixel,
    // else unpadded rows. With no framePitch, a captureWidth of 1312 gives 2624; if that is 0 as
    // well, a 1280-wide picture gives 2560.
    const int32_t pitch = inBufs->framePitch > 0 ? inBufs->framePitch
                          : handle->dyn.captureWidth > 0 ? handle->dyn.captureWidth * 2 : w * 2;
    const XDM1_SingleBufDesc& in = inBufs->bufDesc[0];
    // The last row needs no padding behind it. For 1280 x 960 at pitch 2624 the buffer must hold
    // 2624 x 959 + 2560 = 2,518,976 bytes.
    if (inBufs->numBufs < 1 || inBufs->frameWidth != w || inBufs->frameHeight != h || pitch < w * 2 ||
        in.buf == nullptr || in.bufSize < pitch * (h - 1) + w * 2) {
        return fail(XDM_FATALERROR | XDM_UNSUPPORTEDINPUT, "input picture does not match the encoder's size");
    }
    if (outBufs->numBufs < 1 || outBufs->bufs == nullptr || outBufs->bufs[0] == nullptr ||
        outBufs->bufSizes == nullptr || outBufs->bufSizes[0] <= 0) {
        return fail(XDM_FATALERROR | XDM_UNSUPPORTEDPARAM, "no output buffer");
    }

    // Must precede the conversion, which would otherwise overwrite a picture the encoder may still
    // be using as its reference.
    if (!handle->writableFrame()) return fail(XDM_FATALERROR, "no picture memory");
    const uint8_t* src[1] = {in.buf};
    const int srcStride[1] = {pitch};
    sws_scale(handle->sws.get(), src, srcStride, 0, h, handle->frame->data, handle->frame->linesize);
    // Counts pictures in time base units, one per frame period. The encoder needs rising values,
    // and open() restarts them at 0 along with it.
    handle->frame->pts = handle->pts++;

    AVPacket* pkt = handle->packet.get();
    // libavcodec keeps a picture it encoded as the reference of the next one, whether or not the
    // caller gets it. A picture that is not handed out must not be predicted from: the encoder
    // starts afresh, and the next picture is a key picture.
    const auto refuse = [&](int32_t bits, const char* why) {
        handle->open(handle->dyn);
        return fail(bits, why);
    };
    if (avcodec_send_frame(handle->context.get(), handle->frame.get()) < 0 ||
        avcodec_receive_packet(handle->context.get(), pkt) < 0) {
        return refuse(XDM_FATALERROR, "the codec refused the picture");
    }
    // Both limits apply: a buffer of 655,378 bytes still takes a picture of at most 655,360, since
    // the other 18 are room for a stream header.
    if (pkt->size > std::min(outBufs->bufSizes[0], kLargestPicture)) {
        av_packet_unref(pkt);
        return refuse(XDM_INSUFFICIENTDATA, "picture larger than the output buffer or a frame record");
    }
    // The data belongs to the packet, so it is copied out before the packet is unreferenced for
    // reuse.
    std::memcpy(outBufs->bufs[0], pkt->data, static_cast<size_t>(pkt->size));
    outArgs->bytesGenerated = pkt->size;
    outArgs->encodedFrameType = (pkt->flags & AV_PKT_FLAG_KEY) ? IVIDEO_I_FRAME : IVIDEO_P_FRAME;
    av_packet_unref(pkt);
    handle->extendedError = 0;
    qrcodec::trace::print(qrcodec::trace::kEncoder, 3, "VIDENC1_process> %d bytes, type %d", outArgs->bytesGenerated,
                     outArgs->encodedFrameType);
    return XDM_EOK;
}

// Covers VIDENC1_process only; encoders opened by VIDENC1_create or VIDENC1_control are not
// counted.
double qrcodec::encoder_cpu_seconds() { return static_cast<double>(encoderCpuNs.load(std::memory_order_relaxed)) / 1e9; }
