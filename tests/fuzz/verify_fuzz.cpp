// Any bytes checked as a recording: every fault is one line at an offset within the file.
#include "fuzz_input.h"
#include "qrformat/verify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto in = fuzz::stream(data, size);
    for (const auto& fault : qrf::verify_recording(in, size)) {
        fuzz::require(fault.offset <= size, "a fault lies within the file");
        fuzz::require(!fault.message.empty() && fault.message.find('\n') == std::string::npos, "a fault is one line");
    }
    return 0;
}
