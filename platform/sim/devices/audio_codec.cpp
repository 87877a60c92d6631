/*
 * Models an audio device on sim time: capture is a steady tone and playback is a queue that drains
 * at a fixed byte rate. It has no thread of its own; status, read and write work out from the time
 * elapsed since a stored instant how much has been captured or played. Written bytes go to a WAV
 * file and to the prompt tracker, and a clock timer tells the tracker when the queue has run dry.
 * open sets the instant capture is counted from, and mutex_ guards the state these calls share.
 */
#include "devices/audio_codec.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>
#include <stdexcept>

#include "plat/board.h"

namespace sim {
namespace {

constexpr int64_t kRate = board::kAudioBytesPerSecond;

// Stores the low byte first whatever the host's byte order: 0x1234 in two bytes becomes 34 12.
void put_le(uint8_t* p, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::array<uint8_t, 44> wav_header(uint32_t data_bytes)
{
    std::array<uint8_t, 44> h{};
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the 44-byte header, so 100 data bytes give
    // 136.
    put_le(h.data() + 4, 36 + data_bytes, 4);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put_le(h.data() + 16, 16, 4);
    put_le(h.data() + 20, 1, 2);  // PCM
    put_le(h.data() + 22, 1, 2);  // mono
    put_le(h.data() + 24, board::kAudioRate, 4);
    put_le(h.data() + 28, board::kAudioBytesPerSecond, 4);
    // One mono 16-bit sample takes 2 bytes per frame.
    put_le(h.data() + 32, 2, 2);
    put_le(h.data() + 34, 16, 2);
    std::memcpy(h.data() + 36, "data", 4);
    put_le(h.data() + 40, data_bytes, 4);
    return h;
}

// One second of the microphone's 440 Hz tone, 440 whole periods: the tone is this second over
// and over, computed once instead of a sine for every sample.
const std::array<int16_t, board::kAudioRate>& tone_second()
{
    static const auto second = [] {
        std::array<int16_t, board::kAudioRate> samples{};
        for (int s = 0; s < board::kAudioRate; ++s)
            samples[static_cast<size_t>(s)] = static_cast<int16_t>(
                std::lround(8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(s) / board::kAudioRate)));
        return samples;
    }();
    return second;
}

}  // namespace

AudioCodec::AudioCodec(SimClock& clock, EventLog& log, std::filesystem::path wav, std::filesystem::path usr_dir,
                       std::filesystem::path card_dir)
    : clock_(clock), log_(log), usr_dir_(std::move(usr_dir)), card_dir_(std::move(card_dir)), prompts_(log),
      wav_(std::fopen(wav.c_str(), "w+b"))
{
    if (!wav_) throw std::runtime_error("cannot write " + wav.string());
    // An empty but complete header, so the file can be read even if nothing is ever played;
    // append_wav overwrites it.
    const auto h = wav_header(0);
    std::fwrite(h.data(), 1, h.size(), wav_.get());
    std::fflush(wav_.get());
}

void AudioCodec::open()
{
    std::lock_guard lock(mutex_);
    opened_us_ = clock_.now_us();
    blocks_taken_ = 0;
    // The firmware has loaded its prompts by the time it opens the device.
    prompts_.load(usr_dir_, card_dir_);
}

int AudioCodec::request(unsigned long code, long value)
{
    log_.log("audio_request", {num("code", code), num("value", value)});
    return 0;
}

// The caller holds mutex_. queued_ is the level at mark_us_, and the bytes played since then are
// taken off. At a rate of 16000 bytes a second, 8000 queued bytes are 4000 after 250000 us; a
// queue that ran dry stays at 0.
int64_t AudioCodec::queued_bytes(int64_t now) const
{
    const int64_t drained = (now - mark_us_) * kRate / 1000000;
    return std::max<int64_t>(0, queued_ - drained);
}

int AudioCodec::status(void* word)
{
    if (!word) {
        errno = EFAULT;
        return -1;
    }
    std::lock_guard lock(mutex_);
    const int64_t now = clock_.now_us();
    const int64_t produced = (now - opened_us_) * kRate / 1000000 / kBlock;
    // A slow reader loses the oldest blocks. With 20 produced, 5 taken and a kMaxReady of 8, the
    // count taken jumps to 12 and 8 remain ready.
    blocks_taken_ = std::max(blocks_taken_, produced - kMaxReady);
    const auto ready = static_cast<uint32_t>(std::min<int64_t>(produced - blocks_taken_, 255));
    const int64_t queued = queued_bytes(now);
    // Rounds up, so a partly played block still counts as queued, and stops at 15.
    const auto level = static_cast<uint32_t>(std::min<int64_t>((queued + kBlock - 1) / kBlock, 15));
    const uint32_t w = (ready & board::kAudioStatusCaptureMask) | (level << board::kAudioStatusQueueShift);
    std::memcpy(word, &w, sizeof w);
    return 0;
}

ssize_t AudioCodec::read(void* buf, size_t count)
{
    std::lock_guard lock(mutex_);
    const int64_t produced = (clock_.now_us() - opened_us_) * kRate / 1000000 / kBlock;
    blocks_taken_ = std::max(blocks_taken_, produced - kMaxReady);
    // With no new block the call returns 0 at once instead of waiting for one.
    if (produced <= blocks_taken_) return 0;
    // The block number fixes the place in the tone, so lost blocks leave a gap in it. A whole
    // block is used up even when count asks for less.
    const int64_t block = blocks_taken_++;
    const size_t n = std::min<size_t>(count, kBlock);
    auto* out = static_cast<uint8_t*>(buf);
    const int64_t first_sample = block * (kBlock / 2);
    const auto& tone = tone_second();
    for (size_t i = 0; i + 1 < n; i += 2) {
        const int64_t s = first_sample + static_cast<int64_t>(i / 2);
        const auto sample = static_cast<uint16_t>(tone[static_cast<size_t>(s % board::kAudioRate)]);
        out[i] = static_cast<uint8_t>(sample & 0xFF);
        out[i + 1] = static_cast<uint8_t>(sample >> 8);
    }
    return static_cast<ssize_t>(n);
}

// Takes the data whole once the queue is at or below the limit, so one write can lift it above.
// Otherwise it sleeps until the excess has drained and checks again, since another writer may have
// filled the queue meanwhile.
ssize_t AudioCodec::write(const void* buf, size_t count)
{
    for (;;) {
        int64_t wait_until = 0;
        {
            std::lock_guard lock(mutex_);
            const int64_t now = clock_.now_us();
            const int64_t queued = queued_bytes(now);
            if (queued <= kQueueLimit * kBlock) {
                // The level and its instant must change together, or queued_bytes would take off
                // the same drained bytes twice.
                queued_ = queued + static_cast<int64_t>(count);
                mark_us_ = now;
                append_wav(buf, count);
                prompts_.on_write({static_cast<const uint8_t*>(buf), count});
                const uint64_t writes = prompts_.writes();
                // Rounds up so that the timer does not fire before the last byte has drained.
                const int64_t drained_at = now + (queued_ * 1000000 + kRate - 1) / kRate;
                // The captured write count makes this timer do nothing if more data has been
                // written since. The clock runs actions without its own lock, so taking mutex_
                // here cannot deadlock with at being called under mutex_.
                clock_.at(drained_at, [this, writes] {
                    std::lock_guard l(mutex_);
                    if (prompts_.writes() == writes) prompts_.on_drained();
                });
                return static_cast<ssize_t>(count);
            }
            // Rounding down could wake the writer with the queue still over the limit. One byte
            // too many at 16000 bytes a second needs 62.5 us, so it waits 63.
            wait_until = now + ((queued - kQueueLimit * kBlock) * 1000000 + kRate - 1) / kRate;
        }
        // The model's lock is not held while waiting: the status and the timers need it.
        clock_.sleep_until(wait_until);
    }
}

// Called with mutex_ held. Rewrites the header after the new data, so the sizes in the file match
// its content after each write.
void AudioCodec::append_wav(const void* buf, size_t count)
{
    std::fseek(wav_.get(), 0, SEEK_END);
    std::fwrite(buf, 1, count, wav_.get());
    wav_bytes_ += static_cast<uint32_t>(count);
    const auto h = wav_header(wav_bytes_);
    std::fseek(wav_.get(), 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), wav_.get());
    std::fflush(wav_.get());
}

}  // namespace sim
