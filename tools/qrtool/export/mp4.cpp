#include "export/mp4.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "export/audio_layout.h"
#include "export/av_handles.h"
#include "export/gps_units.h"
#include "export/sound_track.h"
#include "qrformat/file_info.h"
#include "qrformat/record_reader.h"

namespace qrexport {

namespace {

constexpr AVRational kVideoTimeBase{1, 90000};
constexpr int64_t kTicksPerMs = 90;
constexpr int64_t kAacBitRate = 96000;

struct ParserClose {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

Packet new_packet()
{
    Packet p(av_packet_alloc());
    if (!p) throw AvError("out of memory");
    return p;
}

// The picture size from the video object layer header, or else from the file information.
std::optional<qrf::VideoSize> picture_size(const Scan& scan)
{
    std::unique_ptr<AVCodecParserContext, ParserClose> parser(av_parser_init(AV_CODEC_ID_MPEG4));
    std::unique_ptr<AVCodecContext, CodecCloser> ctx(avcodec_alloc_context3(nullptr));
    if (parser && ctx) {
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        std::vector<uint8_t> bytes(scan.stream_headers);
        bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE);
        uint8_t* out = nullptr;
        int out_size = 0;
        av_parser_parse2(parser.get(), ctx.get(), &out, &out_size, bytes.data(),
                         static_cast<int>(scan.stream_headers.size()), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (ctx->width > 0 && ctx->height > 0) return qrf::VideoSize{ctx->width, ctx->height};
    }
    if (scan.info) return qrf::video_size(scan.info->video_res);
    return std::nullopt;
}

// The unit resets its clock to 1970 at every boot and only GPS sets it, so a clock before this
// (2001-01-01) was never set and tells no date.
constexpr int64_t kClockSetAfterS = 978307200;

// The first picture's time in UTC, for the file's and the tracks' creation time, so that
// players and photo tools line the video up with the track; none while the clock was not set.
std::optional<std::string> creation_time(const Scan& scan)
{
    const int64_t utc_ms = scan.first_picture_ms - int64_t{scan.time_zone()} * 3600 * 1000;
    if (utc_ms < kClockSetAfterS * 1000) return std::nullopt;
    return iso_utc(utc_ms, true);
}

class Muxer {
public:
    explicit Muxer(const std::filesystem::path& out)
    {
        AVFormatContext* oc = nullptr;
        check(avformat_alloc_output_context2(&oc, nullptr, "mp4", out.c_str()), "mp4 muxer");
        oc_.reset(oc);
    }
    // Before the header is written: on the file and on every stream made so far.
    void set_creation_time(const std::string& iso)
    {
        check(av_dict_set(&oc_->metadata, "creation_time", iso.c_str(), 0), "creation time");
        for (unsigned i = 0; i < oc_->nb_streams; ++i)
            check(av_dict_set(&oc_->streams[i]->metadata, "creation_time", iso.c_str(), 0), "creation time");
    }
    AVFormatContext* get() const { return oc_.get(); }
    void open(const std::filesystem::path& out)
    {
        check(avio_open(&oc_->pb, out.c_str(), AVIO_FLAG_WRITE), "cannot open the output");
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "+faststart", 0);
        const int r = avformat_write_header(oc_.get(), &options);
        av_dict_free(&options);
        check(r, "mp4 header");
    }
    void write(AVPacket* p, AVRational from, const AVStream* st)
    {
        av_packet_rescale_ts(p, from, st->time_base);
        p->stream_index = st->index;
        check(av_interleaved_write_frame(oc_.get(), p), "mp4 write");
    }
    void finish() { check(av_write_trailer(oc_.get()), "mp4 trailer"); }

private:
    std::unique_ptr<AVFormatContext, OutputCloser> oc_;
};

// The pictures in order, each held back until the next one gives its duration.
class VideoTrack {
public:
    VideoTrack(Muxer& mux, const Scan& scan) : mux_(mux), origin_ms_(scan.first_picture_ms)
    {
        const auto size = picture_size(scan);
        if (!size) throw AvError("the picture size is unknown");
        st_ = avformat_new_stream(mux.get(), nullptr);
        if (st_ == nullptr) throw AvError("out of memory");
        AVCodecParameters* par = st_->codecpar;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_MPEG4;
        par->width = size->width;
        par->height = size->height;
        par->extradata = static_cast<uint8_t*>(av_mallocz(scan.stream_headers.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (par->extradata == nullptr) throw AvError("out of memory");
        std::memcpy(par->extradata, scan.stream_headers.data(), scan.stream_headers.size());
        par->extradata_size = static_cast<int>(scan.stream_headers.size());
        st_->time_base = kVideoTimeBase;
    }

    void add(const qrf::Record& r, bool key)
    {
        int64_t pts = (record_ms(r.info) - origin_ms_) * kTicksPerMs;
        if (pending_ && pts <= pending_->pts) pts = pending_->pts + 1;  // a clock set back
        Packet p = new_packet();
        check(av_new_packet(p.get(), static_cast<int>(r.payload.size())), "picture");
        std::memcpy(p->data, r.payload.data(), r.payload.size());
        p->pts = p->dts = pts;
        if (key) p->flags |= AV_PKT_FLAG_KEY;
        if (pending_) {
            last_duration_ = pts - pending_->pts;
            pending_->duration = last_duration_;
            mux_.write(pending_.get(), kVideoTimeBase, st_);
        }
        pending_ = std::move(p);
    }

    void flush()
    {
        if (!pending_) return;
        pending_->duration = last_duration_;
        mux_.write(pending_.get(), kVideoTimeBase, st_);
        pending_.reset();
    }

private:
    Muxer& mux_;
    int64_t origin_ms_;
    AVStream* st_ = nullptr;
    Packet pending_;
    int64_t last_duration_ = 3000;  // one picture at 30 per second
};

// Sound samples in, AAC packets out, in frames of the encoder's size.
class AudioTrack {
public:
    explicit AudioTrack(Muxer& mux) : mux_(mux)
    {
        const AVCodec* aac = avcodec_find_encoder_by_name("aac");
        if (aac == nullptr) throw AvError("no AAC encoder in this libavcodec");
        enc_.reset(avcodec_alloc_context3(aac));
        if (!enc_) throw AvError("out of memory");
        enc_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        enc_->sample_rate = kSampleRate;
        av_channel_layout_default(&enc_->ch_layout, 1);
        enc_->bit_rate = kAacBitRate;
        enc_->time_base = AVRational{1, kSampleRate};
        if (mux.get()->oformat->flags & AVFMT_GLOBALHEADER) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(enc_.get(), aac, nullptr), "AAC encoder");
        st_ = avformat_new_stream(mux.get(), nullptr);
        if (st_ == nullptr) throw AvError("out of memory");
        check(avcodec_parameters_from_context(st_->codecpar, enc_.get()), "AAC parameters");
        st_->time_base = enc_->time_base;
        frame_.reset(av_frame_alloc());
        if (!frame_) throw AvError("out of memory");
        frame_->format = enc_->sample_fmt;
        frame_->sample_rate = kSampleRate;
        check(av_channel_layout_copy(&frame_->ch_layout, &enc_->ch_layout), "channel layout");
        frame_->nb_samples = enc_->frame_size;
        check(av_frame_get_buffer(frame_.get(), 0), "audio frame");
    }

    // 16-bit little-endian samples.
    void add(std::span<const uint8_t> pcm)
    {
        for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
            const auto v = static_cast<int16_t>(qrf::get_u16(pcm.data() + i));
            put(static_cast<float>(v) / 32768.0F);
        }
    }
    void add_silence(int64_t count)
    {
        for (int64_t i = 0; i < count; ++i) put(0.0F);
    }

