// The page of qrtool view in a real browser: a drive with a GPS route and a shock that opens
// an event recording, viewed in headless Chromium through Selenium (page_check.py).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "drive_support.h"
#include "export/gps_units.h"
#include "qrformat/records.h"
#include "sim_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr double kFixAt = 5;
constexpr double kShockAt = 40;

std::string python()
{
    // Debian's python3 has the Selenium bindings; another python3 first on the PATH may not.
    return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// What page_check.py reported: each line's first word and the words after it.
std::map<std::string, std::vector<std::string>> check_page(const fs::path& page, const fs::path& screenshot,
                                                           const std::string& recording, double seek_s, double lat,
                                                           double lon, std::string& output)
{
    std::ostringstream cmd;
    cmd.precision(10);
    cmd << python() << " " << QR_SOURCE_DIR << "/tests/view/page_check.py " << page << " " << screenshot << " '"
        << recording << "' " << seek_s << " " << lat << " " << lon << " 2>&1";
    const auto c = drive::run(cmd.str());
    output = c.out;
    std::map<std::string, std::vector<std::string>> report;
    std::istringstream in(c.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        auto& values = report[key];
        for (std::string w; words >> w;) values.push_back(w);
    }
    return report;
}

double value(const std::map<std::string, std::vector<std::string>>& report, const std::string& key, std::size_t i = 0)
{
    const auto it = report.find(key);
    if (it == report.end() || it->second.size() <= i) {
        ADD_FAILURE() << "the page check reported no " << key;
        return NAN;
    }
    return std::stod(it->second[i]);
}

double record_s(const FRAMEINFO& h) { return h.time_sec + h.time_msec / 1e6; }

class ViewBrowser : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        run_ = std::make_unique<simtest::SimRun>(simtest::run_sim(R"(
duration = 75
[config]
videoRes = 0
sndFlag = 1
GSX = 5
GSY = 5
GSZ = 5
PostEventTime = 0
[sensor]
noise = 8
[gps]
fix_at = 5
[[at]]
t = 40
shock = [0, 0, 2400]
samples = 2
)"));
    }
    static void TearDownTestSuite() { run_.reset(); }

    static std::unique_ptr<simtest::SimRun> run_;
    simtest::TempDir out_{simtest::make_temp_dir("view-browser")};
};

std::unique_ptr<simtest::SimRun> ViewBrowser::run_;

TEST_F(ViewBrowser, EventRecordingPlaysWithTrackChartsAndEventInStep)
{
    ASSERT_EQ(run_->exit_code, 0) << run_->err;
    const auto events = drive::load_dir(run_->root / "card/data/event");
    ASSERT_EQ(events.size(), 1U);
    const drive::Recording& rec = events[0];

    const fs::path page_dir = out_.path() / "page";
    const auto view = drive::run(std::string(QRTOOL_PATH) + " view " + (run_->root / "card").string() + " -o " +
                                 page_dir.string() + " 2>&1");
    ASSERT_EQ(view.status, 0) << view.out;

    // The recording's length: from its first key picture to its last picture, and one more.
    double first = -1;
    double last = 0;
    for (const auto& r : rec.records) {
        if (r.info.type == qrf::kTypeIFrame && first < 0) first = record_s(r.info);
        if ((r.info.type == qrf::kTypeIFrame || r.info.type == qrf::kTypePFrame) && first >= 0) last = record_s(r.info);
    }
    ASSERT_GE(first, 0);
    const double picture = (last - first) / static_cast<double>(rec.pictures() - 1);
    const double length = last - first + picture;

    // A GPS record with a fix in the middle of the recording.
    const drive::StoredRecord* fix = nullptr;
    for (const auto& r : rec.records) {
        if (r.info.type != qrf::kTypeGps || record_s(r.info) < first + length / 2) continue;
        const GPS g = qrf::decode_gps(std::span<const uint8_t, qrf::kGpsSize>(r.payload.data() + qrf::kGDataSize, qrf::kGpsSize));
        if (g.valid != 0) {
            fix = &r;
            break;
        }
    }
    ASSERT_NE(fix, nullptr);
    const GPS g = qrf::decode_gps(std::span<const uint8_t, qrf::kGpsSize>(fix->payload.data() + qrf::kGDataSize, qrf::kGpsSize));
    // Within the second of that fix, not at its edge.
    const double seek_s = record_s(fix->info) - first + 0.4;

    std::string output;
    const fs::path screenshot = fs::current_path() / "view-page.png";
    const auto report = check_page(page_dir / "index.html", screenshot, rec.path.filename().string(), seek_s,
                                   qrexport::decimal_degrees(g.latitude), qrexport::decimal_degrees(g.longitude), output);
    SCOPED_TRACE(output);

    EXPECT_EQ(value(report, "console_errors"), 0);
    EXPECT_NEAR(value(report, "duration"), length, picture);
    EXPECT_GT(value(report, "frame_spread"), 32) << "the frame drawn from the video is blank";

    EXPECT_NEAR(value(report, "seeked"), seek_s, 0.001);
    EXPECT_EQ(report.at("marker").at(2), "visible");
    EXPECT_NEAR(value(report, "marker", 0), value(report, "expected_marker", 0), 1.0);
    EXPECT_NEAR(value(report, "marker", 1), value(report, "expected_marker", 1), 1.0);
    const double duration = value(report, "data_duration");
    EXPECT_NEAR(value(report, "speed_cursor"), 1000 * seek_s / duration, 1.0);

    EXPECT_NEAR(value(report, "after_click"), value(report, "clicked_fraction") * duration, 0.1);

    // The shock, on the unit's clock as the fix set it, in the video's time.
    const double shock_s = drive::clock_set(*run_, kFixAt).at(kShockAt) - first;
    EXPECT_NEAR(value(report, "event_mark") / 1000 * duration, shock_s, 0.1);
}

