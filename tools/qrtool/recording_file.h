// Opening a recording for the subcommands: the stream and its length, or a one-line reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "export/scan.h"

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

// Prints one line per problem the scan met (no file information, where and why it was cut,
// pictures in front of the first key picture, unless a caller uses them); returns whether the
// recording was read whole.
bool report_scan_problems(const std::filesystem::path& path, const qrexport::Scan& scan, std::FILE* to = stdout,
                          bool mention_left_out = true);

}  // namespace qrtool
