// qrtool export: recordings, or every .qr file under folders, to MP4, GPX, KML, CSV, SRT and
// WAV files named after each recording.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "commands.h"
#include "export/accel_csv.h"
#include "export/mp4.h"
#include "export/scan.h"
#include "export/subtitles.h"
#include "export/track.h"
#include "export/wav.h"
#include "progress.h"
#include "recording_file.h"
#include "trip_inputs.h"

namespace qrtool {

namespace {

namespace fs = std::filesystem;
using qrexport::Outcome;
using qrexport::Scan;

struct Format {
    const char* name;  // the option without dashes, and the file extension
    const char* what;
    // The MP4 and WAV entries go back to the open recording through f.in; the others need only the
    // scan. The source path is there for GPX and KML, which pass on the file's stem.
    std::function<Outcome(const Scan&, RecordingFile&, const fs::path& source, const fs::path& out)> write;
};

const std::vector<Format>& formats()
{
    // The position in this list ties the parts together: the flag of entry i sets element i of
    // `wanted`, and formats are written in this order. The list never changes, so pointers to its
    // entries stay good.
    static const std::vector<Format> all{
        {"mp4", "video with sound (MPEG-4 pictures as recorded, AAC sound)",
         [](const Scan& s, RecordingFile& f, const fs::path&, const fs::path& out) {
             return qrexport::write_mp4(s, f.in, out);
         }},
        {"gpx", "GPX 1.1 track of the valid GPS fixes",
         [](const Scan& s, RecordingFile&, const fs::path& src, const fs::path& out) {
             return qrexport::write_gpx(s, src.stem().string(), out);
         }},
        {"kml", "KML track of the valid GPS fixes",
         [](const Scan& s, RecordingFile&, const fs::path& src, const fs::path& out) {
             return qrexport::write_kml(s, src.stem().string(), out);
         }},
        {"csv", "acceleration samples with their GPS and video times",
         [](const Scan& s, RecordingFile&, const fs::path&, const fs::path& out) {
             return qrexport::write_accel_csv(s, out);
         }},
        {"srt", "subtitles with speed and position for every second of video",
         [](const Scan& s, RecordingFile&, const fs::path&, const fs::path& out) { return qrexport::write_srt(s, out); }},
        {"wav", "the sound as 16-bit mono 44,100 Hz PCM",
         [](const Scan& s, RecordingFile& f, const fs::path&, const fs::path& out) {
             return qrexport::write_wav(s, f.in, out);
         }},
    };
    return all;
}

// Exports one recording; prints one line per problem and per format left out. Returns
// whether everything in it was exported.
bool export_one(const fs::path& path, const fs::path& out_dir, const std::string& out_name,
                const std::vector<const Format*>& chosen, const OverlayOptions& overlay)
{
    RecordingFile f = open_recording(path);
    if (!f.error.empty()) {
        std::printf("%s: %s\n", path.c_str(), f.error.c_str());
        return false;
    }
    const Scan scan = qrexport::scan_recording(f.in, f.length);
    // Scan problems can lower the verdict but do not stop the export; the loop below still runs
    // over the chosen formats.
    bool whole = report_scan_problems(path, scan);
    for (const Format* format : chosen) {
        // The extension is added to the name, not put in place of one, so a dot in the name
        // survives: trip.1 becomes trip.1.gpx.
        const fs::path out = out_dir / (out_name + "." + format->name);
        // The overlay applies to MP4 alone, and its writer takes the path instead of the scan. The
        // std::string makes == compare the letters; two const char pointers would compare
        // addresses.
        const Outcome o = overlay.on && format->name == std::string("mp4") ? write_overlaid_mp4(path, overlay, out)
                                                                           : format->write(scan, f, path, out);
        // Having nothing to write is reported but is no failure: a recording without GPS records
        // gets no CSV and can still count as whole.
        if (o.kind == Outcome::Kind::Nothing) std::printf("%s: no %s: %s\n", path.c_str(), format->name, o.note.c_str());
        // A failed format marks the recording, and the loop goes on to the remaining formats.
        if (o.kind == Outcome::Kind::Failed) {
            std::printf("%s: %s: %s\n", path.c_str(), format->name, o.note.c_str());
            whole = false;
        }
    }
    return whole;
}

// The name of each recording's outputs: its own, or, when a recording of the same name from
// another folder came before it in this export, that name with "_2", "_3", ... so that
// nothing exported is overwritten.
std::vector<std::string> output_names(const std::vector<fs::path>& files)
{
    std::set<std::string> taken;
    std::vector<std::string> names;
    for (const auto& f : files) {
        const std::string stem = f.stem().string();
        std::string name = stem;
        // insert tests and claims a name in one step; its second is false when the name was taken.
        // The files a/x.qr, b/x_2.qr and c/x.qr give x, x_2 and x_3, since x_2 is already claimed
        // when the third one tries it.
        for (int n = 2; !taken.insert(name).second; ++n) name = stem + "_" + std::to_string(n);
        names.push_back(name);
    }
    return names;
}

}  // namespace

void add_export_command(CLI::App& tool, int& status)
{
    auto* cmd = tool.add_subcommand("export", "Export recordings to MP4, GPX, KML, CSV, SRT and WAV files.");
    cmd->footer("Every format is written when none is named. Output files are DIR/<recording name>.<format>;\n"
                "a recording whose name an earlier one of the same export had gets _2, _3, ... after it.\n"
                "Folders are searched for .qr files. One line per problem: what was cut (offset, reason),\n"
                "a recording that was never closed, a format the recording holds nothing for.\n"
                "Exit status 0 when everything was exported, 1 when an input was bad or partly cut (what\n"
                "was readable is still written), 2 for a usage error.");
    // The callback runs during parsing, after this function has returned, so its copies of the
    // shared pointers keep the option values alive. `status` is held by reference and must outlive
    // the parse.
    auto paths = std::make_shared<std::vector<std::string>>();
    auto out_dir = std::make_shared<std::string>(".");
    auto wanted = std::make_shared<std::vector<bool>>(formats().size(), false);
    cmd->add_option("PATH", *paths, "recordings or folders")->required();
    cmd->add_option("-o,--output", *out_dir, "folder for the exported files (made if missing)");
    for (std::size_t i = 0; i < formats().size(); ++i) {
        const Format& format = formats()[i];
        // The index is captured by value, so each flag keeps its own after the loop has moved on.
        cmd->add_flag_callback(std::string("--") + format.name, [wanted, i] { (*wanted)[i] = true; }, format.what);
    }
    auto overlay = std::make_shared<OverlayOptions>();
    add_overlay_options(cmd, *overlay);
    cmd->callback([&status, paths, out_dir, wanted, overlay] {
        std::vector<const Format*> chosen;
        for (std::size_t i = 0; i < formats().size(); ++i)
            if ((*wanted)[i]) chosen.push_back(&formats()[i]);
        if (chosen.empty())
            for (const auto& format : formats()) chosen.push_back(&format);

        // The muxer's and encoder's own chatter is not the tool's output; their errors still are.
        av_log_set_level(AV_LOG_ERROR);
        std::error_code ec;
        // A folder that already exists is no error. Any failure ends the run here, before the
        // inputs are looked up.
        fs::create_directories(*out_dir, ec);
        if (ec) {
            std::cerr << "qrtool export: cannot make " << *out_dir << ": " << ec.message() << "\n";
            status = kExitBadInput;
            return;
        }
        // recordings_named gets the same count that the loop below raises. A recording adds one
        // there, however many of its formats failed.
        std::size_t bad = 0;
        const std::vector<fs::path> files = recordings_named(*paths, bad);
        const auto names = output_names(files);
        {
            // The inner block ends the life of `progress` before the summary line is written.
            const Progress progress(files.size());
            for (std::size_t i = 0; i < files.size(); ++i) {
                progress.show(i, files[i].filename().string());
                if (names[i] != files[i].stem().string())
                    std::printf("%s: exported as %s: a recording of the same name came before it\n",
                                files[i].c_str(), names[i].c_str());
                if (!export_one(files[i], *out_dir, names[i], chosen, *overlay)) ++bad;
                // Output to a file or pipe is normally held back until a buffer fills; flushing
                // here brings out a recording's lines as soon as it is done.
                std::fflush(stdout);
            }
        }
        // The summary goes to stderr, apart from the problem lines on stdout. Its first number
        // counts the recordings tried, including those with problems.
        std::cerr << files.size() << " recording(s) exported, " << bad << " with problems\n";
        status = bad == 0 ? kExitOk : kExitBadInput;
    });
}

}  // namespace qrtool
