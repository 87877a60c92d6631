// The capture task and the recorder on the ring at once: whatever the recorder lags behind and
// the drops that follow, every record it receives is whole and comes in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "video/capture.h"
#include "video/ring.h"

namespace {

uint8_t pattern_byte(uint32_t seq, uint32_t i) { return static_cast<uint8_t>(seq * 31 + i); }

uint32_t size_of(uint32_t seq) { return 1 + (seq * 7919) % 60000; }

TEST(RingThreads, RecorderReceivesWholeRecordsInOrder)
{
    auto block = std::make_unique<uint8_t[]>(kRingBlockBytes);
    _fbuf = block.get();
    frameBufferReset();
    nSeqGet = 0;
    constexpr uint32_t kRecords = 20000;
    constexpr uint32_t kStart = 100000;
    g_ctime.tv_sec = kStart;
    std::atomic<bool> done{false};

    std::thread producer([&] {
        std::vector<uint8_t> payload(qrf::kMaxPayload);
        for (uint32_t seq = 1; seq <= kRecords + 1; ++seq) {
            const uint32_t ms = seq * 10 + (seq > kRecords ? 100 : 0);  // the last one is then handed out
            FRAMEDATA fd{};
            fd.info.size = size_of(seq);
            fd.info.type = seq % 30 == 1 ? qrf::kTypeIFrame : qrf::kTypePFrame;
            fd.info.time_sec = kStart + ms / 1000;
            fd.info.time_msec = ms % 1000 * 1000;
            fd.info.sequence = seq;
            fd.info.checksum = qrf::kMarkerVideo;
            for (uint32_t i = 0; i < fd.info.size; ++i) payload[i] = pattern_byte(seq, i);
            fd.data = payload.data();
            g_ctime.tv_sec = fd.info.time_sec;
            frameBufferPush(&fd);
        }
        done = true;
    });

    uint32_t last = 0;
    uint32_t received = 0;
    bool whole = true;
    for (;;) {
        const bool finished = done.load();
        const uint8_t* rec = frameBufferGet();
        if (rec == nullptr) {
            if (finished) break;
            std::this_thread::yield();
            continue;
        }
        FRAMEINFO h;
        std::memcpy(&h, rec, sizeof h);
        ASSERT_GT(h.sequence, last);
        last = h.sequence;
        ++received;
        const uint32_t expected_size = (size_of(h.sequence) + 3) & ~3u;
        ASSERT_EQ(h.size, expected_size) << "record " << h.sequence;
        for (uint32_t i = 0; i < size_of(h.sequence) && whole; ++i) whole = rec[28 + i] == pattern_byte(h.sequence, i);
        ASSERT_TRUE(whole) << "record " << h.sequence;
        // Now and then the recorder stalls, as on a slow card, so that the byte limit drops.
        if (h.sequence % 2000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    producer.join();
    EXPECT_EQ(last, kRecords);
    EXPECT_GT(received, 0u);
    _fbuf = nullptr;
}

}  // namespace
