// Throughput of the encoded frame ring: 30 KB video records pushed by the capture side and
// taken by the recorder, one after the other, against memcpy of the same records. The ring
// copies each record twice (in, and out to the delivery area); memcpy copies it once into a
// 20 MiB area walked as the ring walks its own, so both meet the same caches. A second
// baseline copies into one buffer that stays in cache.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "video/capture.h"
#include "video/ring.h"

namespace {

constexpr uint32_t kPayload = 30000;
constexpr uint32_t kRecord = 28 + kPayload;
constexpr uint32_t kPictureMs = 33;

void BM_RingPushGet(benchmark::State& state)
{
    auto block = std::make_unique<uint8_t[]>(kRingBlockBytes);
    _fbuf = block.get();
    frameBufferReset();
    nSeqGet = 0;
    std::vector<uint8_t> payload(kPayload, 0x5A);
    FRAMEDATA frame{};
    frame.data = payload.data();
    uint32_t seq = 0;
    uint64_t ms = 0;
    int64_t taken = 0;
    for (auto _ : state) {
        ++seq;
        ms += kPictureMs;
        frame.info.size = kPayload;
        frame.info.type = seq % 30 == 1 ? 0 : 1;
        frame.info.time_sec = static_cast<uint32_t>(ms / 1000);
        frame.info.time_msec = static_cast<uint32_t>(ms % 1000 * 1000);
        frame.info.sequence = seq;
        frame.info.checksum = 0x014B5357;
        g_ctime.tv_sec = frame.info.time_sec;
        frameBufferPush(&frame);
        const uint8_t* rec = frameBufferGet();
        if (rec != nullptr) ++taken;
        benchmark::DoNotOptimize(rec);
    }
    state.SetItemsProcessed(taken * kRecord);
    state.SetBytesProcessed(taken * kRecord);
    _fbuf = nullptr;
}
BENCHMARK(BM_RingPushGet);

void BM_MemcpyRecordsThroughRingArea(benchmark::State& state)
{
    auto area = std::make_unique<uint8_t[]>(kRingBytes);
    std::vector<uint8_t> record(kRecord, 0x5A);
    uint32_t at = 0;
    for (auto _ : state) {
        if (at + kRecord > kRingLastStart) at = 0;
        std::memcpy(area.get() + at, record.data(), kRecord);
        benchmark::ClobberMemory();
        at += kRecord;
    }
    state.SetItemsProcessed(state.iterations() * kRecord);
    state.SetBytesProcessed(state.iterations() * kRecord);
}
BENCHMARK(BM_MemcpyRecordsThroughRingArea);

void BM_MemcpyRecordsHot(benchmark::State& state)
{
    std::vector<uint8_t> record(kRecord, 0x5A);
    std::vector<uint8_t> out(kRecord);
    for (auto _ : state) {
        std::memcpy(out.data(), record.data(), kRecord);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRecord);
    state.SetBytesProcessed(state.iterations() * kRecord);
}
BENCHMARK(BM_MemcpyRecordsHot);

}  // namespace
