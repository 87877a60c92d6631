// The encoded frame ring: pruning by age back to a key picture, the byte limit, the consumer's
// position, size normalisation, the wrap point, the delivery rules, rewind and re-timing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "video/capture.h"
#include "video/ring.h"
#include "ring_fixture.h"

namespace {

constexpr uint32_t kStartSec = 5000;
constexpr uint32_t kLargest = qrf::kMaxPayload;
constexpr uint32_t kLargestRecord = 28 + kLargest;

uint32_t offset_of(const uint8_t* p) { return static_cast<uint32_t>(p - _fbuf); }
using ringtest::header_at;

class Ring : public ::testing::Test {
protected:
    void SetUp() override
    {
        ring_.reset();  // a test that starts over frees the old block first
        ring_ = std::make_unique<ringtest::RingBlock>(kStartSec);
        next_seq_ = 1;
    }

    // Pushes a record of `type` and payload `size` taken at `ms` milliseconds after the start.
    FRAMEINFO push(uint16_t type, uint32_t size, uint32_t ms, uint32_t marker = qrf::kMarkerVideo)
    {
        return ringtest::push_record(type, size, kStartSec, ms, next_seq_++, marker);
    }

    // Takes every record that may be delivered now; returns their sequences.
    std::vector<uint32_t> take_all()
    {
        std::vector<uint32_t> seqs;
        while (const uint8_t* rec = frameBufferGet()) seqs.push_back(ringtest::header_at(rec)->sequence);
        return seqs;
    }

    std::vector<uint32_t> chain() const { return ringtest::chain_sequences(); }
    void now_sec(uint32_t s) { g_ctime.tv_sec = kStartSec + s; }

