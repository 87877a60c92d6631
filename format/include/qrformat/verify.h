// Checks a recording against every rule of the format: each record's header, marker, size,
// type and back-link as the recorder writes them, and the file information at the end.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace qrf {

struct Fault {
    uint64_t offset;
    std::string message;  // one line, no offset, no newline
};

// The faults of a recording of `length` bytes read from `in`, in file order; none when it
// holds. Reads only within [0, length).
std::vector<Fault> verify_recording(std::istream& in, uint64_t length);

}  // namespace qrf
