// Arbitrary sentences into the decoder, in a buffer with room for the terminating zero only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gio/gps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    std::vector<char> sentence(data, data + size);
    sentence.push_back('\0');
    nmea_parse(sentence.data(), static_cast<int>(size));
    return 0;
}
