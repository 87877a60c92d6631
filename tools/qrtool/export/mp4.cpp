/*
 * Writes MP4 files through libavformat in two ways: remux() copies the pictures of one recording,
 * and write_montage_file() follows a plan of records, copying some pictures and re-encoding
 * others. Both make the Muxer first, then the tracks, which add their streams to it, and open it
 * after that, because the header describes the streams. The tracks turn records into timed packets
 * for the Muxer and are flushed before the trailer is written. Failures travel as exceptions up to
 * write_mp4() and write_montage(), which remove the partial file and return an Outcome.
 */
#include "export/mp4.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <span>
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
#include "export/overlay.h"
#include "qrformat/file_info.h"
#include "qrformat/record_reader.h"

namespace qrexport {

namespace {

// Whole milliseconds convert without rounding: 90000 / 1000 is 90 ticks, so a picture at 33 ms
// lands on tick 2970 and no error builds up over a long video.
constexpr AVRational kVideoTimeBase{1, 90000};
constexpr int64_t kTicksPerMs = 90;
constexpr int64_t kAacBitRate = 96000;

struct ParserClose {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
// An empty packet; av_new_packet() or avcodec_receive_packet() gives it data later. Throws when
// memory runs out, so callers need no null test.
Packet new_packet()
{
    Packet p(av_packet_alloc());
    if (!p) throw AvError("out of memory");
    return p;
}

// The picture size from the video object layer header, or else from the file information.
std::optional<qrf::VideoSize> picture_size(const Scan& scan)
{
    // The parser reads width and height out of the header bytes into `ctx`, without a decoder
    // being opened.
    std::unique_ptr<AVCodecParserContext, ParserClose> parser(av_parser_init(AV_CODEC_ID_MPEG4));
    CodecContext ctx(avcodec_alloc_context3(nullptr));
    if (parser && ctx) {
        // The buffer is one whole unit; without this flag the parser would wait for the next start
        // code before giving anything out.
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        std::vector<uint8_t> bytes(scan.stream_headers);
        // libavcodec may read a little past the end of its input, so zero bytes follow the
        // headers; the size passed below leaves them out.
        bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE);
        uint8_t* out = nullptr;
        int out_size = 0;
        // The outcome is judged by the width and height in `ctx` alone: if they stay zero, the
        // file information decides.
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
    // The unit's clock runs in local time, so the zone's hours come off: with a time_zone() of 2,
    // 7,200,000 ms are subtracted and 12:00 becomes 10:00 UTC.
    const int64_t utc_ms = scan.first_picture_ms - int64_t{scan.time_zone()} * 3600 * 1000;
    if (utc_ms < kClockSetAfterS * 1000) return std::nullopt;
    return iso_utc(utc_ms, true);
}

// Owns the output context. The calls must come in order: constructor, streams, creation time and
// chapters, open(), write() for the packets, finish().
class Muxer {
public:
    explicit Muxer(const std::filesystem::path& out)
    {
        // A failed allocation leaves `oc` null, so the throw in check() comes before there is
        // anything for `oc_` to own.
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
    // The streams must all exist by now. Writing the header may also change a stream's time base,
    // which is why write() rescales to st->time_base and not to the one the track asked for.
    void open(const std::filesystem::path& out)
    {
        check(avio_open(&oc_->pb, out.c_str(), AVIO_FLAG_WRITE), "cannot open the output");
        AVDictionary* options = nullptr;
        // The index is complete only when the last packet is in, so the muxer moves it to the
        // front in a second pass during av_write_trailer(); finish() can take a while on a large
        // file.
        av_dict_set(&options, "movflags", "+faststart", 0);
        // The result is kept until the dictionary is freed, since check() may throw.
        const int r = avformat_write_header(oc_.get(), &options);
        av_dict_free(&options);
        check(r, "mp4 header");
    }
    // `from` is the time base the packet's times and duration are in.
    void write(AVPacket* p, AVRational from, const AVStream* st)
    {
        av_packet_rescale_ts(p, from, st->time_base);
        p->stream_index = st->index;
        // The muxer queues packets until it can order them across streams, so sound and pictures
        // may be handed in as they come. Within a stream the times must rise. The call takes over
        // the packet's data and leaves `p` blank for reuse.
        check(av_interleaved_write_frame(oc_.get(), p), "mp4 write");
    }
    // Both tracks must have been flushed, or their last packets would be missing from the index.
    void finish() { check(av_write_trailer(oc_.get()), "mp4 trailer"); }

private:
    Output oc_;
};

// The pictures in order, each held back until the next one gives its duration.
class VideoTrack {
public:
    // Adds the stream, so it has to run before Muxer::open(). `headers` is copied and need not
    // outlive the call.
    VideoTrack(Muxer& mux, qrf::VideoSize size, std::span<const uint8_t> headers) : mux_(mux)
    {
        st_ = avformat_new_stream(mux.get(), nullptr);
        if (st_ == nullptr) throw AvError("out of memory");
        AVCodecParameters* par = st_->codecpar;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_MPEG4;
        par->width = size.width;
        par->height = size.height;
        // The stream frees this buffer with libavutil's allocator, so it must come from there. The
        // zeroed padding is for bit readers that run past the end and is not counted in
        // extradata_size.
        par->extradata = static_cast<uint8_t*>(av_mallocz(headers.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (par->extradata == nullptr) throw AvError("out of memory");
        std::memcpy(par->extradata, headers.data(), headers.size());
        par->extradata_size = static_cast<int>(headers.size());
        st_->time_base = kVideoTimeBase;
    }

    // A picture shown from `at_ms` on the video's timeline.
    void add(std::span<const uint8_t> payload, int64_t at_ms, bool key)
    {
        int64_t pts = at_ms * kTicksPerMs;
        // The muxer refuses times that do not rise. With the pending picture at 1000 ms (90000)
        // and this one at 990 ms (89100), this one goes to 90001; later ones creep on tick by tick
        // until the clock has caught up.
        if (pending_ && pts <= pending_->pts) pts = pending_->pts + 1;  // a clock set back
        Packet p = new_packet();
        check(av_new_packet(p.get(), static_cast<int>(payload.size())), "picture");
        // Copied, because the packet is kept until the next call while the caller's buffer need
        // not be.
        std::memcpy(p->data, payload.data(), payload.size());
        // Decoding order is display order: no picture here refers to a later one.
        p->pts = p->dts = pts;
        // Players seek to the pictures marked this way.
        if (key) p->flags |= AV_PKT_FLAG_KEY;
        if (pending_) {
            // Two pictures 33 ms apart give 2970 ticks. The value is kept for flush(), which has
            // no next picture to measure against.
            last_duration_ = pts - pending_->pts;
            pending_->duration = last_duration_;
            mux_.write(pending_.get(), kVideoTimeBase, st_);
        }
        pending_ = std::move(p);
    }

    // The last picture is given the duration of the one before it, or 3000 ticks if it is the only
    // one. A second call does nothing.
    void flush()
    {
        if (!pending_) return;
        pending_->duration = last_duration_;
        mux_.write(pending_.get(), kVideoTimeBase, st_);
        pending_.reset();
    }

private:
    Muxer& mux_;
    AVStream* st_ = nullptr;
    Packet pending_;
    int64_t last_duration_ = 3000;  // one picture at 30 per second
};

// Sound samples in, AAC packets out, in frames of the encoder's size.
class AudioTrack {
public:
    // Opens the encoder first and makes the stream from it, since the stream parameters, AAC
    // configuration included, are filled in by avcodec_open2(). Must run before Muxer::open().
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
        // MP4 keeps the AAC configuration once in the header and not in the packets; the encoder
        // has to know this before it is opened.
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
        // av_frame_get_buffer() sizes the buffer from format, layout and sample count, so all
        // three are set before it.
        frame_->nb_samples = enc_->frame_size;
        check(av_frame_get_buffer(frame_.get(), 0), "audio frame");
    }

    // 16-bit little-endian samples.
    void add(std::span<const uint8_t> pcm)
    {
        // An odd byte at the end is dropped: 5 bytes give 2 samples.
        for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
            const auto v = static_cast<int16_t>(qrf::get_u16(pcm.data() + i));
            // Scales to the encoder's range: -32768 becomes -1.0 and 32767 just under 1.0.
            put(static_cast<float>(v) / 32768.0F);
        }
    }
    // `count` is in samples. Silence goes through the same frames as sound, so it moves the
    // timeline on by exactly that much; zero or less adds nothing.
    void add_silence(int64_t count)
    {
        for (int64_t i = 0; i < count; ++i) put(0.0F);
    }

