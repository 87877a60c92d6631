// qrtool view: a card's recordings as one page that opens from the file system, with each
// recording's video transcoded for browsers beside it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "cfg_fields.h"
#include "commands.h"
#include "export/outcome.h"
#include "export/scan.h"
#include "recording_file.h"
#include "view/model.h"
#include "view/page.h"
#include "view/transcode.h"

namespace qrtool {

namespace {

namespace fs = std::filesystem;
using qrexport::Outcome;

constexpr const char* kConfigName = "_qr.cfg";
// Counts the steps upwards, not the folders looked at: levels 0 to 3 make four folders, the
// starting one included.
constexpr int kConfigSearchLevels = 3;  // a recording lies in data/normal or data/event under the card's root

// Filled by the parser and read in the command's callback, which shares ownership because it runs
// after add_view_command() has returned.
struct Options {
    std::vector<std::string> paths;
    std::string out_dir;
    std::string tiles;
    std::string config;
};

// The card's configuration: the one named, or the first found in a folder given or a few
// folders above the first path.
std::optional<SYSCFG> card_config(const Options& o, bool& bad)
{
    // A file named with --config skips the search, so a wrong name is reported by read_cfg() and
    // not replaced by a file found elsewhere.
    fs::path file = o.config;
    if (file.empty()) {
        std::error_code ec;
        // Made absolute so that parent_path() can climb past the start of a relative path; the
        // parents of a bare file name would be empty at once.
        fs::path at = fs::absolute(o.paths.front(), ec);
        if (!fs::is_directory(at, ec)) at = at.parent_path();
        // For CARD/data/normal/FILE.qr the search looks in normal, data, CARD and the folder above
        // CARD, and takes the nearest file. Only the first path is searched from.
        for (int level = 0; level <= kConfigSearchLevels && !at.empty(); ++level, at = at.parent_path()) {
            if (fs::is_regular_file(at / kConfigName, ec)) {
                file = at / kConfigName;
                break;
            }
            // The parent of the root is the root itself, so without this stop the remaining levels
            // would look there again.
            if (at == at.root_path()) break;
        }
        // Finding no configuration is no problem: bad stays false and the page simply has no
        // thresholds. A file that is there but cannot be read sets bad below.
        if (file.empty()) return std::nullopt;
    }
    std::string error;
    auto cfg = read_cfg(file, error);
    if (!cfg) {
        std::printf("%s: %s; shown without impact thresholds\n", file.c_str(), error.c_str());
        bad = true;
    }
    return cfg;
}

// A file name for the video that needs no escaping in a URL: the recording's name with
// anything but letters, digits, dots, dashes and underscores replaced, after its position.
std::string video_name(std::size_t index, const fs::path& recording)
{
    std::string stem = recording.stem().string();
    // Works byte by byte, so a letter that takes two bytes in UTF-8 turns into two underscores.
    for (char& c : stem) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        if (!plain) c = '_';
    }
    char prefix[24];
    // The position keeps names apart that are the same in two folders or become the same by the
    // replacement, such as "a b" and "a_b". Index 0 with "a b.qr" gives "001-a_b.mp4". Three
    // digits are a minimum; 24 bytes hold even a 64-bit number with its dash and end.
    std::snprintf(prefix, sizeof prefix, "%03zu-", index + 1);
    return prefix + stem + ".mp4";
}

// Shows one recording's progress on standard error. On a terminal the label stays on one line that
// is redrawn with a percentage and at last with the result; in a log there are just two lines, the
// label and the result, without control sequences.
class Progress {
public:
    Progress(std::size_t index, std::size_t total, const fs::path& file)
        : tty_(::isatty(STDERR_FILENO) != 0),
          label_("[" + std::to_string(index + 1) + "/" + std::to_string(total) + "] " + file.filename().string())
    {
        std::fprintf(stderr, "%s%s", label_.c_str(), tty_ ? "" : "\n");
    }
    void at(double done_s, double total_s) const
    {
        // Without this test a length of zero, as with a single picture, would be divided by. In a
        // log the percentages would only pile up.
        if (!tty_ || total_s <= 0) return;
        // The carriage return and the erase sequence clear the old text, so a shorter line leaves
        // no remains. 30 s of 120 s shows 25%. The total is an estimate from picture times that
        // the video can exceed, hence the cap at 100.
        std::fprintf(stderr, "\r\033[K%s %3.0f%%", label_.c_str(), std::min(100.0, 100 * done_s / total_s));
        std::fflush(stderr);
    }
    void done(const std::string& what) const
    {
        // Redraws the label alone, which removes the last percentage before the result is added.
        if (tty_) std::fprintf(stderr, "\r\033[K%s", label_.c_str());
        std::fprintf(stderr, "%s%s\n", tty_ ? ": " : "  ", what.c_str());
    }

private:
    bool tty_;
    std::string label_;
};

// One recording: its video written beside the page and what the page shows of it. Returns
// whether everything in it was read; what was cut is said on standard output and in the page.
bool view_one(const fs::path& path, std::size_t index, std::size_t total, const fs::path& out_dir,
              const std::optional<qrview::Thresholds>& thresholds, std::vector<qrview::RecordingView>& views)
{
    const Progress progress(index, total, path);
    RecordingFile f = open_recording(path);
    if (!f.error.empty()) {
        std::printf("%s: %s\n", path.c_str(), f.error.c_str());
        progress.done("not read");
        // Nothing is added to views, so the page has no entry for a file that did not open; it
        // appears only in the printed line and the count.
        return false;
    }
    const auto started = std::chrono::steady_clock::now();
    const qrexport::Scan scan = qrexport::scan_recording(f.in, f.length);
    qrview::RecordingView v;
    v.name = path.filename().string();
    v.time_zone = scan.time_zone();
    v.miles = scan.miles();
    v.pictures = scan.pictures;
    bool whole = true;
    // Says the same on standard output and in the page. A problem makes whole false for good,
    // since a later harmless note cannot set it back.
    const auto note = [&](const std::string& text, bool problem) {
        std::printf("%s: %s\n", path.c_str(), text.c_str());
        v.notes.push_back(text);
        whole = whole && !problem;
    };
    if (!scan.info) note("no file information (the recording was not closed); its clock taken as UTC", true);
    if (scan.cut)
        note("cut at offset " + std::to_string(scan.cut->offset) + ": " + scan.cut->reason + "; " +
                 std::to_string(scan.cut->bytes_left) + " bytes not shown",
             true);
    if (scan.pictures_left_out > 0)
        note(std::to_string(scan.pictures_left_out) + " pictures in front of the first key picture left out", false);

    const double expected_s = static_cast<double>(scan.last_picture_ms - scan.first_picture_ms) / 1000.0;
    // Relative and with a forward slash, because the same text serves as the file's place under
    // out_dir and as v.video for the page, whose index.html lies beside the videos folder.
    const std::string video = "videos/" + video_name(index, path);
    const auto browser = qrview::write_browser_video(scan, f.in, out_dir / video,
                                                     [&](double done_s) { progress.at(done_s, expected_s); });
    if (browser.outcome.kind == Outcome::Kind::Written) {
        v.video = video;
        v.duration_s = browser.duration_s;
        // Parking is worked out from the times of the pictures written, so it needs a finished
        // video; otherwise v.park stays as it was made.
        v.park = qrview::park_spans(browser.picture_s);
    } else {
        // Only a failed transcode counts against the recording. One with nothing to transcode gets
        // the note but can still be whole. The length then comes from the picture times, held at 0
        // in case the last lies before the first.
        note("no video: " + browser.outcome.note, browser.outcome.kind == Outcome::Kind::Failed);
        v.duration_s = std::max(expected_s, 0.0);
    }
    // Takes the best time there is: the first picture, else the first GPS record, else the file
    // information, else 0. The last of these is in seconds and is widened to 64 bits before the
    // multiplication. The page is sorted by this value.
    v.start_ms = scan.pictures > 0 ? scan.first_picture_ms
                 : !scan.gps.empty() ? scan.gps.front().record_ms
                 : scan.info           ? int64_t{scan.info->stime} * 1000
                                       : 0;
    // The event mark of the recording wins over parking. v.park and v.duration_s must be set by
    // now, as mostly_park() judges by both.
    v.kind = scan.info && scan.info->event != 0       ? qrview::Kind::Event
             : qrview::mostly_park(v.park, v.duration_s) ? qrview::Kind::Park
                                                         : qrview::Kind::Ordinary;
    v.gps = qrview::gps_points(scan);
    // The order matters: impact_of() needs the parking spans, and event_mark() needs the impact.
    v.impact = qrview::impact_of(scan, thresholds, v.park);
    v.event = qrview::event_mark(scan, v.impact);
    // v is moved from here on, which is why the summary below reads the length from views.back().
    views.push_back(std::move(v));

    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    char summary[160];
    std::snprintf(summary, sizeof summary, "%llu pictures, %.1f s of video in %.1f s",
                  static_cast<unsigned long long>(scan.pictures), views.back().duration_s, took.count());
    progress.done(summary);
    return whole;
}

}  // namespace

