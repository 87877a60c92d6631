#include "export/wav.h"

#include <array>
#include <cstring>
#include <fstream>

#include "export/audio_layout.h"
#include "qrformat/record_reader.h"

namespace qrexport {

namespace {

constexpr uint16_t kBitsPerSample = 16;
constexpr uint16_t kBlockAlign = kBitsPerSample / 8;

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
        uint32_t data_bytes = 0;
        qrf::RecordReader reader(in, scan.records_end);
        while (f) {
            const auto r = reader.next();
            if (!r) break;
            if (r->info.type != qrf::kTypeAudio) continue;
            f.write(reinterpret_cast<const char*>(r->payload.data()), static_cast<std::streamsize>(r->payload.size()));
            data_bytes += static_cast<uint32_t>(r->payload.size());
        }
        header = wav_header(data_bytes);
        f.seekp(0);
        f.write(reinterpret_cast<const char*>(header.data()), header.size());
        if (f.flush()) return Outcome::written();
    }
    return write_failed(out);
}

}  // namespace qrexport