    // Sends the part-filled frame, then drains the encoder. Nothing may be added afterwards.
    void flush()
    {
        if (fill_ > 0) {
            // An encoder that takes no short last frame gets it filled up with silence; otherwise
            // only the `fill_` real samples are sent.
            if (!(enc_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
                while (fill_ < enc_->frame_size) samples()[fill_++] = 0.0F;
            }
            frame_->nb_samples = fill_;
            send(frame_.get());
        }
        // A null frame tells the encoder that its input has ended, so it gives out the packets it
        // still holds.
        send(nullptr);
    }

private:
    // One channel in planar float, so the first plane holds all the samples.
    float* samples() { return reinterpret_cast<float*>(frame_->data[0]); }
    void put(float v)
    {
        // A full frame is sent at once and send() sets `fill_` back to 0, so the index stays below
        // frame_size.
        samples()[fill_++] = v;
        if (fill_ == enc_->frame_size) send(frame_.get());
    }
    void send(AVFrame* f)
    {
        if (f != nullptr) {
            // Time is counted in samples, the encoder's time base: with a frame size of 1024 the
            // frames start at 0, 1024, 2048. flush() may send fewer, hence `fill_` and not
            // frame_size.
            f->pts = written_;
            written_ += fill_;
            fill_ = 0;
        }
        check(avcodec_send_frame(enc_.get(), f), "AAC encode");
        Packet p = new_packet();
        for (;;) {
            const int r = avcodec_receive_packet(enc_.get(), p.get());
            // EAGAIN means the encoder wants more input, EOF that it is drained; anything else
            // negative is an error.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
            check(r, "AAC encode");
            mux_.write(p.get(), enc_->time_base, st_);
        }
        // The encoder may still hold a reference to the samples; this gives the frame a buffer of
        // its own before put() writes into it again.
        if (f != nullptr) check(av_frame_make_writable(frame_.get()), "audio frame");
    }

    Muxer& mux_;
    CodecContext enc_;
    Frame frame_;
    AVStream* st_ = nullptr;
    int64_t written_ = 0;
    int fill_ = 0;
};

qrf::VideoSize known_picture_size(const Scan& scan)
{
    const auto size = picture_size(scan);
    if (!size) throw AvError("the picture size is unknown");
    return *size;
}

// Tracks come before the creation time, which is set on the streams made so far, and both come
// before open().
void remux(const Scan& scan, std::istream& in, const std::filesystem::path& out)
{
    Muxer mux(out);
    VideoTrack video(mux, known_picture_size(scan), scan.stream_headers);
    std::optional<AudioTrack> audio;
    // A recording without sound blocks gets no audio stream at all.
    if (!scan.audio_ms.empty()) audio.emplace(mux);
    SoundTrack sound(scan);
    if (const auto created = creation_time(scan)) mux.set_creation_time(*created);
    mux.open(out);

    qrf::RecordReader reader(in, scan.records_end);
    bool key_seen = false;
    while (const auto r = reader.next()) {
        const uint16_t type = r->info.type;
        if (type == qrf::kTypeIFrame || type == qrf::kTypePFrame) {
            // Predicted pictures in front of the first key picture have nothing to be decoded from
            // and are left out.
            key_seen = key_seen || type == qrf::kTypeIFrame;
            if (key_seen) video.add(r->payload, record_ms(r->info) - scan.first_picture_ms, type == qrf::kTypeIFrame);
        } else if (type == qrf::kTypeAudio && audio) {
            // SoundTrack places the blocks by their order, so each audio record must pass through
            // it once. The silence it asks for belongs in front of the samples.
            const auto piece = sound.next(r->payload);
            audio->add_silence(piece.silence);
            audio->add(piece.samples);
        }
    }
    video.flush();
    if (audio) audio->flush();
    mux.finish();
}

// Stored pictures decoded and encoded again with the same codec, with the overlay's text
// drawn in between when there is one. Encoded pictures go to the video track at the time of
// the picture they came from.
class Reencoder {
public:
    Reencoder(qrf::VideoSize size, std::span<const uint8_t> headers, bool global_header, const Montage& m)
        : montage_(m)
    {
        const AVCodec* dec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
        const AVCodec* enc = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        if (dec == nullptr || enc == nullptr) throw AvError("no MPEG-4 codec in this libavcodec");
        dec_.reset(avcodec_alloc_context3(dec));
        enc_.reset(avcodec_alloc_context3(enc));
        if (!dec_ || !enc_) throw AvError("out of memory");
        // The stored stream headers set the decoder up before its first picture arrives.
        dec_->extradata = static_cast<uint8_t*>(av_mallocz(headers.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (dec_->extradata == nullptr) throw AvError("out of memory");
        std::memcpy(dec_->extradata, headers.data(), headers.size());
        dec_->extradata_size = static_cast<int>(headers.size());
        dec_->thread_count = 1;
        check(avcodec_open2(dec_.get(), dec, nullptr), "MPEG-4 decoder");

        // The recorder's group of pictures, at a fixed quality that keeps the text crisp.
        enc_->width = size.width;
        enc_->height = size.height;
        enc_->pix_fmt = AV_PIX_FMT_YUV420P;
        // The encoder's clock just counts pictures; their real times come back through `waiting_`.
        // MPEG-4 allows no time base finer than 1/65535, so the track's 1/90000 would be refused
        // here.
        enc_->time_base = AVRational{1, 30};
        enc_->gop_size = 30;
        // Without B pictures, packets leave in the order the pictures went in. `waiting_` and the
        // equal pts and dts in VideoTrack rest on this.
        enc_->max_b_frames = 0;
        enc_->thread_count = 1;
        enc_->flags |= AV_CODEC_FLAG_QSCALE;
        enc_->global_quality = FF_QP2LAMBDA * 3;
        // With the flag the encoder's headers go into its extradata, for headers() to return;
        // without it they are written into the stream in front of key pictures.
        if (global_header) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(enc_.get(), enc, nullptr), "MPEG-4 encoder");
        if (m.overlay)
            overlay_.emplace(size.width, size.height, AV_PIX_FMT_YUV420P,
                             m.overlay_font.empty() ? default_overlay_font() : m.overlay_font);
    }

    // Filled once the encoder is open with `global_header` set. The span points into the encoder,
    // so it is valid as long as this object lives.
    std::span<const uint8_t> headers() const
    {
        return {enc_->extradata, static_cast<std::size_t>(std::max(enc_->extradata_size, 0))};
    }

    // Picture `index` of the montage; DecodeOnly pictures only feed the decoder.
    void add(std::span<const uint8_t> payload, std::size_t index, VideoTrack& video)
    {
        Packet p = new_packet();
        check(av_new_packet(p.get(), static_cast<int>(payload.size())), "picture");
        std::memcpy(p->data, payload.data(), payload.size());
        // The picture's index travels through the decoder as its time, so receive_decoded() can
        // tell which picture came out, even after some were refused.
        p->pts = p->dts = static_cast<int64_t>(index);
        // A picture the decoder refuses is left out; the ones after it still come.
        if (avcodec_send_packet(dec_.get(), p.get()) < 0) return;
        receive_decoded(video);
    }

    // Ends a stretch of re-encoded pictures: the next copied picture is a key picture.
    void finish(VideoTrack& video)
    {
        // Draining goes downstream: the decoder gives up what it still holds, receive_decoded()
        // passes that to the encoder, and then the encoder is drained. The other way round, the
        // last pictures would meet an encoder already told that its input had ended.
        check(avcodec_send_packet(dec_.get(), nullptr), "MPEG-4 decode");
        receive_decoded(video);
        avcodec_flush_buffers(dec_.get());
        check(avcodec_send_frame(enc_.get(), nullptr), "MPEG-4 encode");
        receive_encoded(video);
        avcodec_flush_buffers(enc_.get());
        restart_ = true;
    }

private:
    void receive_decoded(VideoTrack& video)
    {
        Frame f(av_frame_alloc());
        if (!f) throw AvError("out of memory");
        while (avcodec_receive_frame(dec_.get(), f.get()) == 0) {
            // A frame without a time has AV_NOPTS_VALUE, which turns into a huge index and fails
            // the range test below.
            const auto index = static_cast<std::size_t>(f->best_effort_timestamp);
            if (index < montage_.pictures.size() && montage_.pictures[index].use == MontageRecord::Use::Reencode)
                encode(*f, index, video);
            av_frame_unref(f.get());
        }
    }

    void encode(const AVFrame& picture, std::size_t index, VideoTrack& video)
    {
        Frame drawn;
        if (overlay_) drawn = overlay_->draw(picture, montage_.overlay(index));
        // A new reference to the same pixels, so that time and type can be set without touching
        // the caller's picture.
        Frame f(av_frame_clone(drawn ? drawn.get() : &picture));
        if (!f) throw AvError("out of memory");
        f->pts = encoded_++;
        // The first picture of a stretch must be a key picture: a copied one may play before it,
        // which the encoder never saw and cannot predict from.
        f->pict_type = restart_ ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        restart_ = false;
        // Queued before sending, because receive_encoded() takes an index from the front for each
        // packet.
        waiting_.push_back(index);
        check(avcodec_send_frame(enc_.get(), f.get()), "MPEG-4 encode");
        receive_encoded(video);
    }

    void receive_encoded(VideoTrack& video)
    {
        Packet p = new_packet();
        for (;;) {
            const int r = avcodec_receive_packet(enc_.get(), p.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
            check(r, "MPEG-4 encode");
            const std::size_t index = waiting_.front();
            waiting_.pop_front();
            // The track copies the data, so the packet can be released right after.
            video.add({p->data, static_cast<std::size_t>(p->size)}, montage_.pictures[index].at_ms,
                      (p->flags & AV_PKT_FLAG_KEY) != 0);
            av_packet_unref(p.get());
        }
    }

    // Held by reference; the montage must outlive this object.
    const Montage& montage_;
    CodecContext dec_;
    CodecContext enc_;
    std::optional<TextOverlay> overlay_;
    std::deque<std::size_t> waiting_;  // pictures sent to the encoder, not yet received
    int64_t encoded_ = 0;
    bool restart_ = true;
};

// Has to run before Muxer::open(). Array and chapters come from libavutil's allocator because the
// format context frees them.
void add_chapters(AVFormatContext* oc, const std::vector<Chapter>& chapters, int64_t end_ms)
{
    if (chapters.empty()) return;
    oc->chapters = static_cast<AVChapter**>(av_calloc(chapters.size(), sizeof(AVChapter*)));
    if (oc->chapters == nullptr) throw AvError("out of memory");
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        auto* c = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (c == nullptr) throw AvError("out of memory");
        // The count rises with each stored chapter, so after a throw the context frees exactly
        // those that exist.
        oc->chapters[oc->nb_chapters++] = c;
        c->id = static_cast<int64_t>(i);
        c->time_base = AVRational{1, 1000};
        c->start = chapters[i].at_ms;
        // A chapter ends where the next begins, the last at `end_ms`, and none before its own
        // start: starts of 0 and 5000 with an end of 8000 give 0-5000 and 5000-8000.
        c->end = std::max(c->start, i + 1 < chapters.size() ? chapters[i + 1].at_ms : end_ms);
        av_dict_set(&c->metadata, "title", chapters[i].title.c_str(), 0);
    }
}

// Walks every source once, in montage order, handing each planned record to `use`.
void walk_montage(const Montage& m, const auto& use)
{
    std::size_t next_picture = 0;
    std::size_t next_sound = 0;
    std::size_t source = m.sources.size();
    std::optional<qrf::RecordReader> reader;
    while (next_picture < m.pictures.size() || next_sound < m.sounds.size()) {
        // Merges the two lists by source, then offset: a sound at offset 300 goes before a picture
        // at 500 of the same source. Both lists must already be in that order, since a reader only
        // moves forward.
        const bool picture_next =
            next_sound == m.sounds.size() ||
            (next_picture < m.pictures.size() && m.pictures[next_picture].source <= m.sounds[next_sound].source &&
             (m.pictures[next_picture].source < m.sounds[next_sound].source ||
              m.pictures[next_picture].offset < m.sounds[next_sound].offset));
        const MontageRecord& want = picture_next ? m.pictures[next_picture] : m.sounds[next_sound];
        if (want.source != source || !reader) {
            source = want.source;
            const MontageSource& s = m.sources[source];
            reader.emplace(*s.in, s.scan->records_end);
        }
        std::optional<qrf::Record> r;
        // Records that are not in the plan are read and skipped.
        do r = reader->next();
        while (r && r->offset < want.offset);
        // Reached when the recording ends early or has no record at that offset, and also when the
        // plan names one record twice in a row, as the reader is then past it.
        if (!r || r->offset != want.offset) throw AvError("a planned record is not where it was");
        if (picture_next) use(*r, want, true, next_picture++);
        else use(*r, want, false, next_sound++);
    }
}

void write_montage_file(const Montage& m, const std::filesystem::path& out)
{
    // Needs at least one picture, which write_montage() has checked.
    const Scan& first = *m.sources.at(m.pictures.front().source).scan;
    const qrf::VideoSize size = known_picture_size(first);
    // DecodeOnly pictures count as re-encoded here: what matters is that no stored picture reaches
    // the track.
    const bool all_reencoded = std::none_of(m.pictures.begin(), m.pictures.end(),
                                            [](const MontageRecord& r) { return r.use == MontageRecord::Use::Copy; });
    const bool any_reencoded = all_reencoded || std::any_of(m.pictures.begin(), m.pictures.end(), [](const auto& r) {
                                   return r.use != MontageRecord::Use::Copy;
                               });
    Muxer mux(out);
    std::optional<Reencoder> reencoder;
    // Made before the video track, which may take its headers from it. In a mixed video the track
    // keeps the recorder's headers, so the encoder writes its own into the stream.
    if (any_reencoded) reencoder.emplace(size, first.stream_headers, all_reencoded, m);
    VideoTrack video(mux, size, all_reencoded ? reencoder->headers() : std::span<const uint8_t>(first.stream_headers));
    std::optional<AudioTrack> audio;
    if (!m.sounds.empty()) audio.emplace(mux);
    std::vector<int64_t> block_ms;
    for (const auto& s : m.sounds) block_ms.push_back(s.at_ms);
    SoundTrack sound(block_ms, 0);
    // The last chapter runs to 33 ms after the last picture's start, about one picture at 30 per
    // second.
    add_chapters(mux.get(), m.chapters, m.pictures.back().at_ms + 33);
    mux.open(out);

    bool reencoding = false;
    walk_montage(m, [&](const qrf::Record& r, const MontageRecord& want, bool picture, std::size_t index) {
        if (!picture) {
            const auto piece = sound.next(r.payload);
            // `audio` is set here: sound records come only from m.sounds, and the track exists
            // whenever that is not empty.
            audio->add_silence(piece.silence);
            audio->add(piece.samples);
            return;
        }
        if (want.use == MontageRecord::Use::Copy) {
            // Pictures still inside the codecs play before this one and must reach the track
            // first.
            if (reencoding) reencoder->finish(video);
            reencoding = false;
            video.add(r.payload, want.at_ms, r.info.type == qrf::kTypeIFrame);
        } else {
            reencoding = true;
            reencoder->add(r.payload, index, video);
        }
        // Reports at picture 0, 30, 60 and so on; sound records have returned above.
        if (m.progress && index % 30 == 0) m.progress(index);
    });
    // A stretch that runs to the end of the video still has to be drained, before the track is
    // flushed.
    if (reencoding) reencoder->finish(video);
    video.flush();
    if (audio) audio->flush();
    mux.finish();
}

}  // namespace

// Both tests come before the output is opened, so a Nothing result leaves `out` untouched.
Outcome write_mp4(const Scan& scan, std::istream& in, const std::filesystem::path& out)
{
    if (scan.pictures == 0) return Outcome::nothing("no key picture to begin the video with");
    if (scan.stream_headers.empty()) return Outcome::nothing("no stream headers in front of any key picture");
    try {
        remux(scan, in, out);
        return Outcome::written();
    } catch (const AvError& e) {
        // The muxer is gone by now, as the stack was unwound before this handler. The error_code
        // form keeps a failed removal from throwing.
        std::error_code ec;
        std::filesystem::remove(out, ec);
        return Outcome::failed(e.what());
    }
}

}  // namespace qrexport

namespace qrexport {

Outcome write_montage(const Montage& m, const std::filesystem::path& out)
{
    if (m.pictures.empty()) return Outcome::nothing("no pictures");
    try {
        write_montage_file(m, out);
        // The overlay code throws plain std::runtime_error, which the handler below takes in.
        return Outcome::written();
    } catch (const std::runtime_error& e) {
        std::error_code ec;
        std::filesystem::remove(out, ec);
        return Outcome::failed(e.what());
    }
}

}  // namespace qrexport
