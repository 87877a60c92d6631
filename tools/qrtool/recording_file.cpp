/*
 * Turns the paths of a command line into recordings to read, and puts failures into words. Folders
 * are expanded to the .qr files below them, while other names pass through unchecked and get their
 * error when open_recording() is called on them. File system errors are collected in error codes
 * or text, so one bad path need not end a run over many.
 */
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
        // With ec clear the path exists but is something else, such as a folder, so the system has
        // no message to give.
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
    // Directory iteration has no fixed order.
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
        // Files found before an error are still used, though the folder counts as bad.
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

bool report_scan_problems(const std::filesystem::path& path, const qrexport::Scan& scan, std::FILE* to,
                          bool mention_left_out)
{
    bool whole = true;
    if (!scan.info) {
        std::fprintf(to, "%s: no file information (the recording was not closed); its clock taken as UTC\n", path.c_str());
        whole = false;
    }
    if (scan.cut) {
        std::fprintf(to, "%s: cut at offset %llu: %s; %llu bytes not exported\n", path.c_str(),
                    static_cast<unsigned long long>(scan.cut->offset), scan.cut->reason.c_str(),
                    static_cast<unsigned long long>(scan.cut->bytes_left));
        whole = false;
    }
    // Pictures left out are only mentioned; they do not make the recording count as incomplete.
    if (mention_left_out && scan.pictures_left_out > 0)
        std::fprintf(to, "%s: %llu pictures in front of the first key picture left out\n", path.c_str(),
                    static_cast<unsigned long long>(scan.pictures_left_out));
    return whole;
}

}  // namespace qrtool