    std::unique_ptr<ringtest::RingBlock> ring_;
    uint32_t next_seq_ = 1;
};

TEST_F(Ring, LastRecordIsNeverDroppedHoweverOld)
{
    push(qrf::kTypePFrame, 100, 0);
    push(qrf::kTypePFrame, 100, 100);
    EXPECT_EQ(take_all(), std::vector<uint32_t>({1}));
    now_sec(1000);
    EXPECT_EQ(frameBufferCheckPop(), 1);  // the old record already taken goes
    frameBufferPop();
    EXPECT_EQ(_fbuf_count, 1);
    EXPECT_EQ(frameBufferCheckPop(), 0);
    frameBufferPop();
    EXPECT_EQ(_fbuf_count, 1);
    EXPECT_EQ(chain(), std::vector<uint32_t>({2}));
}

// Three groups of pictures, one a second apart, each a key picture and a picture, all taken.
TEST_F(Ring, AgePruningStopsAtTheNewestOldKeyPicture)
{
    for (uint32_t s = 0; s < 3; ++s) {
        push(qrf::kTypeIFrame, 400, s * 1000);
        push(qrf::kTypePFrame, 100, s * 1000 + 500);
    }
    take_all();
    struct Case {
        uint32_t now;
        std::vector<uint32_t> kept;
    };
    // Old means more than buf_time (10) seconds before now.
    const Case cases[] = {
        {10, {1, 2, 3, 4, 5, 6}},  // nothing old yet
        {11, {1, 2, 3, 4, 5, 6}},  // the first key picture is old, but no newer key picture is
        {12, {3, 4, 5, 6}},        // the second key picture is old: the first group goes
        {20, {5, 6}},              // all old: the history begins at the newest key picture
    };
    for (const auto& c : cases) {
        now_sec(c.now);
        while (frameBufferCheckPop() != 0) frameBufferPop();
        EXPECT_EQ(chain(), c.kept) << "now " << c.now;
    }
}

TEST_F(Ring, AgePruningStopsAtTheConsumersPosition)
{
    push(qrf::kTypePFrame, 100, 0);
    push(qrf::kTypePFrame, 100, 100);
    push(qrf::kTypePFrame, 100, 200);
    ASSERT_EQ(take_all(), std::vector<uint32_t>({1, 2}));
    now_sec(100);
    push(qrf::kTypePFrame, 100, 100000);
    // Records 1 and 2 were taken and went; 3 waits for the consumer however old it is.
    EXPECT_EQ(chain(), std::vector<uint32_t>({3, 4}));
}

TEST_F(Ring, ByteLimitDropsPastTheConsumerAndMovesItsPosition)
{
    // Nothing is taken and nothing is old: only the byte limit drops.
    for (int i = 0; i < 40; ++i) {
        push(qrf::kTypePFrame, kLargest, static_cast<uint32_t>(i) * 40);
        EXPECT_LE(_fbuf_bytes, kRingByteLimit - 1 + static_cast<int>(kLargestRecord));
        EXPECT_EQ(_ffbuf, _fhead) << "push " << i;
    }
    // 30 largest records reach the limit, so 29 stay before each push and 30 after it.
    EXPECT_EQ(_fbuf_count, 30);
    const uint8_t* rec = frameBufferGet();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(header_at(rec)->sequence, 11u);
    EXPECT_EQ(rec[28 + kLargest - 1], 11);
}

TEST_F(Ring, DropOfTheConsumersRecordMovesItsPositionWithinOneMillisecond)
{
    // Records taken in the same millisecond: a comparison of times cannot tell that the
    // record the consumer was to take next has gone.
    for (int i = 0; i < 31; ++i) push(qrf::kTypePFrame, kLargest, 0);
    EXPECT_EQ(_ffbuf, _fhead);
    EXPECT_EQ(header_at(_ffbuf)->sequence, 2u);
}

struct SizeCase {
    uint32_t given;
    uint32_t stored;
};

class RingSizes : public Ring, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(RingSizes, PayloadIsCutOrRoundedUpWithZeros)
{
    const auto [given, stored] = GetParam();
    // The producer's buffer holds exactly `given` bytes: the rounding must not read past it.
    std::vector<uint8_t> payload(given, 0xAB);
    FRAMEDATA fd{};
    fd.info.size = given;
    fd.info.type = qrf::kTypePFrame;
    fd.info.time_sec = kStartSec;
    fd.info.sequence = 1;
    fd.info.checksum = qrf::kMarkerVideo;
    fd.data = payload.data();
    frameBufferPush(&fd);
    EXPECT_EQ(fd.info.size, stored);
    EXPECT_EQ(header_at(_fbuf)->size, stored);
    EXPECT_EQ(_fbuf_bytes, static_cast<int>(28 + stored));
    const uint32_t copied = std::min(given, stored);
    for (uint32_t i = 0; i < stored; ++i)
        ASSERT_EQ(_fbuf[28 + i], i < copied ? 0xAB : 0x00) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, RingSizes,
                         ::testing::Values(SizeCase{5, 8}, SizeCase{8, 8}, SizeCase{1, 4}, SizeCase{655359, 655360},
                                           SizeCase{655360, 655360}, SizeCase{655361, 655360},
                                           SizeCase{700000, 655360}));

struct WrapCase {
    uint32_t last_size;  // payload of the record pushed at 30 largest records in
    bool wraps;
};

class RingWrap : public Ring, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(RingWrap, RecordEndingPastTheLastStartIsWrittenInPlaceAndLinksToTheStart)
{
    // 29 largest records and one of 654,500 bytes end at 19,660,780; a record ending exactly
    // at 20,316,132 leaves the tail there, one more byte (rounded to 4) wraps.
    for (int i = 0; i < 29; ++i) push(qrf::kTypePFrame, kLargest, static_cast<uint32_t>(i) * 40);
    push(qrf::kTypePFrame, 654500, 29 * 40);
    push(qrf::kTypePFrame, 28, 30 * 40);  // 19,660,780 + 56 = 19,660,836
    take_all();
    const uint8_t* dest = _ftail;
    ASSERT_EQ(offset_of(dest), 19660836u);
    const uint32_t to_last_start = kRingLastStart - offset_of(dest) - 28;
    ASSERT_EQ(to_last_start, 655268u);
    push(qrf::kTypePFrame, to_last_start + GetParam().last_size - 655268, 31 * 40);
    EXPECT_EQ(header_at(dest)->sequence, next_seq_ - 1);  // written where the tail was
    const uint32_t expected_next = GetParam().wraps ? 0 : kRingLastStart;
    EXPECT_EQ(header_at(dest)->pPrevFrame, expected_next);
    EXPECT_EQ(offset_of(_ftail), expected_next);
    push(qrf::kTypePFrame, 100, 32 * 40);
    EXPECT_EQ(header_at(_fbuf + expected_next)->sequence, next_seq_ - 1);
}

INSTANTIATE_TEST_SUITE_P(Wrap, RingWrap, ::testing::Values(WrapCase{655268, false}, WrapCase{655269, true}));

TEST_F(Ring, WrapOntoTheHeadDropsTheHeadInsteadOfWritingOverIt)
{
    // The byte limit leaves 19,660,780 bytes from offset 0; a largest record then wraps and
    // its successor would start on the head record.
    for (int i = 0; i < 29; ++i) push(qrf::kTypePFrame, kLargest, static_cast<uint32_t>(i) * 40);
    push(qrf::kTypePFrame, 654500, 29 * 40);
    ASSERT_EQ(_fbuf_bytes, 19660780);
    ASSERT_EQ(_fhead, _fbuf);
    push(qrf::kTypePFrame, kLargest, 30 * 40);
    EXPECT_EQ(_ftail, _fbuf);
    EXPECT_NE(_fhead, _ftail);
    EXPECT_EQ(_fbuf_count, 30);
    std::vector<uint32_t> expected;
    for (uint32_t s = 2; s <= 31; ++s) expected.push_back(s);
    EXPECT_EQ(chain(), expected);
    push(qrf::kTypePFrame, 4, 60 * 40);
    EXPECT_EQ(take_all(), expected);
}

struct GapCase {
    uint32_t gap_ms;
    bool delivered;
};

class RingGap : public Ring, public ::testing::WithParamInterface<GapCase> {};

TEST_P(RingGap, RecordIsHandedOutOnlyAfterOneAtLeast30msNewer)
{
    push(qrf::kTypePFrame, 100, 1000);
    EXPECT_EQ(frameBufferGet(), nullptr);  // the newest record waits
    push(qrf::kTypePFrame, 100, 1000 + GetParam().gap_ms);
    EXPECT_EQ(frameBufferGet() != nullptr, GetParam().delivered);
}

INSTANTIATE_TEST_SUITE_P(Gaps, RingGap,
                         ::testing::Values(GapCase{0, false}, GapCase{29, false}, GapCase{30, true},
                                           GapCase{31, true}));

// The record times in milliseconds wrap every 2^32 ms (49.7 days of wall clock): at
// 4294967 s and 296 ms they start again at 0. The 30 ms rule holds across the wrap.
constexpr uint32_t kWrapSec = 4294967;
constexpr uint32_t kWrapMs = 296;

struct ClockWrapCase {
    uint32_t first_ms;  // within kWrapSec
    uint32_t gap_ms;
    bool delivered;
};

class RingClockWrap : public Ring, public ::testing::WithParamInterface<ClockWrapCase> {};

TEST_P(RingClockWrap, RecordIsHandedOutOnceOneAtLeast30msNewerFollowsAcrossTheWrap)
{
    const auto& c = GetParam();
    ringtest::push_record(qrf::kTypePFrame, 100, kWrapSec, c.first_ms, next_seq_++, qrf::kMarkerVideo);
    ringtest::push_record(qrf::kTypePFrame, 100, kWrapSec, c.first_ms + c.gap_ms, next_seq_++, qrf::kMarkerVideo);
    EXPECT_EQ(frameBufferGet() != nullptr, c.delivered);
}

INSTANTIATE_TEST_SUITE_P(Wrap, RingClockWrap,
                         ::testing::Values(ClockWrapCase{kWrapMs - 16, 29, false}, ClockWrapCase{kWrapMs - 16, 30, true},
                                           ClockWrapCase{kWrapMs - 1, 30, true}, ClockWrapCase{kWrapMs - 33, 33, true},
                                           ClockWrapCase{kWrapMs - 100, 133, true}, ClockWrapCase{kWrapMs, 29, false}),
                         [](const ::testing::TestParamInfo<ClockWrapCase>& p) {
                             return std::to_string(kWrapMs - p.param.first_ms) + "ms_before_wrap_gap_" +
                                    std::to_string(p.param.gap_ms);
                         });

// A stream of pictures across the wrap is delivered as it comes, and ages out of the ring by
// its seconds as on any other day.
TEST_F(Ring, StreamAcrossTheMillisecondWrapIsDeliveredAndPruned)
{
    constexpr uint32_t kFirstSec = kWrapSec - 10;  // about ten seconds each side of the wrap
    std::vector<uint32_t> delivered;
    for (uint32_t i = 0; i < 30 * 20; ++i) {
        const uint32_t ms = i * 33;
        g_ctime.tv_sec = kFirstSec + ms / 1000;
        ringtest::push_record(i % 30 == 0 ? qrf::kTypeIFrame : qrf::kTypePFrame, 100, kFirstSec, ms, next_seq_++,
                              qrf::kMarkerVideo);
        for (const uint32_t seq : take_all()) delivered.push_back(seq);
        EXPECT_EQ(delivered.size(), i) << "every record but the newest is out at picture " << i;
    }
    const FRAMEINFO* head = header_at(_fhead);
    EXPECT_EQ(head->type, qrf::kTypeIFrame);
    EXPECT_GE(g_ctime.tv_sec - head->time_sec, 11U);
    EXPECT_LE(g_ctime.tv_sec - head->time_sec, 12U) << "pruned by age down to the newest old key picture";
}

TEST_F(Ring, DeliveryCopiesTheRecordIntoTheDeliveryArea)
{
    push(qrf::kTypeAudio, qrf::kAudioBlock, 0, qrf::kMarkerAudio);
    push(qrf::kTypePFrame, 100, 40);
    const uint8_t* rec = frameBufferGet();
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(rec < _fbuf || rec >= _fbuf + kRingBytes) << "the copy lies outside the ring area";
    EXPECT_EQ(header_at(rec)->type, qrf::kTypeAudio);
    EXPECT_EQ(header_at(rec)->size, qrf::kAudioBlock);
    EXPECT_EQ(std::memcmp(rec, _fbuf, 28 + qrf::kAudioBlock), 0);
}

TEST_F(Ring, RewindDeliversTheHistoryAgainWithControlRecordsMarkedDelivered)
{
    push(qrf::kTypeIFrame, 100, 0);
    push(qrf::kTypeControl, 4, 10, qrf::kMarkerControl);
    push(qrf::kTypePFrame, 100, 40);
    push(qrf::kTypePFrame, 100, 80);
    std::vector<uint16_t> types;
    while (const uint8_t* rec = frameBufferGet()) types.push_back(header_at(rec)->type);
    EXPECT_EQ(types, std::vector<uint16_t>({0, 16, 1}));
    ChangeBuffPtr();
    types.clear();
    while (const uint8_t* rec = frameBufferGet()) types.push_back(header_at(rec)->type);
    EXPECT_EQ(types, std::vector<uint16_t>({0, 128, 1}));
}

TEST_F(Ring, RewindOntoTheRecordHandedOutLastSkipsIt)
{
    push(qrf::kTypePFrame, 100, 0);
    push(qrf::kTypePFrame, 100, 100);
    push(qrf::kTypePFrame, 100, 95000);
    push(qrf::kTypePFrame, 100, 95100);
    ASSERT_EQ(take_all(), std::vector<uint32_t>({1, 2, 3}));
    now_sec(100);
    push(qrf::kTypePFrame, 100, 100000);  // records 1 and 2 are old and taken: they go
    ASSERT_EQ(chain(), std::vector<uint32_t>({3, 4, 5}));
    ChangeBuffPtr();
    // Record 3 was handed out last: not twice in a row, and delivery goes on behind it.
    EXPECT_EQ(frameBufferGet(), nullptr);
    EXPECT_EQ(take_all(), std::vector<uint32_t>({4}));
}

TEST_F(Ring, RecordWithoutMarkerIsRefusedAndThePositionKept)
{
    push(qrf::kTypePFrame, 100, 0, 0x01000000);
    push(qrf::kTypePFrame, 100, 100);
    for (int i = 0; i < 2; ++i) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(frameBufferGet(), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "!!!!  frameBufferGet : invalid frame. (Addr. 0x00000000)  !!!!\n");
        EXPECT_EQ(_ffbuf, _fbuf);
    }
}

