#include "recording_file.h"

#include <system_error>

namespace qrtool {

RecordingFile open_recording(const std::filesystem::path& path)
{
    RecordingFile f;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        f.error = ec ? ec.message() : "not a regular file";
        return f;
    }
    f.length = std::filesystem::file_size(path, ec);
    if (ec) {
        f.error = ec.message();
        return f;
    }
    f.in.open(path, std::ios::binary);
    if (!f.in) f.error = "cannot be opened for reading";
    return f;
}

}  // namespace qrtool
