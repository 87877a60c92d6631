// Raw 4:2:2 interleaved test pictures and the encoded streams made from them.
#pragma once

#include <cstdint>
#include <vector>

namespace codec_test {

// Picture `t` of a moving pattern (a diagonal gradient with a bright square sliding across
// it, chroma drifting with time), U Y0 V Y1 per pixel pair as the camera sends them.
std::vector<uint8_t> pattern422(int width, int height, int t);

// Encodes `count` pictures of the pattern with the firmware's encoder (VCodecInit must have
// run at this size); one payload per picture, with its record type.
struct Picture {
    std::vector<uint8_t> payload;
    int type;
};
std::vector<Picture> encodePattern(int width, int height, int count);

}  // namespace codec_test
