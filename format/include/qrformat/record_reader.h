// Walks the frame records of a recording forward, from offset 0 up to a limit (the start of
// the file information, or the end of a file that was never closed).
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <vector>

#include "qrformat/records.h"

namespace qrf {

struct Record {
    uint64_t offset;
    FRAMEINFO info;
    std::span<const uint8_t> payload;  // valid until the next call of next()
};

// Why a walk ended.
enum class WalkEnd {
    Complete,      // the last record ends exactly at the limit
    ShortHeader,   // fewer than 28 bytes left before the limit
    BadSize,       // a header whose size is 0 or above 655,360
    ShortPayload,  // the payload runs past the limit
};

class RecordReader {
public:
    RecordReader(std::istream& in, uint64_t limit);

    // The next record, or nothing once the walk has ended (see end()).
    std::optional<Record> next();

    WalkEnd end() const { return end_; }
    // Where the walk ended: the offset of the record that could not be read.
    uint64_t offset() const { return offset_; }
    // The header read at offset() when the walk ended at BadSize or ShortPayload.
    const FRAMEINFO& last_header() const { return header_; }
    // Bytes that were left between offset() and the limit.
    uint64_t remaining() const { return limit_ - offset_; }

private:
    std::istream& in_;
    uint64_t limit_;
    uint64_t offset_ = 0;
    bool ended_ = false;
    WalkEnd end_ = WalkEnd::Complete;
    FRAMEINFO header_{};
    std::vector<uint8_t> payload_;
};

}  // namespace qrf
