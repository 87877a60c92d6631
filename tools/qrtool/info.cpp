// qrtool info: what a recording holds, from its file information and a walk over its records.
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "commands.h"
#include "json.h"
#include "qrformat/file_info.h"
#include "qrformat/record_reader.h"
#include "recording_file.h"

namespace qrtool {

namespace {

// What summarize() gathers and both printers read. Either fi is set or fileinfo_problem says why
// not. With no records the two times stay 0, which gives a duration of 0.
struct Summary {
    uint64_t length = 0;
    std::optional<FILEINFO> fi;
    std::string fileinfo_problem;
    std::map<uint16_t, uint64_t> per_type;
    uint64_t records = 0;
    uint64_t pictures = 0;
    uint64_t ipictures = 0;
    uint64_t gps = 0;
    uint64_t gps_valid = 0;
    uint64_t audio = 0;
    int64_t first_ms = 0;
    int64_t last_ms = 0;
    std::string walk_problem;  // empty when the records end where the file information begins
};

// Index into a GPS payload of the byte that tells a valid fix, counted past the first kGDataSize
// bytes. A payload must be longer than this index before the byte may be read.
constexpr std::size_t kGpsValidByte = qrf::kGDataSize + 34;

// time_msec is divided by 1000, so it is taken as microseconds in spite of its name: 10 s and
// 250,000 give 10,250 ms. The seconds are widened first because a present-day time multiplied by
// 1000 does not fit in 32 bits.
int64_t record_ms(const FRAMEINFO& h) { return int64_t{h.time_sec} * 1000 + h.time_msec / 1000; }

// Reads the file information at the end first, since that decides where the record walk must stop,
// then counts the records in one pass. A problem in either part is kept as text, so the printers
// can still show what was readable.
Summary summarize(RecordingFile& f)
{
    Summary s;
    s.length = f.length;
    const auto tail = qrf::read_fileinfo(f.in, f.length);
    uint64_t limit = f.length;
    if (const auto* fi = std::get_if<FILEINFO>(&tail)) {
        s.fi = *fi;
        // The walk must end in front of the file information, or its bytes would be read as
        // records. Without file information the walk runs to the end of the file.
        limit -= qrf::kFileInfoSize;
    } else {
        s.fileinfo_problem = std::get<qrf::FileInfoError>(tail) == qrf::FileInfoError::TooSmall
                                 ? "file too small for its file information"
                                 : "no file information (the file was not closed)";
    }
    qrf::RecordReader reader(f.in, limit);
    while (auto r = reader.next()) {
        const auto& h = r->info;
        // Times are taken in file order, from the first and the last record, not as the smallest
        // and largest. This must come before the count goes up, since a count of 0 marks the first
        // record.
        if (s.records == 0) s.first_ms = record_ms(h);
        s.last_ms = record_ms(h);
        ++s.records;
        // Types that type_name() does not know are counted here too, so these counts add up to the
        // number of records.
        ++s.per_type[h.type];
        // An I-picture counts both as a picture and as an I-picture.
        if (h.type == qrf::kTypeIFrame || h.type == qrf::kTypePFrame) ++s.pictures;
        if (h.type == qrf::kTypeIFrame) ++s.ipictures;
        if (h.type == qrf::kTypeAudio) ++s.audio;
        if (h.type == qrf::kTypeGps) {
            ++s.gps;
            // The size is tested before the byte is read. A payload too short to hold the flag
            // still counts as a fix, but not as a valid one.
            if (r->payload.size() > kGpsValidByte && r->payload[kGpsValidByte] != 0) ++s.gps_valid;
        }
    }
    if (reader.end() != qrf::WalkEnd::Complete)
        s.walk_problem = "records end in a damaged record at offset " + std::to_string(reader.offset());
    return s;
}

const char* type_name(uint16_t type)
{
    switch (type) {
    case qrf::kTypeIFrame: return "I-picture";
    case qrf::kTypePFrame: return "picture";
    case qrf::kTypeGps: return "GPS";
    case qrf::kTypeAudio: return "audio";
    default: return "not a file record";
    }
}

// The seconds are turned into a date without any zone shift, so the text shows the clock just as
// it was stored: 86,400 gives 1970-01-02 00:00:00.
std::string clock_text(uint32_t seconds)
{
    const std::time_t t = seconds;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

std::string version_text(uint32_t v)
{
    char text[32];
    // One byte for each part, the highest first and the lowest as a character: 0x01020341 gives
    // 1.2.3A. A lowest byte of 0 ends the text early, leaving 1.2.3.
    std::snprintf(text, sizeof text, "%u.%u.%u%c", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF,
                  static_cast<char>(v & 0xFF));
    return text;
}

// Takes the array by reference so that its size N is known. A field filled to its last byte has no
// terminating zero, and the bound on n keeps the loop inside it.
template <std::size_t N>
std::string text_field(const uint8_t (&bytes)[N])
{
    std::size_t n = 0;
    while (n < N && bytes[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

std::string size_text(uint8_t video_res)
{
    const auto vs = qrf::video_size(video_res);
    return vs ? std::to_string(vs->width) + " x " + std::to_string(vs->height) : "unknown";
}

void print_human(const std::string& path, const Summary& s)
{
    std::printf("%s: %llu bytes\n", path.c_str(), static_cast<unsigned long long>(s.length));
    if (s.fi) {
        const FILEINFO& fi = *s.fi;
        std::printf("File information\n");
        std::printf("  model_id       %u\n", fi.model_id);
        std::printf("  sys_serial     %u\n", fi.sys_serial);
        std::printf("  hw_version     %u\n", fi.hw_version);
        std::printf("  sw_version     %s (0x%08X)\n", version_text(fi.sw_version).c_str(), fi.sw_version);
        std::printf("  sys_lang       0x%02X\n", fi.sys_lang);
        std::printf("  video_res      %u (%s)\n", fi.video_res, size_text(fi.video_res).c_str());
        std::printf("  time_zone      %d\n", fi.time_zone);
        std::printf("  sys_carType    %u\n", fi.sys_carType);
        std::printf("  sys_speedType  %u\n", fi.sys_speedType);
        std::printf("  stime          %u (%s)\n", fi.stime, clock_text(fi.stime).c_str());
        std::printf("  etime          %u (%s)\n", fi.etime, clock_text(fi.etime).c_str());
        std::printf("  size           %u\n", fi.size);
        std::printf("  event          %u (%s)\n", fi.event, fi.event == 0 ? "ordinary recording" : "event recording");
        std::printf("  eventTime      %u\n", fi.eventTime);
        std::printf("  pPrevGFrame    %u\n", fi.pPrevGFrame);
        // kNoIFrame is a marker and not an offset, so it is shown in words.
        if (fi.pPrevVFrame == qrf::kNoIFrame)
            std::printf("  pPrevVFrame    0xFFFFFFFF (no I-picture)\n");
        else
            std::printf("  pPrevVFrame    %u\n", fi.pPrevVFrame);
        // The temperature is held in the field named checksum; print_json() reads it from there as
        // well.
        std::printf("  temperature    %d C\n", fi.checksum);
        // Quoting escapes control and non-ASCII bytes, so whatever the field holds prints as plain
        // ASCII on one line.
        std::printf("  pass           %s\n", json_quote(text_field(fi.pass)).c_str());
        std::printf("  memo           %s\n", json_quote(text_field(fi.memo)).c_str());
    } else {
        std::printf("File information: none, %s\n", s.fileinfo_problem.c_str());
    }
    std::printf("Records: %llu\n", static_cast<unsigned long long>(s.records));
    for (const auto& [type, count] : s.per_type)
        std::printf("  type %-3u %-18s %llu\n", type, type_name(type), static_cast<unsigned long long>(count));
    if (!s.walk_problem.empty()) std::printf("  %s\n", s.walk_problem.c_str());
    std::printf("Duration: %.3f s\n", static_cast<double>(s.last_ms - s.first_ms) / 1000.0);
    std::printf("Pictures: %llu\n", static_cast<unsigned long long>(s.pictures));
    std::printf("I-pictures: %llu\n", static_cast<unsigned long long>(s.ipictures));
    std::printf("GPS fixes: %llu (%llu valid)\n", static_cast<unsigned long long>(s.gps),
                static_cast<unsigned long long>(s.gps_valid));
    std::printf("Audio blocks: %llu\n", static_cast<unsigned long long>(s.audio));
    if (s.fi) std::printf("Video size: %s\n", size_text(s.fi->video_res).c_str());
}

void print_json(const std::string& path, const Summary& s)
{
    JsonWriter j;
    j.field("file", path).field("length", s.length);
    if (s.fi) {
        const FILEINFO& fi = *s.fi;
        // The braces pick the JsonWriter overload by type and refuse to compile if a field's value
        // could be narrowed.
        j.begin("fileinfo")
            .field("model_id", uint32_t{fi.model_id})
            .field("sys_serial", uint32_t{fi.sys_serial})
            .field("hw_version", uint32_t{fi.hw_version})
            .field("sw_version", version_text(fi.sw_version))
            .field("sys_lang", uint32_t{fi.sys_lang})
            .field("video_res", uint32_t{fi.video_res})
            .field("time_zone", int{fi.time_zone})
            .field("sys_carType", uint32_t{fi.sys_carType})
            .field("sys_speedType", uint32_t{fi.sys_speedType})
            .field("stime", fi.stime)
            .field("etime", fi.etime)
            .field("size", fi.size)
            .field("event", uint32_t{fi.event})
            .field("eventTime", fi.eventTime)
            .field("pPrevGFrame", fi.pPrevGFrame)
            .field("pPrevVFrame", fi.pPrevVFrame)
            .field("temperature", int{fi.checksum})
            .field("pass", text_field(fi.pass))
            .field("memo", text_field(fi.memo))
            .end();
    } else {
        // The fileinfo key is present in both cases, as an object or as null; the reason is added
        // only beside the null.
        j.null("fileinfo").field("fileinfo_problem", s.fileinfo_problem);
    }
    j.field("records", s.records).begin("types");
    // JSON keys must be strings, so the type number is converted. The map keeps the types in
    // ascending numeric order.
    for (const auto& [type, count] : s.per_type) j.field(std::to_string(type), count);
    j.end();
    if (s.walk_problem.empty())
        j.null("records_problem");
    else
        j.field("records_problem", s.walk_problem);
    j.field("duration_ms", s.last_ms - s.first_ms)
        .field("pictures", s.pictures)
        .field("ipictures", s.ipictures)
        .field("gps_fixes", s.gps)
        .field("gps_valid", s.gps_valid)
        .field("audio_blocks", s.audio);
    // Empty both without file information and for a resolution code that video_size() does not
    // know; either way the output has null.
    const auto vs = s.fi ? qrf::video_size(s.fi->video_res) : std::nullopt;
    if (vs)
        j.begin("video_size").field("width", vs->width).field("height", vs->height).end();
    else
        j.null("video_size");
    std::cout << j.str();
}

}  // namespace

// The callback runs during parsing, after this function has returned. The option values therefore
// live in shared pointers that the callback holds copies of, and status must be a variable that
// outlives the parse.
void add_info_command(CLI::App& tool, int& status)
{
    auto* cmd = tool.add_subcommand("info", "Show a recording's file information and what its records hold.");
    auto path = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    cmd->add_option("FILE", *path, "the recording (.qr)")->required();
    cmd->add_flag("--json", *json, "print one JSON object instead of text");
    cmd->callback([&status, path, json] {
        RecordingFile f = open_recording(*path);
        if (!f.error.empty()) {
            std::cerr << "qrtool info: " << *path << ": " << f.error << "\n";
            status = kExitBadInput;
            return;
        }
        const Summary s = summarize(f);
        if (*json)
            print_json(*path, s);
        else
            print_human(*path, s);
        // The summary is printed in full either way. The status is good only when the file
        // information was found and the walk ended without a damaged record, so scripts can tell
        // an incomplete recording.
        status = s.fi && s.walk_problem.empty() ? kExitOk : kExitBadInput;
    });
}

}  // namespace qrtool