    void flush()
    {
        if (fill_ > 0) {
            if (!(enc_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
                while (fill_ < enc_->frame_size) samples()[fill_++] = 0.0F;
            }
            frame_->nb_samples = fill_;
            send(frame_.get());
        }
        send(nullptr);
    }

private:
    float* samples() { return reinterpret_cast<float*>(frame_->data[0]); }
    void put(float v)
    {
        samples()[fill_++] = v;
        if (fill_ == enc_->frame_size) send(frame_.get());
    }
    void send(AVFrame* f)
    {
        if (f != nullptr) {
            f->pts = written_;
            written_ += fill_;
            fill_ = 0;
        }
        check(avcodec_send_frame(enc_.get(), f), "AAC encode");
        Packet p = new_packet();
        for (;;) {
            const int r = avcodec_receive_packet(enc_.get(), p.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
            check(r, "AAC encode");
            mux_.write(p.get(), enc_->time_base, st_);
        }
        if (f != nullptr) check(av_frame_make_writable(frame_.get()), "audio frame");
    }

    Muxer& mux_;
    std::unique_ptr<AVCodecContext, CodecCloser> enc_;
    std::unique_ptr<AVFrame, FrameFree> frame_;
    AVStream* st_ = nullptr;
    int64_t written_ = 0;
    int fill_ = 0;
};

void remux(const Scan& scan, std::istream& in, const std::filesystem::path& out)
{
    Muxer mux(out);
    VideoTrack video(mux, scan);
    std::optional<AudioTrack> audio;
    if (!scan.audio_ms.empty()) audio.emplace(mux);
    SoundTrack sound(scan);
    if (const auto created = creation_time(scan)) mux.set_creation_time(*created);
    mux.open(out);

    qrf::RecordReader reader(in, scan.records_end);
    bool key_seen = false;
    while (const auto r = reader.next()) {
        const uint16_t type = r->info.type;
        if (type == qrf::kTypeIFrame || type == qrf::kTypePFrame) {
            key_seen = key_seen || type == qrf::kTypeIFrame;
            if (key_seen) video.add(*r, type == qrf::kTypeIFrame);
        } else if (type == qrf::kTypeAudio && audio) {
            const auto piece = sound.next(r->payload);
            audio->add_silence(piece.silence);
            audio->add(piece.samples);
        }
    }
    video.flush();
    if (audio) audio->flush();
    mux.finish();
}

}  // namespace

Outcome write_mp4(const Scan& scan, std::istream& in, const std::filesystem::path& out)
{
    if (scan.pictures == 0) return Outcome::nothing("no key picture to begin the video with");
    if (scan.stream_headers.empty()) return Outcome::nothing("no stream headers in front of any key picture");
    try {
        remux(scan, in, out);
        return Outcome::written();
    } catch (const AvError& e) {
        std::error_code ec;
        std::filesystem::remove(out, ec);
        return Outcome::failed(e.what());
    }
}

}  // namespace qrexport
