/*
 * Gets what an export produced into values that tests can compare. qrtool, python3 and ffprobe run
 * as child processes through drive::run and their output is parsed here, while media_tags reads
 * the container through libavformat in this process. Helper files, the script and the captured
 * stderr, go into the folder the caller names and are overwritten by the next call.
 */
#include "export_support.h"

#include <fstream>
#include <sstream>

extern "C" {
#include <libavformat/avformat.h>
}

#include "drive_support.h"

namespace exporttest {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Run qrtool(const std::string& args, const fs::path& dir)
{
    const fs::path err = dir / "qrtool-stderr.txt";
    // drive::run captures standard output only, so stderr goes by way of a file. The line passes
    // through a shell, so arguments with spaces need their own quotes.
    const auto c = drive::run(std::string(QRTOOL_PATH) + " " + args + " 2>" + err.string());
    return {c.status, c.out, read_text(err)};
}

std::vector<std::string> gpx_points(const fs::path& gpx, const fs::path& dir)
{
    const fs::path script = dir / "gpx_points.py";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // python3 starts. It prints one line per track point: latitude, longitude, elevation, time,
    // speed and course, with None for an element that is absent. A root that is not GPX 1.1 exits
    // with 1.
    std::ofstream(script) << R"(import sys, xml.etree.ElementTree as ET
ns = {"g": "http://www.topografix.com/GPX/1/1",
      "x": "http://www.garmin.com/xmlschemas/TrackPointExtension/v2"}
root = ET.parse(sys.argv[1]).getroot()
if root.tag != "{http://www.topografix.com/GPX/1/1}gpx" or root.get("version") != "1.1":
    sys.exit(1)
for p in root.findall("g:trk/g:trkseg/g:trkpt", ns):
    print(p.get("lat"), p.get("lon"), p.findtext("g:ele", None, ns), p.findtext("g:time", None, ns),
          p.findtext("g:extensions/x:TrackPointExtension/x:speed", None, ns),
          p.findtext("g:extensions/x:TrackPointExtension/x:course", None, ns))
)";
    const auto c = drive::run("python3 " + script.string() + " " + gpx.string());
    std::vector<std::string> lines;
    // An unreadable or wrong file gives no points, the same as a track without any.
    if (c.status != 0) return lines;
    std::istringstream in(c.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

Probe probe(const fs::path& file, const std::string& stream)
{
    // The option -count_frames makes ffprobe read the whole stream, without which nb_read_frames
    // has no value. The output is plain key=value lines, with no section headers around them.
    const auto c = drive::run("ffprobe -v error -count_frames -select_streams " + stream +
                              " -show_entries stream=codec_name,nb_read_frames,duration,width,height"
                              " -of default=noprint_wrappers=1 " + file.string());
    Probe p;
    std::istringstream in(c.out);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        // Must come before the conversions, since std::stod and its like throw on "N/A"; the field
        // keeps its default.
        if (value == "N/A") continue;
        if (key == "codec_name") p.codec = value;
        if (key == "nb_read_frames") p.frames = std::stoll(value);
        if (key == "duration") p.duration = std::stod(value);
        if (key == "width") p.width = std::stoi(value);
        if (key == "height") p.height = std::stoi(value);
    }
    return p;
}

namespace {

// An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the last entry back in
// continues after it.
std::map<std::string, std::string> tags_of(const AVDictionary* d)
{
    std::map<std::string, std::string> tags;
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr) tags[e->key] = e->value;
    return tags;
}

}  // namespace

Tags media_tags(const fs::path& file)
{
    Tags t;
    AVFormatContext* ctx = nullptr;
    // A failed open leaves nothing to close, so returning at once leaks nothing.
    if (avformat_open_input(&ctx, file.c_str(), nullptr, nullptr) < 0) return t;
    t.file = tags_of(ctx->metadata);
    // A stream without tags still adds an empty map, so positions match the stream indexes.
    for (unsigned i = 0; i < ctx->nb_streams; ++i) t.streams.push_back(tags_of(ctx->streams[i]->metadata));
    // Closing frees the dictionaries; the tags were copied into strings before this.
    avformat_close_input(&ctx);
    return t;
}

}  // namespace exporttest
