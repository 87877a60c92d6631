/*
 * Reads recordings back into memory, runs host commands and finds clock settings in a run's event
 * log. load_dir sorts the .qr files of a folder and hands each to load, which looks for the
 * closing file info first, because that decides where the records end. Recording's times come from
 * its first and last records in file order.
 */
#include "drive_support.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>

#include "qrformat/file_info.h"
#include "qrformat/record_reader.h"

namespace drive {

// The time_msec field counts millionths of a second here: 250000 adds 0.25 s.
static double seconds(const FRAMEINFO& h) { return h.time_sec + h.time_msec / 1e6; }

// A recording without records gives 0 for both times, so its length comes out as 0.
double Recording::first_time() const { return records.empty() ? 0 : seconds(records.front().info); }
double Recording::last_time() const { return records.empty() ? 0 : seconds(records.back().info); }
size_t Recording::count(uint16_t type) const
{
    return static_cast<size_t>(
        std::count_if(records.begin(), records.end(), [&](const StoredRecord& r) { return r.info.type == type; }));
}

Recording load(const std::filesystem::path& file)
{
    Recording rec;
    rec.path = file;
    const uint64_t length = std::filesystem::file_size(file);
    std::ifstream in(file, std::ios::binary);
    const auto tail = qrf::read_fileinfo(in, length);
    uint64_t limit = length;
    if (const auto* fi = std::get_if<FILEINFO>(&tail)) {
        rec.info = *fi;
        rec.closed = true;
        // The file info at the end must stay out of the reader's range, or it would be read as a
        // record.
        limit = length - qrf::kFileInfoSize;
    }
    // Reading the tail can leave the stream in a failed state, in which seekg would do nothing.
    in.clear();
    in.seekg(0);
    qrf::RecordReader reader(in, limit);
    while (auto r = reader.next())
        rec.records.push_back({r->offset, r->info, std::vector<uint8_t>(r->payload.begin(), r->payload.end())});
    return rec;
}

std::vector<Recording> load_dir(const std::filesystem::path& dir)
{
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".qr") files.push_back(e.path());
    // Directory order is unspecified. Sorting by path gives oldest first as long as the names sort
    // by age.
    std::sort(files.begin(), files.end());
    std::vector<Recording> out;
    for (const auto& f : files) out.push_back(load(f));
    return out;
}

Command run(const std::string& command_line)
{
    Command c{-1, {}};
    FILE* p = popen(command_line.c_str(), "r");
    if (p == nullptr) return c;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) c.out.append(buf.data(), n);
    const int status = pclose(p);
    // A command ended by a signal has no exit status and gives -1, as does a pipe that could not
    // be opened.
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return c;
}

WallClock clock_set(const simtest::SimRun& run, double after_s)
{
    for (const auto& e : simtest::events_of(run.events(), "clock"))
        if (simtest::number(e, "t") >= after_s) return {simtest::number(e, "t"), simtest::number(e, "wall")};
    // This marks the test failed but does not stop it; the caller goes on with a clock of zeros.
    ADD_FAILURE() << "the clock was never set after " << after_s;
    return {};
}

}  // namespace drive
