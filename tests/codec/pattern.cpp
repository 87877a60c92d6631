/*
 * Draws moving 4:2:2 pictures and turns them into encoded payloads with the firmware's encoder.
 * The encoder leaves its result in the shared outBuf and stVFramedata, so each payload and type is
 * copied out before the next picture is encoded.
 */
#include "pattern.h"

#include <gtest/gtest.h>

#include "video/capture.h"
#include "video/encoder.h"

namespace codec_test {

std::vector<uint8_t> pattern422(int width, int height, int t)
{
    std::vector<uint8_t> raw(static_cast<size_t>(width) * height * 2);
    const int box = height / 4;
    // The square moves 8 right and 4 down per picture and wraps before leaving the frame: at 640 x
    // 480 it is 120 wide and boxX stays within 0 to 519.
    const int boxX = (t * 8) % (width - box);
    const int boxY = (t * 4) % (height - box);
    for (int y = 0; y < height; ++y) {
        uint8_t* line = raw.data() + static_cast<size_t>(y) * width * 2;
        for (int x = 0; x < width; x += 2) {
            const bool inBox = x >= boxX && x < boxX + box && y >= boxY && y < boxY + box;
            const auto luma = [&](int px) { return static_cast<uint8_t>(inBox ? 235 : 16 + (px + y + t * 3) % 200); };
            line[x * 2 + 0] = static_cast<uint8_t>(128 + (x / 8 + t) % 64 - 32);
            line[x * 2 + 1] = luma(x);
            // The remainder may be negative once t passes y / 8, but the sum stays within 65 to
            // 191 and fits a byte.
            line[x * 2 + 2] = static_cast<uint8_t>(128 + (y / 8 - t) % 64);
            line[x * 2 + 3] = luma(x + 1);
        }
    }
    return raw;
}

std::vector<Picture> encodePattern(int width, int height, int count)
{
    std::vector<Picture> pictures;
    for (int t = 0; t < count; ++t) {
        auto raw = pattern422(width, height, t);
        EXPECT_EQ(encode(enc, raw.data(), 0), 0) << "picture " << t;
        const auto size = stVFramedata.info.size;
        pictures.push_back({std::vector<uint8_t>(outBuf, outBuf + size), stVFramedata.info.type});
    }
    return pictures;
}

}  // namespace codec_test
