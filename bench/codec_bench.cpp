// Encoding and decoding throughput of the recorder's video path at 1280 x 960, 6 Mbit/s, a
// key picture every 30, one thread. The pictures come from QR_BENCH_RAW (raw 4:2:2
// interleaved pictures, as scripts/bench.sh writes them so the ffmpeg command line gets the
// same ones), or from the virtual unit's camera; the decode benchmark writes the stream it
// decodes to QR_BENCH_M4V when set.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "camera_pictures.h"
#include "play/decoder.h"
#include "video/capture.h"
#include "video/encoder.h"
#include "vorn.h"

namespace {

using qrbench::kHeight;
using qrbench::kWidth;
constexpr size_t kPictureBytes = size_t(kWidth) * kHeight * 2;

std::vector<uint8_t> loadPictures()
{
    const char* path = std::getenv("QR_BENCH_RAW");
    if (path == nullptr) return {};
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    raw.resize(raw.size() / kPictureBytes * kPictureBytes);
    return raw;
}

bool setUpEncoder(benchmark::State& state)
{
    if (!qrbench::set_up_encoder()) {
        state.SkipWithError("VCodecInit failed");
        return false;
    }
    return true;
}

bool setUpEncoder(benchmark::State& state, const std::vector<uint8_t>& raw)
{
    if (raw.empty()) {
        state.SkipWithError("QR_BENCH_RAW names no file of raw 1280x960 4:2:2 pictures");
        return false;
    }
    return setUpEncoder(state);
}

void encodeCameraPictures(benchmark::State& state, qrbench::CameraPictures::Source source)
{
    qrbench::CameraPictures pictures(source);
    if (!setUpEncoder(state)) return;
    for (auto _ : state) {
        if (encode(enc, pictures.next(), 0) != 0) {
            state.SkipWithError("a picture failed to encode");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The capture task's step for one picture: a 4:2:2 slot encoded into outBuf.
void BM_EncodeCapturePath(benchmark::State& state)
{
    const auto raw = loadPictures();
    if (!setUpEncoder(state, raw)) return;
    const size_t pictures = raw.size() / kPictureBytes;
    size_t i = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const uint8_t* slot = raw.data() + (i++ % pictures) * kPictureBytes;
        if (encode(enc, const_cast<uint8_t*>(slot), 0) != 0) {
            state.SkipWithError("a picture failed to encode");
            break;
        }
        bytes += stVFramedata.info.size;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bits_per_picture"] =
        benchmark::Counter(double(bytes) * 8, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EncodeCapturePath)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same step on the pictures the virtual unit's camera takes in a drive: the floor of a
// lockstep drive at 1280 x 960, which encodes these. One period of the camera's moving
// pattern (32 pictures), each with its own time code, rendered once beforehand.
void BM_EncodeCameraPictures(benchmark::State& state)
{
    encodeCameraPictures(state, qrbench::CameraPictures::Source::Rendered);
}
BENCHMARK(BM_EncodeCameraPictures)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same pictures as the camera puts them into its slots in a drive: each one drawn into the
// memory window, with the time code written. Against the benchmark above, what the camera's
// way of filling a slot costs, its own work and the encoder's reading of the slot together.
void BM_EncodeCameraSlots(benchmark::State& state)
{
    encodeCameraPictures(state, qrbench::CameraPictures::Source::Slots);
}
BENCHMARK(BM_EncodeCameraSlots)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The playback task's step for one picture: copied into outBuf and decoded into the display.
void BM_DecodePlaybackPath(benchmark::State& state)
{
    const auto raw = loadPictures();
    if (!setUpEncoder(state, raw)) return;
    std::vector<std::vector<uint8_t>> stream;
    for (size_t at = 0; at < raw.size(); at += kPictureBytes) {
        encode(enc, const_cast<uint8_t*>(raw.data() + at), 0);
        stream.emplace_back(outBuf, outBuf + stVFramedata.info.size);
    }
    if (const char* path = std::getenv("QR_BENCH_M4V")) {
        std::ofstream out(path, std::ios::binary);
        for (const auto& p : stream) out.write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size()));
    }
    if (VDECCodecInit() != 1) {
        state.SkipWithError("VDECCodecInit failed");
        return;
    }
    std::vector<uint8_t> display(kPictureBytes);
    size_t i = 0;
    for (auto _ : state) {
        const auto& picture = stream[i++ % stream.size()];
        std::copy(picture.begin(), picture.end(), outBuf);
        if (decodeVideoBuffer(outBuf, int(picture.size()), display.data()) != 0) {
            state.SkipWithError("a picture failed to decode");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    VDECCodecRelease();
}
BENCHMARK(BM_DecodePlaybackPath)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
