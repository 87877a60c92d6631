// Running qrtool export from the tests, and reading what it wrote with independent readers
// (python3's XML parser, ffprobe, libavformat's demuxer).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace exporttest {

struct Run {
    int status;
    std::string out;
    std::string err;
};

// qrtool with `args`, its standard error kept apart in `dir`.
Run qrtool(const std::string& args, const std::filesystem::path& dir);

std::string read_text(const std::filesystem::path& file);

// The track points of a GPX file as python3's xml.etree reads them, one line each:
// "lat lon ele time speed course"; empty when the file is not GPX 1.1.
std::vector<std::string> gpx_points(const std::filesystem::path& gpx, const std::filesystem::path& dir);

// ffprobe's view of one stream of a media file ("v:0", "a:0").
struct Probe {
    std::string codec;
    long long frames = -1;  // counted by reading the stream
    double duration = -1;
    int width = 0;
    int height = 0;
};
Probe probe(const std::filesystem::path& file, const std::string& stream);

// The metadata tags of a media file as libavformat's demuxer reads them: the file's, and one
// map per stream in stream order.
struct Tags {
    std::map<std::string, std::string> file;
    std::vector<std::map<std::string, std::string>> streams;
};
Tags media_tags(const std::filesystem::path& file);

}  // namespace exporttest
