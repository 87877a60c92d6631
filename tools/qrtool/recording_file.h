// Opening a recording for the subcommands: the stream and its length, or a one-line reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace qrtool {

struct RecordingFile {
    std::ifstream in;
    uint64_t length = 0;
    std::string error;  // empty when the file is open
};

RecordingFile open_recording(const std::filesystem::path& path);

// The .qr files under a folder, in name order so that runs compare.
std::vector<std::filesystem::path> recordings_under(const std::filesystem::path& dir, std::error_code& ec);

// The recordings a command line names: files as they are, folders searched. A folder that
// cannot be searched is reported on standard output and counted in `bad`.
std::vector<std::filesystem::path> recordings_named(const std::vector<std::string>& paths, std::size_t& bad);

}  // namespace qrtool
