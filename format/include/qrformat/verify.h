// Checks a recording against every rule of the format: each record's header, marker, size,
// type and back-link as the recorder writes them, and the file information at the end.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "qrformat/frame_rules.h"
#include "qrformat/record_reader.h"

namespace qrf {

struct Fault {
    uint64_t offset;
    std::string message;  // one line, no offset, no newline
};

// The rules each frame record of a file follows, applied record by record in file order:
// header, marker, payload size and kind, a rising sequence, a time that follows the one before
// (frame_rules.h) and the back-link the writer gives it. The state it keeps is the writer's: the remembered I-picture and GPS offsets.
class RecordRules {
public:
    // The faults of the next record; none when it is one the recorder could have written there.
    std::vector<Fault> check(const Record& r);
    uint32_t vframe_pt() const { return vframe_pt_; }
    uint32_t gframe_pt() const { return gframe_pt_; }

private:
    bool have_seq_ = false;
    uint32_t last_seq_ = 0;
    RecordTimes times_;
    uint32_t vframe_pt_ = kNoIFrame;
    uint32_t gframe_pt_ = 0;
};

// The faults of a recording of `length` bytes read from `in`, in file order; none when it
// holds. Reads only within [0, length).
std::vector<Fault> verify_recording(std::istream& in, uint64_t length);

}  // namespace qrf
