/*
 * Copies the payloads of a recording's audio records into one WAV file, in file order, with zero
 * bytes where the SoundTrack reports a gap. The header carries the length of the sound, which is
 * known only after the last record, so a header with length 0 goes out first and is overwritten at
 * the end. A recording without audio leaves no file behind, and a sound too long for the format
 * has its file removed again.
 */
#include "export/wav.h"

#include <array>
#include <limits>
#include <cstring>
#include <fstream>

#include "export/audio_layout.h"
#include "export/sound_track.h"
#include "qrformat/record_reader.h"

namespace qrexport {

namespace {

constexpr uint16_t kBitsPerSample = 16;
constexpr uint16_t kBlockAlign = kBitsPerSample / 8;

// The first size field counts what follows it, the 44 header bytes less 8, plus the sound. One
// second at 44,100 samples is 88,200 data bytes, so it holds 88,236.
std::array<uint8_t, 44> wav_header(uint32_t data_bytes)
{
    std::array<uint8_t, 44> h{};
    std::memcpy(h.data(), "RIFF", 4);
    qrf::put_u32(h.data() + 4, 36 + data_bytes);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    qrf::put_u32(h.data() + 16, 16);
    qrf::put_u16(h.data() + 20, 1);  // PCM
    qrf::put_u16(h.data() + 22, 1);  // mono
    qrf::put_u32(h.data() + 24, kSampleRate);
    qrf::put_u32(h.data() + 28, kSampleRate * kBlockAlign);
    qrf::put_u16(h.data() + 32, kBlockAlign);
    qrf::put_u16(h.data() + 34, kBitsPerSample);
    std::memcpy(h.data() + 36, "data", 4);
    qrf::put_u32(h.data() + 40, data_bytes);
    return h;
}

}  // namespace

Outcome write_wav(const Scan& scan, std::istream& in, const std::filesystem::path& out)
{
    if (scan.audio_ms.empty()) return Outcome::nothing("no sound blocks");
    {
        std::ofstream f(out, std::ios::binary | std::ios::trunc);
        auto header = wav_header(0);
        f.write(reinterpret_cast<const char*>(header.data()), header.size());
        SoundTrack sound(scan);
        static const std::array<char, 8192> kSilence{};
        qrf::RecordReader reader(in, scan.records_end);
        while (f) {
            const auto r = reader.next();
            if (!r) break;
            if (r->info.type != qrf::kTypeAudio) continue;
            const auto piece = sound.next(r->payload);
            // piece.silence counts samples, so it is scaled to bytes. Zero is silence in signed
            // samples, and a gap of 20,000 bytes goes out as 8192, 8192 and 3616.
            for (int64_t left = piece.silence * kBlockAlign; left > 0 && f;) {
                const auto n = std::min<int64_t>(left, kSilence.size());
                f.write(kSilence.data(), n);
                left -= n;
            }
            f.write(reinterpret_cast<const char*>(piece.samples.data()), static_cast<std::streamsize>(piece.samples.size()));
        }
        // Whole samples only, so the data chunk never needs a pad byte.
        const int64_t data_bytes = sound.position() * kBlockAlign;
        // The header stores 36 + data_bytes in 32 bits, so a larger value would wrap. The stream
        // is closed before its file is removed.
        if (data_bytes > std::numeric_limits<uint32_t>::max() - 36) {
            f.close();
            std::error_code ec;
            std::filesystem::remove(out, ec);
            return Outcome::failed("the sound is too long for a WAV file");
        }
        header = wav_header(static_cast<uint32_t>(data_bytes));
        f.seekp(0);
        f.write(reinterpret_cast<const char*>(header.data()), header.size());
        // Flushing here brings out a late write error before success is reported.
        if (f.flush()) return Outcome::written();
    }
    return write_failed(out);
}

}  // namespace qrexport