TEST_F(Ring, ThreeThousandDropsInOnePushLoseTheFrame)
{
    // 3002 small records, all taken but the newest (30 ms rule) and all old by the next push.
    for (uint32_t i = 0; i < 3002; ++i) push(qrf::kTypePFrame, 4, i * 40);
    take_all();
    now_sec(1000);
    testing::internal::CaptureStdout();
    push(qrf::kTypePFrame, 4, 1000000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "!!!!  frameBufferCheckPop error.  !!!!\n");
    EXPECT_EQ(chain(), std::vector<uint32_t>({3001, 3002}));
}

TEST_F(Ring, StatusLineShowsHeadTailAndConsumer)
{
    struct Case {
        const char* what;
        uint32_t largest;  // largest records pushed, then one small record
        uint32_t taken;
        std::string line;
    };
    // A cell of the 91-character line is 233,017 bytes; a largest record is 655,388 bytes.
    const Case cases[] = {
        {"one largest record", 1, 0, "F=T" + std::string(88, '-')},
        {"two, one taken", 2, 1, "H=F==T" + std::string(85, '-')},
    };
    for (const auto& c : cases) {
        SetUp();
        for (uint32_t i = 0; i < c.largest; ++i) push(qrf::kTypePFrame, kLargest, i * 40);
        push(qrf::kTypePFrame, 4, 10000);
        for (uint32_t i = 0; i < c.taken; ++i) ASSERT_NE(frameBufferGet(), nullptr);
        testing::internal::CaptureStdout();
        frameBuffer_PrintStatus(30);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line + " : 30\n") << c.what;
    }
}

TEST_F(Ring, StatusLineOfAnEmptyRing)
{
    testing::internal::CaptureStdout();
    frameBuffer_PrintStatus(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "F" + std::string(90, '=') + " : 0\n");
}

}  // namespace
