/*
 * Finds the recordings in a card folder and measures or checks each one through the qrformat
 * readers. A folder that cannot be opened counts as empty instead of raising an error, so a card
 * lacking one of the two still lists the other.
 */
#include "harness/recordings.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <variant>

#include "qrformat/file_info.h"
#include "qrformat/record_reader.h"
#include "qrformat/verify.h"

namespace harness {
namespace fs = std::filesystem;

std::vector<fs::path> recordings_on(const fs::path& card)
{
    std::vector<fs::path> out;
    for (const char* dir : {"data/normal", "data/event"}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(card / dir, ec))
            if (e.path().extension() == ".qr") out.push_back(fs::path(dir) / e.path().filename());
    }
    std::sort(out.begin(), out.end());
    return out;
}

Extent extent_of(const fs::path& file)
{
    Extent x;
    std::error_code ec;
    x.length = fs::file_size(file, ec);
    if (ec) return x;
    std::ifstream in(file, std::ios::binary);
    const auto tail = qrf::read_fileinfo(in, x.length);
    const auto* fi = std::get_if<FILEINFO>(&tail);
    // Information that tells another length than the file's does not count as closing it.
    x.closed = fi != nullptr && fi->size == x.length;
    // Reading the tail may have left the stream at its end or failed, and seekg does nothing on a
    // failed stream.
    in.clear();
    in.seekg(0);
    // On a closed file the walk stops before the file information, so that it is not read as a
    // record.
    qrf::RecordReader reader(in, x.closed ? x.length - qrf::kFileInfoSize : x.length);
    while (const auto r = reader.next()) x.complete_end = r->offset + qrf::kFrameInfoSize + r->info.size;
    return x;
}

std::string read_bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> verify_faults(const fs::path& file, const std::string& name)
{
    std::vector<std::string> out;
    std::error_code ec;
    const auto length = fs::file_size(file, ec);
    std::ifstream in(file, std::ios::binary);
    if (ec || !in) return {name + ": cannot be read"};
    for (const auto& f : qrf::verify_recording(in, length))
        out.push_back(name + ": offset " + std::to_string(f.offset) + ": " + f.message);
    return out;
}

}  // namespace harness
