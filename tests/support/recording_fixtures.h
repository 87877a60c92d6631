// Recordings for tests, built by the recorder's writing rules (qrf::FileBuilder) from a short
// pattern of record letters, so that a test reads as the file it makes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "qrformat/records.h"

namespace fixtures {

// An MPEG-4 picture payload of `size` bytes (at least 5): a picture start code whose coding
// type makes it a key picture or not, then filler.
std::vector<uint8_t> picture_payload(bool key, uint32_t size);

// A header as the capture task fills it for `type`, with the marker of its frame kind.
FRAMEINFO header(uint16_t type, uint32_t size, uint32_t time_sec, uint32_t time_msec, uint32_t sequence);

// A payload that fits `type`: a picture for 0 and 1, a GPS fix marked valid for 2, a block of
// samples for 4, a 4-byte value otherwise.
std::vector<uint8_t> payload_for(uint16_t type, uint32_t size);

// One letter per record: 'I' key picture, 'P' other picture, 'G' GPS, 'A' audio. Records are
// 40 ms apart from 1000 s on, sequences count from 1, pictures have 1000 bytes.
struct Pattern {
    std::string_view letters;
    uint8_t video_res = 1;
};
std::vector<uint8_t> recording(const Pattern& p);
// The same records without the file information, as after a power loss.
std::vector<uint8_t> unclosed_recording(const Pattern& p);

void write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace fixtures
