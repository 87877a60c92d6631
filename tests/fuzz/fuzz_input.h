// What the fuzz targets share: the input as a stream, as a recording on disk, and a check that
// stops the run with a message (a finding) when a reader breaks what it promises.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fuzz {

inline std::istringstream stream(const uint8_t* data, size_t size)
{
    return std::istringstream(std::string(reinterpret_cast<const char*>(data), size));
}

inline void require(bool holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

// A file of this process under the temporary folder, removed when it goes out of scope.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& extension)
        : path_(std::filesystem::temp_directory_path() /
                ("qrfuzz-" + std::to_string(::getpid()) + extension))
    {
    }
    ScratchFile(const uint8_t* data, size_t size, const std::string& extension) : ScratchFile(extension)
    {
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ~ScratchFile()
    {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::filesystem::path& path() const { return path_; }
    uint64_t size() const
    {
        std::error_code ec;
        const auto n = std::filesystem::file_size(path_, ec);
        return ec ? 0 : n;
    }

private:
    std::filesystem::path path_;
};

}  // namespace fuzz
