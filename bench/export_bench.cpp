// MP4 export of a 300 s recording at 1280 x 960: the recording is built from the MPEG-4
// stream in QR_BENCH_EXPORT_M4V (written by scripts/bench.sh with ffmpeg), its pictures
// repeated at 30 per second with a GPS record every second and the stream headers in front
// of every key picture, as the recorder stores them. The same pictures, byte for byte, are
// written to QR_BENCH_EXPORT_PEER as one elementary stream for `ffmpeg -c copy` to remux.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "export/mp4.h"
#include "export/scan.h"
#include "qrformat/file_builder.h"
#include "qrformat/file_info.h"
#include "qrformat/frame_rules.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 300;
constexpr int kRate = 30;

struct Picture {
    std::vector<uint8_t> bytes;
    bool key;
};

// Cuts an elementary stream at its picture start codes; the headers in front of the first
// picture go to every key picture.
std::vector<Picture> split_pictures(const std::vector<uint8_t>& m4v)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 4 < m4v.size(); ++i)
        if (m4v[i] == 0 && m4v[i + 1] == 0 && m4v[i + 2] == 1 && m4v[i + 3] == 0xB6) starts.push_back(i);
    if (starts.empty()) return {};
    const auto headers = qrexport::headers_before_picture(m4v.data(), m4v.size());
    std::vector<Picture> pictures;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : m4v.size();
        Picture p{{}, (m4v[starts[k] + 4] & 0xC0) == 0};
        if (p.key) p.bytes = headers;
        p.bytes.insert(p.bytes.end(), m4v.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                       m4v.begin() + static_cast<std::ptrdiff_t>(end));
        p.bytes.resize((p.bytes.size() + 3) / 4 * 4);  // the ring's rounding
        pictures.push_back(std::move(p));
    }
    return pictures;
}

FRAMEINFO header(uint16_t type, std::size_t size, int64_t ms, uint32_t seq)
{
    FRAMEINFO h{};
    h.size = static_cast<uint32_t>(size);
    h.type = type;
    h.time_sec = static_cast<uint32_t>(ms / 1000);
    h.time_msec = static_cast<uint32_t>(ms % 1000 * 1000);
    h.sequence = seq;
    h.checksum = qrf::kMarker | (uint32_t{qrf::marker_kind(type)} << 24);
    return h;
}

// Writes the recording and the peer's stream; returns the number of pictures (0 on failure).
int64_t make_inputs(const fs::path& recording, const char* peer_path, benchmark::State& state)
{
    const char* m4v_path = std::getenv("QR_BENCH_EXPORT_M4V");
    if (m4v_path == nullptr || peer_path == nullptr) {
        state.SkipWithError("QR_BENCH_EXPORT_M4V and QR_BENCH_EXPORT_PEER name no files");
        return 0;
    }
    std::ifstream in(m4v_path, std::ios::binary);
    const std::vector<uint8_t> m4v((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto pictures = split_pictures(m4v);
    if (pictures.empty() || !pictures[0].key) {
        state.SkipWithError("QR_BENCH_EXPORT_M4V holds no MPEG-4 stream that starts with a key picture");
        return 0;
    }
    qrf::FileBuilder b(qrf::opened_fileinfo(1, 0, 0));
    std::ofstream peer(peer_path, std::ios::binary | std::ios::trunc);
    const std::vector<uint8_t> gps(qrf::kGpsPayloadSize, 0);
    uint32_t seq = 1;
    const int64_t count = int64_t{kSeconds} * kRate;
    for (int64_t i = 0; i < count; ++i) {
        const Picture& p = pictures[static_cast<std::size_t>(i) % pictures.size()];
        const int64_t ms = 1000 + i * 1000 / kRate;
        b.add(header(p.key ? qrf::kTypeIFrame : qrf::kTypePFrame, p.bytes.size(), ms, seq++), p.bytes);
        peer.write(reinterpret_cast<const char*>(p.bytes.data()), static_cast<std::streamsize>(p.bytes.size()));
        if (i % kRate == 0) b.add(header(qrf::kTypeGps, gps.size(), ms, seq++), gps);
    }
    const auto file = b.close();
    std::ofstream(recording, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return count;
}

// Reading the recording and writing the MP4, as `qrtool export --mp4` does for one file.
void BM_ExportMp4(benchmark::State& state)
{
    av_log_set_level(AV_LOG_ERROR);
    const fs::path dir = fs::temp_directory_path();
    const fs::path recording = dir / "qr_bench_export.qr";
    const fs::path out = dir / "qr_bench_export.mp4";
    const int64_t pictures = make_inputs(recording, std::getenv("QR_BENCH_EXPORT_PEER"), state);
    if (pictures == 0) return;
    for (auto _ : state) {
        std::ifstream in(recording, std::ios::binary);
        const auto scan = qrexport::scan_recording(in, fs::file_size(recording));
        const auto outcome = qrexport::write_mp4(scan, in, out);
        if (outcome.kind != qrexport::Outcome::Kind::Written || scan.pictures != static_cast<uint64_t>(pictures)) {
            state.SkipWithError(("export failed: " + outcome.note).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * pictures);
    fs::remove(recording);
    fs::remove(out);
}
BENCHMARK(BM_ExportMp4)->Unit(benchmark::kMillisecond);

}  // namespace
