// The firmware's encoder over the codec layer: parameters, key pictures, stream headers and
// a stream that our decoder and the ffmpeg command line both read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>

#include "devices/display.h"
#include "pattern.h"
#include "play/decoder.h"
#include "video/capture.h"
#include "video/encoder.h"
#include "vorn.h"

namespace {

using codec_test::encodePattern;
using codec_test::pattern422;

struct Size {
    int width;
    int height;
    uint32_t bitRate;
};

std::string run(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char chunk[256];
    while (fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
    status = pclose(pipe);
    return out;
}

// Peak signal-to-noise ratio of the luma of a decoded picture against its source.
double lumaPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0;
    for (size_t i = 1; i < a.size(); i += 2) sum += std::pow(double(a[i]) - double(b[i]), 2);
    const double mse = sum / double(a.size() / 2);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

class Encoder : public testing::TestWithParam<Size> {
protected:
    void SetUp() override
    {
        DEFWIDTH = GetParam().width;
        DEFHEIGHT = GetParam().height;
        nBitRate = GetParam().bitRate;
        ASSERT_EQ(VCodecInit(), 0);
    }
    void TearDown() override { VDECCodecRelease(); }
};

TEST_P(Encoder, KeyPictureEvery30StartsWithTheStreamHeaders)
{
    const auto pictures = encodePattern(DEFWIDTH, DEFHEIGHT, 65);
    ASSERT_EQ(pictures.size(), 65u);
    for (size_t i = 0; i < pictures.size(); ++i) {
        const auto& p = pictures[i];
        ASSERT_GT(p.payload.size(), 4u) << i;
        EXPECT_EQ(p.type, i % 30 == 0 ? 0 : 1) << i;
        const uint8_t code = i % 30 == 0 ? 0xB0 : 0xB6;
        EXPECT_EQ((std::vector<uint8_t>(p.payload.begin(), p.payload.begin() + 4)),
                  (std::vector<uint8_t>{0x00, 0x00, 0x01, code}))
            << i;
    }
}

TEST_P(Encoder, StreamDecodesWithOurDecoderCloseToTheSource)
{
    const int count = 35;
    const auto pictures = encodePattern(DEFWIDTH, DEFHEIGHT, count);
    ASSERT_EQ(VDECCodecInit(), 1);
    std::vector<uint8_t> display(static_cast<size_t>(DEFWIDTH) * DEFHEIGHT * 2);
    for (int i = 0; i < count; ++i) {
        // The decoder reads from outBuf, as playback hands it the pictures.
        std::copy(pictures[i].payload.begin(), pictures[i].payload.end(), outBuf);
        ASSERT_EQ(decodeVideoBuffer(outBuf, int(pictures[i].payload.size()), display.data()), 0) << i;
        EXPECT_GT(lumaPsnr(display, pattern422(DEFWIDTH, DEFHEIGHT, i)), 28.0) << i;
    }
}

TEST_P(Encoder, StreamDecodesWithTheFfmpegCommandLine)
{
    const int count = 65;
    const auto pictures = encodePattern(DEFWIDTH, DEFHEIGHT, count);
    const auto path = std::filesystem::temp_directory_path() /
                      ("codec_" + std::to_string(getpid()) + "_" + std::to_string(DEFWIDTH) + ".m4v");
    {
        std::ofstream out(path, std::ios::binary);
        for (const auto& p : pictures) out.write(reinterpret_cast<const char*>(p.payload.data()), long(p.payload.size()));
    }
    int status = 0;
    const auto errors = run("ffmpeg -nostdin -v error -i " + path.string() + " -f null -", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors, "");
    const auto frames = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=nb_read_frames,width,height -of csv=p=0 " + path.string(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(frames, std::to_string(DEFWIDTH) + "," + std::to_string(DEFHEIGHT) + "," + std::to_string(count) + "\n");
    std::filesystem::remove(path);
}

TEST_P(Encoder, SecondSetUpKeepsTheOutputBufferAndStartsWithAKeyPicture)
{
    encodePattern(DEFWIDTH, DEFHEIGHT, 3);
    uint8_t* const first = outBuf;
    ASSERT_EQ(VCodecInit(), 0);
    EXPECT_EQ(outBuf, first);
    EXPECT_EQ(inBufSize, DEFWIDTH * DEFHEIGHT * 2);
    EXPECT_EQ(outBufSize, 655378);
    const auto pictures = encodePattern(DEFWIDTH, DEFHEIGHT, 2);
    EXPECT_EQ(pictures[0].type, 0);
    EXPECT_EQ(pictures[1].type, 1);
}

// A bit rate of 0 (a card without a configuration file) is the codec layer's own for the size.
INSTANTIATE_TEST_SUITE_P(Sizes, Encoder,
                         testing::Values(Size{640, 480, 3000000}, Size{1280, 960, 6000000}, Size{640, 480, 0},
                                         Size{1280, 960, 0}),
                         [](const testing::TestParamInfo<Size>& p) {
                             return std::to_string(p.param.width) + "x" + std::to_string(p.param.height) +
                                    (p.param.bitRate == 0 ? "_default_rate" : "");
                         });

// The default is the highest-quality bit rate the configuration has for the picture size:
// the stream is the one that figure gives, byte for byte.
TEST(EncoderDefaultRate, IsTheHighestQualityFigureOfThePictureSize)
{
    for (const Size s : {Size{640, 480, 5000000}, Size{1280, 960, 6000000}}) {
        SCOPED_TRACE(s.width);
        DEFWIDTH = s.width;
        DEFHEIGHT = s.height;
        std::vector<std::vector<uint8_t>> streams;
        for (const uint32_t rate : {0U, s.bitRate, 200000U}) {
            nBitRate = rate;
            ASSERT_EQ(VCodecInit(), 0);
            std::vector<uint8_t> stream;
            for (const auto& p : encodePattern(s.width, s.height, 12))
                stream.insert(stream.end(), p.payload.begin(), p.payload.end());
            streams.push_back(stream);
        }
        EXPECT_EQ(streams[0], streams[1]);
        EXPECT_NE(streams[0], streams[2]) << "the bit rate shapes the stream";
    }
}

// The camera's pictures and the codecs' 4:2:2 pictures are U Y0 V Y1. Playback blanks the
// display memory with the pairs 0x80, 0x10 (no colour, luma 16) before the first picture of a
// file: the display shows that black, and the encoder makes of it a black picture that our
// decoder and the ffmpeg command line both read as black.
TEST(ByteOrder, BlankedPlaybackScreenIsBlack)
{
    constexpr int kW = 640;
    constexpr int kH = 480;
    std::vector<uint8_t> blank(kW * kH * 2);
    for (size_t i = 0; i + 1 < blank.size(); i += 2) {
        blank[i] = 0x80;
        blank[i + 1] = 0x10;
    }
    const auto expect_black = [](const sim::LcdImage& lcd) {
        const auto [lo, hi] = std::minmax_element(lcd.rgb.begin(), lcd.rgb.end());
        EXPECT_GE(*lo, 14);
        EXPECT_LE(*hi, 18) << "every pixel of the LCD is black, not coloured";
    };
    expect_black(sim::scale_uyvy(blank, kW, kH));

    DEFWIDTH = kW;
    DEFHEIGHT = kH;
    nBitRate = 3000000;
    ASSERT_EQ(VCodecInit(), 0);
    ASSERT_EQ(encode(enc, blank.data(), 0), 0);
    const std::vector<uint8_t> picture(outBuf, outBuf + stVFramedata.info.size);
    ASSERT_EQ(VDECCodecInit(), 1);
    std::vector<uint8_t> display(kW * kH * 2);
    ASSERT_EQ(decodeVideoBuffer(outBuf, int(picture.size()), display.data()), 0);
    VDECCodecRelease();
    expect_black(sim::scale_uyvy(display, kW, kH));

    // The luma plane as a decoder that knows nothing of our layer reads it.
    const auto path = std::filesystem::temp_directory_path() / ("blank_" + std::to_string(getpid()) + ".m4v");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(picture.data()), long(picture.size()));
    const auto gray = std::filesystem::path(path).replace_extension(".yuv");
    int status = 0;
    EXPECT_EQ(run("ffmpeg -nostdin -v error -y -f m4v -i " + path.string() + " -f rawvideo -pix_fmt yuv420p " + gray.string(),
                  status), "");
    EXPECT_EQ(status, 0);
    std::ifstream in(gray, std::ios::binary);
    std::string luma((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(gray);
    ASSERT_EQ(luma.size(), size_t{kW} * kH * 3 / 2);
    luma.resize(size_t{kW} * kH);
    const auto [lo, hi] = std::minmax_element(luma.begin(), luma.end(),
                                              [](char a, char b) { return uint8_t(a) < uint8_t(b); });
    EXPECT_GE(uint8_t(*lo), 14);
    EXPECT_LE(uint8_t(*hi), 18);
    std::filesystem::remove(path);
}

// A picture the encoder cannot take (playback left another picture size behind) is reported
// and leaves the previous frame's size and type in the video frame record.
TEST(EncoderFailure, FailedPictureLeavesTheFrameRecord)
{
    DEFWIDTH = 640;
    DEFHEIGHT = 480;
    nBitRate = 3000000;
    ASSERT_EQ(VCodecInit(), 0);
    stVFramedata.info.size = 1234;
    stVFramedata.info.type = 1;
    DEFWIDTH = 1280;
    DEFHEIGHT = 960;
    auto raw = pattern422(1280, 960, 0);
    testing::internal::CaptureStdout();
    EXPECT_NE(encode(enc, raw.data(), 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "!!!!  frame encode FAILED, status = 0xffffffff, ext error = 0xa000  !!!!\n");
    EXPECT_EQ(stVFramedata.info.size, 1234u);
    EXPECT_EQ(stVFramedata.info.type, 1);
}

// Sensor noise is the worst case for the encoder: a picture that comes out larger than a
// frame record holds (655,360 bytes) is refused as a failed picture, never stored cut short.
TEST(EncoderFailure, PictureLargerThanAFrameRecordIsRefused)
{
    DEFWIDTH = 1280;
    DEFHEIGHT = 960;
    nBitRate = 6000000;
    ASSERT_EQ(VCodecInit(), 0);
    std::mt19937 rng(1);
    std::vector<uint8_t> noise(1280 * 960 * 2);
    int refused = 0;
    for (int i = 0; i < 3; ++i) {
        for (auto& b : noise) b = uint8_t(rng());
        stVFramedata.info.size = 77;
        testing::internal::CaptureStdout();
        const int rc = encode(enc, noise.data(), 0);
        const std::string printed = testing::internal::GetCapturedStdout();
        if (rc == 0) {
            EXPECT_LE(stVFramedata.info.size, 655360u) << i;
            EXPECT_EQ(printed, "") << i;
        } else {
            ++refused;
            EXPECT_EQ(stVFramedata.info.size, 77u) << i;
            EXPECT_EQ(printed, "!!!!  frame encode FAILED, status = 0xffffffff, ext error = 0x400  !!!!\n") << i;
        }
    }
    EXPECT_GT(refused, 0);
}

// A refused picture never reaches the file, so the encoder must not predict from it: the
// picture after a refusal is a key picture, and the pictures kept make a stream that decodes
// without errors, each close to its source. Sensor noise twice in a row is the hard case: the
// second would cost nothing as a prediction from the first.
TEST(EncoderFailure, PictureAfterARefusalIsAKeyPictureAndTheStreamDecodes)
{
    DEFWIDTH = 1280;
    DEFHEIGHT = 960;
    nBitRate = 6000000;
    ASSERT_EQ(VCodecInit(), 0);
    ASSERT_EQ(VDECCodecInit(), 1);
    std::mt19937 rng(1);
    std::vector<uint8_t> noise(1280 * 960 * 2);
    for (auto& b : noise) b = uint8_t(rng());
    std::vector<uint8_t> display(1280 * 960 * 2);
    std::vector<uint8_t> stream;
    int refusals = 0;
    bool after_refusal = false;
    for (int i = 0; i < 45; ++i) {
        SCOPED_TRACE(i);
        const bool noisy = i == 10 || i == 11 || i == 30 || i == 31;
        std::vector<uint8_t> raw = noisy ? noise : pattern422(1280, 960, i);
        testing::internal::CaptureStdout();
        const int rc = encode(enc, raw.data(), 0);
        testing::internal::GetCapturedStdout();
        if (rc != 0) {
            ++refusals;
            after_refusal = true;
            continue;
        }
        if (after_refusal) {
            EXPECT_EQ(stVFramedata.info.type, 0) << "the first picture after a refusal";
        }
        after_refusal = false;
        stream.insert(stream.end(), outBuf, outBuf + stVFramedata.info.size);
        ASSERT_EQ(decodeVideoBuffer(outBuf, int(stVFramedata.info.size), display.data()), 0);
        if (!noisy) {
            EXPECT_GT(lumaPsnr(display, pattern422(1280, 960, i)), 28.0);
        }
    }
    VDECCodecRelease();
    EXPECT_GT(refusals, 0);

    const auto path = std::filesystem::temp_directory_path() / ("refusal_" + std::to_string(getpid()) + ".m4v");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), long(stream.size()));
    int status = 0;
    EXPECT_EQ(run("ffmpeg -nostdin -v error -i " + path.string() + " -f null -", status), "");
    EXPECT_EQ(status, 0);
    std::filesystem::remove(path);
}

TEST(EncoderFailure, RefusedParametersGiveTheEncoderMessage)
{
    DEFWIDTH = 640;
    DEFHEIGHT = 480;
    nBitRate = 3000000000U;  // beyond the interface's signed 32-bit field
    testing::internal::CaptureStdout();
    EXPECT_EQ(VCodecInit(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "!!!!  ERROR: can't open encoder [mpeg4enc]  !!!!\n");
    EXPECT_EQ(enc, nullptr);
    EXPECT_NE(ce, nullptr);
    nBitRate = 3000000;
}

}  // namespace
