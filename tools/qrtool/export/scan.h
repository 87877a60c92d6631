// One walk over a recording that every export starts from: its file information, where its
// records end and why, the times of its pictures and sound blocks, its GPS records and the
// stream headers a player needs before the first picture.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "qrformat/records.h"

namespace qrexport {

// A record's capture time in milliseconds of the unit's clock.
int64_t record_ms(const FRAMEINFO& h);

struct GpsRecord {
    int64_t record_ms;
    GDATA accel;
    GPS fix;
};

// Where the records stopped before the end they should reach, and why.
struct Cut {
    uint64_t offset;
    uint64_t bytes_left;
    std::string reason;
};

struct Scan {
    uint64_t length = 0;
    std::optional<FILEINFO> info;  // none when the recording was never closed
    // Where the records an export uses end: where the file information begins (or the file
    // ends), or the cut. Every later walk over the records stops here, so that a damaged
    // recording is cut in the same place by every output.
    uint64_t records_end = 0;
    // A record that cannot be read, or whose time cannot follow the one before it
    // (qrf::RecordTimes), ends the records.
    std::optional<Cut> cut;

    // The video starts at the first key picture; pictures in front of it cannot be decoded.
    uint64_t pictures = 0;           // from the first key picture on
    uint64_t pictures_left_out = 0;  // in front of it
    int64_t first_picture_ms = 0;
    int64_t last_picture_ms = 0;
    std::vector<int64_t> picture_ms;  // one per picture from the first key picture on, in file order
    // Sequence, object and object-layer headers in front of the first picture start code of
    // the first key picture that carries them.
    std::vector<uint8_t> stream_headers;

    std::vector<int64_t> audio_ms;  // one per sound block, in file order
    std::vector<GpsRecord> gps;     // every GPS record, in file order

    // Hours the unit's clock was ahead of UTC; without file information the clock is taken
    // as UTC.
    int time_zone() const { return info ? info->time_zone : 0; }
    bool miles() const { return info && info->sys_speedType != 0; }
};

Scan scan_recording(std::istream& in, uint64_t length);

// The bytes in front of the first picture start code (00 00 01 B6) of a payload; empty when
// the payload begins with one or holds none.
std::vector<uint8_t> headers_before_picture(const uint8_t* data, std::size_t size);

}  // namespace qrexport
