// What a frame record header may hold, decided in one place for every reader of recordings:
// the recorder's playback (ReadAVFrame), the tools and the tests.
#pragma once

#include <cstdint>
#include <span>

#include "qrformat/records.h"

namespace qrf {

// Types 5 to 8 are skipped by a forward reader; anything higher ends the walk.
inline constexpr uint16_t kMaxSkippableType = 8;

// How a forward reader that wants types up to max_type treats a header.
enum class HeaderClass {
    BadSize,  // size 0 or above 655,360: nothing behind it can be located
    BadType,  // type above max_type and above 8
    Skip,     // type above max_type, 8 at most: the payload is passed over
    Take,     // the caller wants this record
};

bool frame_size_valid(uint32_t size);
HeaderClass classify_header(const FRAMEINFO& info, int max_type);

// Types that the recorder writes into a file: 0, 1, 2 and 4.
bool allowed_in_file(uint16_t type);
// Frame kind that the record marker of a record of this type carries (0 when none).
uint8_t marker_kind(uint16_t type);

// The key-picture test on an MPEG-4 payload: a picture start code with coding type 00, or a
// visual object sequence start code, looked for behind an 18-byte object layer header when the
// payload begins with one. A payload too short for the test is not a key picture.
bool is_ipicture(std::span<const uint8_t> payload);

// The back-link the recorder gives a record of `type` written at `offset`, updating the
// remembered I-picture and GPS offsets as it does. The first I-picture of a file links to 0
// and is remembered as 0, not by its own offset, so that a reader walking back ends at 0.
// Types that never reach a file link to 0 and leave both offsets alone.
uint32_t back_link(uint16_t type, uint32_t offset, uint32_t& vframe_pt, uint32_t& gframe_pt);

}  // namespace qrf
