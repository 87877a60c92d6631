// Arbitrary byte streams into the sentence assembler, cut into reads of varying size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gio/gps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    // The first byte chooses the read size, as the serial port's chunks vary.
    const size_t chunk = 1 + data[0] % 64;
    std::vector<uint8_t> bytes(data + 1, data + size);
    gps_parse(nullptr, 0, 1);
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        const size_t n = bytes.size() - at < chunk ? bytes.size() - at : chunk;
        // Each read gets a buffer of exactly its size, so a read past it is caught.
        std::vector<uint8_t> read(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
        gps_parse(read.data(), static_cast<int>(read.size()), 0);
    }
    return 0;
}