long long counted_pictures(const fs::path& video)
{
    const auto c = drive::run("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames"
                              " -of csv=p=0 " + video.string());
    return c.status == 0 && !c.out.empty() ? std::stoll(c.out) : -1;
}

// The first line of `out` that holds `what`, up to its first ";".
std::string line_with(const std::string& out, const std::string& what)
{
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.find(what) != std::string::npos) return line.substr(0, line.find(';'));
    return {};
}

// A recording torn off in the middle of a record (power lost while it was written): the page
// shows it up to where export cuts it, says so, and the command fails.
TEST_F(ViewBrowser, ATornRecordingIsCutWhereExportCutsIt)
{
    ASSERT_EQ(run_->exit_code, 0) << run_->err;
    const auto normal = drive::load_dir(run_->root / "card/data/normal");
    ASSERT_FALSE(normal.empty());
    const drive::Recording& whole = normal.back();
    const fs::path card = out_.path() / "torn";
    fs::create_directories(card);
    const fs::path torn = card / whole.path.filename();
    fs::copy_file(whole.path, torn);
    fs::resize_file(torn, fs::file_size(torn) * 3 / 5);

    const auto view = drive::run(std::string(QRTOOL_PATH) + " view " + card.string() + " -o " +
                                 (out_.path() / "torn-page").string() + " 2>/dev/null");
    const auto exported = drive::run(std::string(QRTOOL_PATH) + " export --mp4 " + card.string() + " -o " +
                                     (out_.path() / "torn-export").string() + " 2>/dev/null");
    EXPECT_EQ(view.status, 1);
    EXPECT_EQ(exported.status, 1);
    const std::string cut = line_with(exported.out, "cut at offset");
    ASSERT_FALSE(cut.empty()) << exported.out;
    EXPECT_EQ(line_with(view.out, "cut at offset"), cut);
    std::ifstream page(out_.path() / "torn-page/index.html");
    const std::string html((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find(cut.substr(cut.find("cut at offset"))), std::string::npos) << "the page does not say where it was cut";

    const long long pictures = counted_pictures(out_.path() / "torn-export" / (torn.stem().string() + ".mp4"));
    EXPECT_GT(pictures, 0);
    EXPECT_EQ(counted_pictures(out_.path() / "torn-page/videos" / ("001-" + torn.stem().string() + ".mp4")), pictures);
}

// Names from the card reach the page only as text: a recording named like markup shows its
// name and runs nothing.
TEST_F(ViewBrowser, MarkupInAFileNameStaysText)
{
    ASSERT_EQ(run_->exit_code, 0) << run_->err;
    const auto events = drive::load_dir(run_->root / "card/data/event");
    ASSERT_EQ(events.size(), 1U);
    const std::string name = "\"><svg onload=document.title='pwned'><script>document.title='pwned'<\\script>.qr";
    const fs::path card = out_.path() / "odd";
    fs::create_directories(card);
    fs::copy_file(events[0].path, card / name);

    const fs::path page_dir = out_.path() / "odd-page";
    const auto view = drive::run(std::string(QRTOOL_PATH) + " view " + card.string() + " -o " + page_dir.string() + " 2>&1");
    ASSERT_EQ(view.status, 0) << view.out;

    const auto c = drive::run(python() + " " + QR_SOURCE_DIR + "/tests/view/page_check.py --names " +
                              (page_dir / "index.html").string());
    ASSERT_EQ(c.status, 0) << c.out;
    EXPECT_EQ(c.out, "Recordings\n" + name + "\n");
}

}  // namespace
