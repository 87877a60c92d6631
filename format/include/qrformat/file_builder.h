// Builds a recording in memory by the recorder's writing rules: each record's size cut to the
// largest payload, its back-link set, the file information kept up to date and appended at
// close. Tests make their fixtures with it; repairing a file that was never closed recomputes
// its file information the same way.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "qrformat/records.h"

namespace qrf {

class FileBuilder {
public:
    // `opened`: the file information as filled at open (see opened_fileinfo).
    explicit FileBuilder(const FILEINFO& opened);

    // Appends one record. The header's pPrevFrame is replaced by the back-link; the payload is
    // cut or padded with zeros to the header's (cut) size. Returns the record's offset.
    uint32_t add(FRAMEINFO info, std::span<const uint8_t> payload);

    // The file information as it would be written at close now.
    FILEINFO closing_info(int32_t temperature, std::span<const uint8_t> pass) const;
    // The file as written so far, without file information (a recording that lost power).
    const std::vector<uint8_t>& records() const { return bytes_; }
    // The complete file: the records followed by the closing file information.
    std::vector<uint8_t> close(int32_t temperature = 0, std::span<const uint8_t> pass = {}) const;

private:
    FILEINFO finfo_;
    uint32_t vframe_pt_ = kNoIFrame;
    uint32_t gframe_pt_ = 0;
    bool any_ = false;
    std::vector<uint8_t> bytes_;
};

}  // namespace qrf
