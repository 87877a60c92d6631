// Any bytes as the end of a recording: the file information the player and the tools read,
// and the picture size it selects.
#include <variant>

#include "fuzz_input.h"
#include "qrformat/file_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto in = fuzz::stream(data, size);
    const auto tail = qrf::read_fileinfo(in, size);
    if (const auto* fi = std::get_if<FILEINFO>(&tail)) {
        fuzz::require(size >= qrf::kFileInfoSize, "a file information needs 112 bytes");
        if (const auto vs = qrf::video_size(fi->video_res)) fuzz::require(vs->width > 0 && vs->height > 0, "a picture size");
    }
    return 0;
}
