#include "recording_file.h"

#include <algorithm>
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

std::vector<std::filesystem::path> recordings_under(const std::filesystem::path& dir, std::error_code& ec)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() == ".qr" && it->is_regular_file(ec)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace qrtool
