// Re-basing the buffered records on GPS time, with the unit's clock at a known second.
#include <gtest/gtest.h>

#include <vector>

#include "gio/gps.h"
#include "ring_fixture.h"
#include "sim_fixture.h"
#include "video/capture.h"
#include "video/ring.h"
#include "vorn.h"

namespace {

// Three records are buffered on the unit's clock, a GPS time is then put into stGPSInfo, and one
// call of ReCalcTime has to move the records, the event times and the tail time by the same
// difference.
constexpr uint32_t kClock = 3600;  // the unit's clock: one hour after 1970 began

class RingTime : public simtest::SimFixture {
protected:
    void configure(sim::UnitOptions& o) override { o.wall_clock_start = kClock; }
};

TEST_F(RingTime, ReCalcTimeShiftsEveryBufferedRecordAndTheEventTimes)
{
    run_in_thread([] {
        ringtest::RingBlock ring(kClock);
        ringtest::push_record(qrf::kTypeIFrame, 100, kClock - 2, 0, 1, qrf::kMarkerVideo);
        ringtest::push_record(qrf::kTypeGps, qrf::kGpsPayloadSize, kClock - 2, 500, 2, qrf::kMarkerGps);
        ringtest::push_record(qrf::kTypePFrame, 100, kClock - 2, 1040, 3, qrf::kMarkerVideo);
        ASSERT_NE(frameBufferGet(), nullptr);
        g_system.nStartEventTime = kClock - 5;
        stGPSInfo.time = 1236261429;  // 5 March 2009, 14:07:09
        const uint32_t diff = 1236261429 - kClock;
        ReCalcTime();
        EXPECT_EQ(g_ctime.tv_sec, kClock);
        EXPECT_EQ(g_system.nStartEventTime.load(), kClock - 5 + diff);
        EXPECT_EQ(sTime.load(), kClock - 5 + diff);
        std::vector<uint32_t> secs;
        // pPrevFrame is an offset from _fbuf and, followed from _fhead, leads to the record pushed
        // next, so secs comes out in push order.
        for (const uint8_t* p = _fhead; p != _ftail; p = _fbuf + ringtest::header_at(p)->pPrevFrame)
            secs.push_back(ringtest::header_at(p)->time_sec);
        // The last record's 1040 ms carry over: its second goes from - 2 to - 1, with 40 ms left
        // for nTimeTail.
        EXPECT_EQ(secs, std::vector<uint32_t>({1236261429 - 2, 1236261429 - 2, 1236261429 - 1}));
        EXPECT_EQ(nTimeTail, (1236261429u - 1) * 1000 + 40);
        stGPSInfo.time = 0;
    });
}

}  // namespace
