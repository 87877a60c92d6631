// Any bytes as a picture payload: the picture size from its object layer header, and the
// key-picture test.
#include "fuzz_input.h"
#include "qrformat/frame_rules.h"
#include "qrformat/picture_size.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> payload(data, size);
    if (const auto vs = qrf::picture_size(payload)) fuzz::require(vs->width > 0 && vs->height > 0, "a picture size");
    qrf::is_ipicture(payload);
    return 0;
}
