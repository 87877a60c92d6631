/*
 * Turns a recording into an H.264 MP4 in two stages: a remux to a temporary file, then a transcode
 * of that file. The Transcoder's constructor opens the input, both codecs and the output, and
 * run() then pumps packets through them. Pictures go through the decoder, drain_decoder, the
 * encoder and drain_encoder to write(), while sound packets go straight to write(). Picture times
 * stay in the input stream's time base until write() rescales them. A libav failure travels as an
 * AvError up to write_browser_video, which turns it into a failed outcome.
 */
#include "view/transcode.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "export/av_handles.h"
#include "export/mp4.h"

namespace qrview {

namespace {

namespace fs = std::filesystem;
using qrexport::AvError;
using qrexport::check;
using qrexport::CodecContext;
using qrexport::Frame;
using qrexport::Outcome;
using qrexport::Output;
using qrexport::Packet;

// libx264's speed and quality: "veryfast" keeps a card's worth of video quick to build while
// the picture stays close to the recorded one at CRF 23. No B-pictures, so every output
// picture is presented in the order it is decoded and keeps its recorded time exactly; a key
// picture every two seconds keeps seeking in the browser quick.
constexpr const char* kPreset = "veryfast";
constexpr const char* kCrf = "23";
// Counted in pictures, so it means two seconds only at 30 a second; at 15 a second it would be
// four.
constexpr int kKeyInterval = 60;

struct InputCloser {
    void operator()(AVFormatContext* ic) const { avformat_close_input(&ic); }
};

// Takes ownership of a fresh libav allocation and turns a null one into an AvError, so callers
// need no check of their own.
template <typename Handle>
Handle owned(typename Handle::pointer p)
{
    if (p == nullptr) throw AvError("out of memory");
    return Handle(p);
}

// Removes the remuxed intermediate however the transcoding ends.
class TempFile {
public:
    explicit TempFile(fs::path path) : path_(std::move(path)) {}
    ~TempFile()
    {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which matters in a destructor
        // that may run during unwinding. A file that was never made is no error.
        fs::remove(path_, ec);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class Transcoder {
public:
    Transcoder(const fs::path& in, const fs::path& out, const std::function<void(double)>& progress)
        : progress_(progress)
    {
        AVFormatContext* ic = nullptr;
        check(avformat_open_input(&ic, in.c_str(), nullptr, nullptr), "remuxed video");
        // Owned at once, so that a throw from any later step still closes the input.
        in_.reset(ic);
        check(avformat_find_stream_info(ic, nullptr), "remuxed video");
        video_in_ = check(av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0), "no video stream");
        // Not checked: a negative index means a recording without sound, and then no sound stream
        // is made.
        audio_in_ = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        const AVStream* vs = ic->streams[video_in_];
        time_base_ = vs->time_base;

        const AVCodec* mpeg4 = avcodec_find_decoder(vs->codecpar->codec_id);
        if (mpeg4 == nullptr) throw AvError("no decoder for the recorded pictures");
        dec_ = owned<CodecContext>(avcodec_alloc_context3(mpeg4));
        check(avcodec_parameters_to_context(dec_.get(), vs->codecpar), "decoder parameters");
        dec_->pkt_timebase = time_base_;
        check(avcodec_open2(dec_.get(), mpeg4, nullptr), "MPEG-4 decoder");

        AVFormatContext* oc = nullptr;
        check(avformat_alloc_output_context2(&oc, nullptr, "mp4", out.c_str()), "mp4 muxer");
        out_.reset(oc);
        // Needs out_ for the container's flags, and must come before the stream parameters are
        // copied, because the encoder's headers exist only once it is open.
        open_encoder(*vs->codecpar);
        video_out_ = new_stream();
        check(avcodec_parameters_from_context(video_out_->codecpar, enc_->get()), "H.264 parameters");
        // Only a request: the muxer may choose another time base when the header is written, so
        // write() reads the stream's own value for each packet.
        video_out_->time_base = time_base_;
        if (audio_in_ >= 0) {
            audio_out_ = new_stream();
            check(avcodec_parameters_copy(audio_out_->codecpar, ic->streams[audio_in_]->codecpar), "sound parameters");
            // Zero lets the mp4 muxer choose its own tag for the codec.
            audio_out_->codecpar->codec_tag = 0;
            audio_out_->time_base = ic->streams[audio_in_]->time_base;
        }
        check(avio_open(&oc->pb, out.c_str(), AVIO_FLAG_WRITE), "cannot open the output");
        AVDictionary* options = nullptr;
        // Puts the index ahead of the media data, so a browser can start playing before it has the
        // whole file.
        av_dict_set(&options, "movflags", "+faststart", 0);
        const int r = avformat_write_header(oc, &options);
        av_dict_free(&options);
        check(r, "mp4 header");
    }

    // Good for one call: it flushes both codecs and moves the result out.
    BrowserVideo run()
    {
        auto packet = owned<Packet>(av_packet_alloc());
        auto frame = owned<Frame>(av_frame_alloc());
        while (av_read_frame(in_.get(), packet.get()) >= 0) {
            if (packet->stream_index == video_in_) {
                // Kept before decoding, since drain_encoder looks the duration up again by the
                // same time.
                durations_[packet->pts] = packet->duration;
                // A picture the decoder cannot read is left out; its neighbours keep their times.
                if (avcodec_send_packet(dec_.get(), packet.get()) >= 0) drain_decoder(*frame);
            } else if (packet->stream_index == audio_in_) {
                write(*packet, in_->streams[audio_in_]->time_base, audio_out_);
            }
            av_packet_unref(packet.get());
        }
        // A null packet makes the decoder give up the pictures it still holds. They must reach the
        // encoder before its own null frame, after which it accepts no more.
        avcodec_send_packet(dec_.get(), nullptr);
        drain_decoder(*frame);
        check(avcodec_send_frame(enc_->get(), nullptr), "H.264 encode");
        drain_encoder();
        check(av_write_trailer(out_.get()), "mp4 trailer");
        // With a time base of 1/90000, an end of 900000 ticks gives 10 seconds.
        result_.duration_s = static_cast<double>(end_pts_) * av_q2d(time_base_);
        return std::move(result_);
    }

private:
    void open_encoder(const AVCodecParameters& pictures)
    {
        const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
        if (x264 == nullptr) throw AvError("this libavcodec has no libx264 encoder");
        enc_.emplace(owned<CodecContext>(avcodec_alloc_context3(x264)));
        AVCodecContext* e = enc_->get();
        e->width = pictures.width;
        e->height = pictures.height;
        e->pix_fmt = AV_PIX_FMT_YUV420P;
        // The same unit as the input, so picture times pass through unscaled and match the keys of
        // durations_.
        e->time_base = time_base_;
        // A nominal rate; the real spacing of the pictures comes from their timestamps.
        e->framerate = AVRational{30, 1};
        e->gop_size = kKeyInterval;
        e->max_b_frames = 0;
        if (out_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", kPreset, 0);
        av_dict_set(&options, "crf", kCrf, 0);
        const int r = avcodec_open2(e, x264, &options);
        av_dict_free(&options);
        check(r, "H.264 encoder");
    }

    AVStream* new_stream()
    {
        AVStream* st = avformat_new_stream(out_.get(), nullptr);
        if (st == nullptr) throw AvError("out of memory");
        return st;
    }

    void drain_decoder(AVFrame& frame)
    {
        while (avcodec_receive_frame(dec_.get(), &frame) >= 0) {
            // The encoder was opened for one fixed size and format, and nothing here scales or
            // converts.
            if (frame.format != AV_PIX_FMT_YUV420P || frame.width != enc_->get()->width ||
                frame.height != enc_->get()->height)
                throw AvError("a picture of another size or format than the first");
            const int64_t pts = frame.best_effort_timestamp;
            frame.pts = pts;
            // Clears the type the decoder left, which libx264 would otherwise take as a demand and
            // make key pictures wherever the recording had them.
            frame.pict_type = AV_PICTURE_TYPE_NONE;
            const double at = static_cast<double>(pts) * av_q2d(time_base_);
            result_.picture_s.push_back(at);
            // Reports at most once per second of video: pictures at 0, 0.4, 0.8 and 1.2 report 0
            // and 1.2, and the next report waits for 2.2.
            if (at >= next_report_s_) {
                progress_(at);
                next_report_s_ = at + 1;
            }
            // The encoder is drained after every picture, so it has room for the next one and any
            // negative result here is a real failure.
            check(avcodec_send_frame(enc_->get(), &frame), "H.264 encode");
            av_frame_unref(&frame);
            drain_encoder();
        }
    }

    void drain_encoder()
    {
        auto packet = owned<Packet>(av_packet_alloc());
        for (;;) {
            const int r = avcodec_receive_packet(enc_->get(), packet.get());
            // Both are normal stops: the encoder wants another picture, or it has been flushed
            // empty.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            check(r, "H.264 encode");
            const auto d = durations_.find(packet->pts);
            if (d != durations_.end()) packet->duration = d->second;
            // Must precede write(), which rescales the packet and hands its contents to the muxer.
            // A last picture at 87000 lasting 3000 ends the video at 90000.
            end_pts_ = std::max(end_pts_, packet->pts + packet->duration);
            write(*packet, time_base_, video_out_);
        }
    }

    // Changes the packet in place and gives its data to the muxer, so the caller must not read it
    // afterwards.
    void write(AVPacket& p, AVRational from, const AVStream* st)
    {
        av_packet_rescale_ts(&p, from, st->time_base);
        p.stream_index = st->index;
        check(av_interleaved_write_frame(out_.get(), &p), "mp4 write");
    }

    // A reference, so the caller's function must outlive the Transcoder.
    const std::function<void(double)>& progress_;
    std::unique_ptr<AVFormatContext, InputCloser> in_;
    Output out_;
    CodecContext dec_;
    std::optional<CodecContext> enc_;
    int video_in_ = -1;
    int audio_in_ = -1;
    AVStream* video_out_ = nullptr;
    AVStream* audio_out_ = nullptr;
    AVRational time_base_{1, 90000};
    std::map<int64_t, int64_t> durations_;  // input picture time -> its duration
    int64_t end_pts_ = 0;
    double next_report_s_ = 0;
    BrowserVideo result_;
};

}  // namespace

// For an output named card.mp4 the remux goes to .card.mp4.remux.mp4 in the same directory. If
// that stage does not end as Written, its outcome is returned and no transcoding starts.
BrowserVideo write_browser_video(const qrexport::Scan& scan, std::istream& in, const fs::path& out,
                                 const std::function<void(double)>& progress)
{
    // Appended, not "literal" + string: GCC 12 at -O3 falsely reports an overlap there.
    const TempFile remuxed(out.parent_path() / std::string(".").append(out.filename().string()).append(".remux.mp4"));
    BrowserVideo video;
    video.outcome = qrexport::write_mp4(scan, in, remuxed.path());
    if (video.outcome.kind != Outcome::Kind::Written) return video;
    try {
        return Transcoder(remuxed.path(), out, progress).run();
    } catch (const AvError& e) {
        std::error_code ec;
        // The Transcoder is already destroyed when the handler runs, so the partial output is
        // removed after its handles are released.
        fs::remove(out, ec);
        video.outcome = Outcome::failed(e.what());
        return video;
    }
}

}  // namespace qrview
