// The playback decoder: the stand-in stream headers, failed pictures, the decoder's life and
// the bounds of the display buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/trace.h"
#include "pattern.h"
#include "play/decoder.h"
#include "video/encoder.h"
#include "vorn.h"

namespace {

using codec_test::encodePattern;
using codec_test::Picture;

struct Stream {
    int width;
    int height;
    const uint8_t* header;
    std::vector<Picture> pictures;
};

// The two recording sizes, encoded once for the whole suite.
Stream& streamOf(int width)
{
    static Stream streams[2] = {{640, 480, header2, {}}, {1280, 960, header, {}}};
    Stream& s = streams[width == 640 ? 0 : 1];
    if (s.pictures.empty()) {
        DEFWIDTH = s.width;
        DEFHEIGHT = s.height;
        nBitRate = 4000000;
        EXPECT_EQ(VCodecInit(), 0);
        s.pictures = encodePattern(s.width, s.height, 10);
    }
    return s;
}

// Decodes `bytes` through outBuf into `display`, as playback does.
int decode(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& display)
{
    std::copy(bytes.begin(), bytes.end(), outBuf);
    return decodeVideoBuffer(outBuf, int(bytes.size()), display.data());
}

class StandInHeader : public testing::TestWithParam<int> {
protected:
    void TearDown() override { VDECCodecRelease(); }
};

// A key picture stripped of its own stream headers decodes behind header (1280 x 960) or
// header2 (640 x 480) exactly as the whole picture does, and so do the pictures after it.
TEST_P(StandInHeader, DescribesOurEncodersStream)
{
    Stream& s = streamOf(GetParam());
    DEFWIDTH = s.width;
    DEFHEIGHT = s.height;
    const auto& key = s.pictures[0].payload;
    const uint8_t vop[] = {0x00, 0x00, 0x01, 0xB6};
    const auto at = std::search(key.begin(), key.end(), std::begin(vop), std::end(vop));
    ASSERT_NE(at, key.end());
    const std::vector<uint8_t> bare(at, key.end());

    const size_t frameBytes = size_t(s.width) * s.height * 2;
    std::vector<std::vector<uint8_t>> reference;
    ASSERT_EQ(VDECCodecInit(), 1);
    for (const auto& p : s.pictures) {
        reference.emplace_back(frameBytes);
        ASSERT_EQ(decode(p.payload, reference.back()), 0);
    }

    // Without any layer header the bare picture cannot be decoded at all.
    ASSERT_EQ(VDECCodecInit(), 1);
    std::vector<uint8_t> display(frameBytes);
    testing::internal::CaptureStdout();
    EXPECT_EQ(decode(bare, display), 1);
    testing::internal::GetCapturedStdout();

    ASSERT_EQ(VDECCodecInit(), 1);
    std::vector<uint8_t> headed(s.header, s.header + 18);
    headed.insert(headed.end(), bare.begin(), bare.end());
    ASSERT_EQ(decode(headed, display), 0);
    EXPECT_TRUE(display == reference[0]);
    for (size_t i = 1; i < s.pictures.size(); ++i) {
        ASSERT_EQ(decode(s.pictures[i].payload, display), 0) << i;
        EXPECT_TRUE(display == reference[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, StandInHeader, testing::Values(640, 1280));

class Decoder : public testing::Test {
protected:
    void SetUp() override
    {
        stream = &streamOf(640);
        DEFWIDTH = 640;
        DEFHEIGHT = 480;
    }
    void TearDown() override
    {
        VDECCodecRelease();
        qrcodec::trace::reset();
    }
    Stream* stream = nullptr;
    std::vector<uint8_t> display = std::vector<uint8_t>(640 * 480 * 2);
};

TEST_F(Decoder, GarbageFailsWithTheMessageAndTheNextPictureDecodes)
{
    ASSERT_EQ(VDECCodecInit(), 1);
    std::vector<uint8_t> garbage(4000);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 37 + 11);
    testing::internal::CaptureStdout();
    EXPECT_EQ(decode(garbage, display), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "!!!!  frame decoder FAILED, status = 0xffffffff, ext error = 0x8800  !!!!\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(decode(stream->pictures[0].payload, display), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Decoder, SecondInitDeletesTheFirstDecoderAndReleaseWithoutOneDoesNothing)
{
    GT_set("VD+0,GT_prefix=1");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(VDECCodecInit(), 1);
    EXPECT_EQ(VDECCodecInit(), 1);
    VDECCodecRelease();
    VDECCodecRelease();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "decoder is created.\r\ndecoder is created.\r\n");
    const std::string trace = testing::internal::GetCapturedStderr();
    std::string calls;
    for (size_t at = trace.find("[VD] "); at != std::string::npos; at = trace.find("[VD] ", at + 1)) {
        calls += trace.substr(at + 5, trace.find('>', at) - at - 5) + ";";
    }
    EXPECT_EQ(calls, "VIDDEC2_create;VIDDEC2_delete;VIDDEC2_create;VIDDEC2_delete;");
}

TEST_F(Decoder, WithoutADecoderEveryPictureFails)
{
    VDECCodecRelease();
    testing::internal::CaptureStdout();
    EXPECT_EQ(decode(stream->pictures[0].payload, display), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "!!!!  frame decoder FAILED, status = 0xffffffff, ext error = 0x0  !!!!\n");
}

TEST_F(Decoder, CreationFailureGivesTheMessage)
{
    const Engine_Handle engine = ce;
    ce = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(VDECCodecInit(), -1);
    ce = engine;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "!!!!  Failed to open video decode algorithm [mpeg4dec]  !!!!\n ");
}

// The display buffer holds DEFWIDTH x DEFHEIGHT x 2 bytes: a 640 x 480 file played after a
// 1280 x 960 one gets a decoder of its own size whose pictures fill exactly 614,400 bytes, and
// a picture larger than the decoder was made for is refused, not written.
TEST_F(Decoder, NeverWritesPastTheDisplayBuffer)
{
    const auto& large = streamOf(1280).pictures[0].payload;
    DEFWIDTH = 1280;
    DEFHEIGHT = 960;
    ASSERT_EQ(VDECCodecInit(), 1);
    std::vector<uint8_t> largeDisplay(1280 * 960 * 2);
    ASSERT_EQ(decode(large, largeDisplay), 0);

    const size_t frameBytes = 640 * 480 * 2;
    const uint8_t guard = 0x5A;
    std::vector<uint8_t> guarded(frameBytes + 4096, guard);
    DEFWIDTH = 640;
    DEFHEIGHT = 480;
    ASSERT_EQ(VDECCodecInit(), 1);
    ASSERT_EQ(decode(stream->pictures[0].payload, guarded), 0);
    EXPECT_TRUE(std::all_of(guarded.begin() + frameBytes, guarded.end(), [&](uint8_t b) { return b == guard; }));
    EXPECT_FALSE(std::all_of(guarded.begin(), guarded.begin() + frameBytes, [&](uint8_t b) { return b == guard; }));

    ASSERT_EQ(VDECCodecInit(), 1);
    std::fill(guarded.begin(), guarded.end(), guard);
    testing::internal::CaptureStdout();
    EXPECT_EQ(decode(large, guarded), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "!!!!  frame decoder FAILED, status = 0xffffffff, ext error = 0xa000  !!!!\n");
    EXPECT_TRUE(std::all_of(guarded.begin(), guarded.end(), [&](uint8_t b) { return b == guard; }));
}

// A picture cut short still comes out, with the damage concealed: the layer says so without
// the fatal bit, and playback counts it as decoded without a message.
TEST_F(Decoder, ConcealedPictureCountsAsDecoded)
{
    auto cut = stream->pictures[0].payload;
    cut.resize(cut.size() / 2);

    const IVIDDEC2_Params params{IVIDDEC2_PARAMS_SIZE, 480, 640, 30000, 0, XDM_BYTE, XDM_YUV_422ILE};
    VIDDEC2_Handle direct = VIDDEC2_create(ce, "mpeg4dec", &params);
    ASSERT_NE(direct, nullptr);
    XDM1_BufDesc in{};
    in.numBufs = 1;
    in.descs[0] = {cut.data(), int32_t(cut.size()), 0};
    uint8_t* outBufs[1] = {display.data()};
    int32_t outSizes[1] = {int32_t(display.size())};
    const XDM_BufDesc out{outBufs, 1, outSizes};
    const IVIDDEC2_InArgs inArgs{IVIDDEC2_INARGS_SIZE, int32_t(cut.size()), 1};
    IVIDDEC2_OutArgs outArgs{};
    outArgs.size = IVIDDEC2_OUTARGS_SIZE;
    EXPECT_EQ(VIDDEC2_process(direct, &in, &out, &inArgs, &outArgs), XDM_EFAIL);
    EXPECT_EQ(outArgs.bytesConsumed, int32_t(cut.size()));
    EXPECT_EQ(outArgs.decodedBufs.extendedError, XDM_CORRUPTEDDATA);
    VIDDEC2_delete(direct);

    ASSERT_EQ(VDECCodecInit(), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(decode(cut, display), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