void add_view_command(CLI::App& tool, int& status)
{
    auto* cmd = tool.add_subcommand("view", "Write one offline page of a card's recordings: video, GPS track, speed and shocks.");
    cmd->footer("Writes DIR/index.html and the videos (H.264 in MP4) under DIR/videos/. The page needs no network\n"
                "and no server: open it from the file system. Folders are searched for .qr files. Damaged\n"
                "recordings are cut where export cuts them; one line per problem on standard output.\n"
                "The impact thresholds come from the card's _qr.cfg, found in a folder given or up to three\n"
                "folders above the first path, or from --config.\n"
                "Exit status 0 when everything was read, 1 when an input was bad or partly cut (the page still\n"
                "shows what was readable), 2 for a usage error.");
    auto o = std::make_shared<Options>();
    cmd->add_option("PATH", o->paths, "a card's root, folders or recordings")->required();
    cmd->add_option("-o,--output", o->out_dir, "folder for index.html and the videos (made if missing)")->required();
    cmd->add_option("--tiles", o->tiles,
                    "map tiles under the track from your own tile server: an http(s) address with {z}, {x} and {y}");
    cmd->add_option("--config", o->config, "the unit's configuration file, for the impact thresholds");
    cmd->callback([&status, o] {
        // Checked before a folder is made or a file opened, so a usage error leaves nothing on the
        // disk.
        if (!o->tiles.empty() && !qrview::valid_tile_url(o->tiles)) {
            std::cerr << "qrtool view: --tiles wants an http:// or https:// address with {z}, {x} and {y}, without quotes,"
                         " spaces or angle brackets\n";
            status = kExitUsage;
            return;
        }
        // The decoder's, encoder's and muxer's own chatter is not the tool's output; their errors still are.
        av_log_set_level(AV_LOG_ERROR);
        const fs::path out_dir = o->out_dir;
        std::error_code ec;
        // Makes out_dir as well when it is missing; folders that exist already are no error.
        fs::create_directories(out_dir / "videos", ec);
        if (ec) {
            std::cerr << "qrtool view: cannot make " << (out_dir / "videos").string() << ": " << ec.message() << "\n";
            status = kExitBadInput;
            return;
        }
        std::size_t bad = 0;
        const std::vector<fs::path> files = recordings_named(o->paths, bad);
        bool config_bad = false;
        qrview::CardPage page;
        page.tiles = o->tiles;
        // Has to be set before the loop, since view_one() gets page.thresholds for each recording.
        if (const auto cfg = card_config(*o, config_bad)) page.thresholds = qrview::Thresholds::from_config(*cfg);
        if (config_bad) ++bad;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!view_one(files[i], i, files.size(), out_dir, page.thresholds, page.recordings)) ++bad;
            // Transcoding can take long, so the problem lines are pushed out after each recording
            // and do not wait for the end.
            std::fflush(stdout);
        }
        // Done after the loop, so the numbers in the video names follow the order of the input and
        // not that of the page. Recordings with the same start keep their input order.
        std::stable_sort(page.recordings.begin(), page.recordings.end(),
                         [](const auto& a, const auto& b) { return a.start_ms < b.start_ms; });
        const fs::path index = out_dir / "index.html";
        // Written last, when the videos it refers to are finished. If it fails, the videos stay in
        // the folder and the command ends with an error.
        const Outcome written = qrexport::write_text(index, qrview::page_html(page));
        if (written.kind != Outcome::Kind::Written) {
            std::cerr << "qrtool view: " << written.note << "\n";
            status = kExitBadInput;
            return;
        }
        std::cerr << index.string() << ": " << files.size() << " recording(s), " << bad << " with problems\n";
        // Inputs without a single recording count as bad even if nothing went wrong: an empty
        // folder still gets a page, but not kExitOk.
        status = bad == 0 && !files.empty() ? kExitOk : kExitBadInput;
    });
}

}  // namespace qrtool
