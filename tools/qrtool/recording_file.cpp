#include "recording_file.h"

#include <algorithm>
#include <cstdio>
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

std::vector<std::filesystem::path> recordings_named(const std::vector<std::string>& paths, std::size_t& bad)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& p : paths) {
        if (!fs::is_directory(p, ec)) {
            files.emplace_back(p);
            continue;
        }
        const auto found = recordings_under(p, ec);
        if (ec) {
            std::printf("%s: %s\n", p.c_str(), ec.message().c_str());
            ++bad;
        }
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

}  // namespace qrtool
