// Drives of the virtual unit joined, clipped and overlaid by qrtool, read back by ffprobe,
// ffmpeg, the camera's time code in the pictures, and OCR.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "drive_support.h"
#include "export/gps_units.h"
#include "export_support.h"
#include "qrformat/records.h"
#include "devices/picture_code.h"
#include "sim_fixture.h"

namespace {

namespace fs = std::filesystem;
using exporttest::probe;
using exporttest::qrtool;

// time_msec holds microseconds: 1000 s and 80000 give 1000080. The seconds are widened first so
// that the product does not overflow 32 bits.
int64_t ms_of(const FRAMEINFO& h) { return int64_t{h.time_sec} * 1000 + h.time_msec / 1000; }

struct Picture {
    int64_t ms;
    uint32_t sequence;
    bool key;
};

// Every picture of the drive once, in time order: each file's pictures from its first key
// picture on, a picture held by two files (an event's history) counted once.
std::vector<Picture> distinct_pictures(const std::vector<drive::Recording>& recordings)
{
    // The pair of time and sequence number both sorts the pictures and merges the copies that an
    // event file shares with an ordinary one.
    std::map<std::pair<int64_t, uint32_t>, bool> seen;
    for (const auto& r : recordings) {
        bool key_seen = false;
        for (const auto& s : r.records) {
            if (s.info.type > qrf::kTypePFrame) continue;
            // Pictures before a file's first key picture are left out, since they cannot be
            // decoded without it. The flag starts anew for each file.
            key_seen = key_seen || s.info.type == qrf::kTypeIFrame;
            if (key_seen) seen.emplace(std::pair{ms_of(s.info), s.info.sequence}, s.info.type == qrf::kTypeIFrame);
        }
    }
    std::vector<Picture> out;
    for (const auto& [k, key] : seen) out.push_back({k.first, k.second, key});
    return out;
}

// Ordinary recordings come first and event recordings after them. Tests that pick a recording by
// its index rely on this order.
std::vector<drive::Recording> card_recordings(const fs::path& root)
{
    auto all = drive::load_dir(root / "card/data/normal");
    const auto events = drive::load_dir(root / "card/data/event");
    all.insert(all.end(), events.begin(), events.end());
    return all;
}

// Presentation times in seconds, in the order in which the packets lie in the file; they are not
// sorted here, so a test can check that they rise.
std::vector<double> packet_times(const fs::path& file)
{
    const auto c = drive::run("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 " +
                              file.string());
    std::vector<double> times;
    std::istringstream in(c.out);
    for (std::string line; std::getline(in, line);) times.push_back(std::stod(line));
    return times;
}

struct ChapterSeen {
    double start;
    std::string title;
};
std::vector<ChapterSeen> chapters(const fs::path& file)
{
    const auto c = drive::run("ffprobe -v error -show_entries chapter=start_time:chapter_tags=title -of csv=p=0 " +
                              file.string());
    std::vector<ChapterSeen> out;
    std::istringstream in(c.out);
    for (std::string line; std::getline(in, line);) {
        // Splitting at the first comma leaves a title with commas of its own in one piece.
        const auto comma = line.find(',');
        out.push_back({std::stod(line.substr(0, comma)), line.substr(comma + 1)});
    }
    return out;
}

// What ffmpeg says decoding the whole file (nothing when it decodes cleanly).
std::string decoder_remarks(const fs::path& file)
{
    // With -v error ffmpeg prints nothing but errors, and 2>&1 moves them into the output that is
    // returned.
    return drive::run("ffmpeg -nostdin -v error -i " + file.string() + " -f null - 2>&1").out;
}

// The camera's capture time in one picture of a 640 x 480 video, picked by ffmpeg's input
// options `pick`: the first one at or after a time, or the picture of a number.
std::optional<uint32_t> capture_code(const fs::path& dir, const std::string& pick)
{
    const fs::path raw = dir / "picture.yuv";
    drive::run("ffmpeg -nostdin -v error -y " + pick + " -frames:v 1 -f rawvideo -pix_fmt uyvy422 " + raw.string());
    const std::string bytes = exporttest::read_text(raw);
    // uyvy422 takes two bytes per pixel, so a whole picture has 640 * 480 * 2 = 614400 bytes. Any
    // other size, such as none when no picture was picked, gives no code.
    if (bytes.size() != 640 * 480 * 2) return std::nullopt;
    return sim::decode_capture_time({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, 640, 480);
}
std::optional<uint32_t> code_at(const fs::path& file, const fs::path& dir, int64_t ms)
{
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", static_cast<double>(ms) / 1000);
    // Standing before -i, -ss seeks in the input. The time is given in seconds with three
    // decimals: 95500 becomes 95.500.
    return capture_code(dir, std::string("-ss ") + at + " -i " + file.string());
}
std::optional<uint32_t> code_of_picture(const fs::path& file, const fs::path& dir, std::size_t index)
{
    // select counts pictures from 0. The backslash keeps the comma inside the eq() expression,
    // where it would otherwise end the filter, and the single quotes keep the shell from touching
    // it.
    return capture_code(dir, "-i " + file.string() + " -vf 'select=eq(n\\," + std::to_string(index) + ")'");
}

// The default drive: ten minutes at 640 x 480 with sound and the event key at 200 s.
class TripDefaultDrive : public ::testing::Test {
protected:
    // The drive is run once and shared by the tests of the suite; what a test writes goes into its
    // own out_ folder.
    static void SetUpTestSuite() { run_ = std::make_unique<simtest::SimRun>(simtest::run_sim("")); }
    // Releasing the run also releases its owner of the temporary folder, which removes it.
    static void TearDownTestSuite() { run_.reset(); }
    void SetUp() override
    {
        ASSERT_EQ(run_->exit_code, 0) << run_->err;
        recordings_ = card_recordings(run_->root);
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on four
        // recordings being there.
        ASSERT_EQ(recordings_.size(), 4U);
        pictures_ = distinct_pictures(recordings_);
    }
    fs::path join() const
    {
        const fs::path mp4 = out_.path() / "trip.mp4";
        const auto r = qrtool("join " + (run_->root / "card/data").string() + " -o " + mp4.string(), out_.path());
        // ASSERT_EQ cannot be used in a function that returns a value, so a failed join is
        // recorded here and the caller goes on with the path.
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return mp4;
    }

    static std::unique_ptr<simtest::SimRun> run_;
    std::vector<drive::Recording> recordings_;
    std::vector<Picture> pictures_;
    simtest::TempDir out_{simtest::make_temp_dir("trip-drive")};
};
std::unique_ptr<simtest::SimRun> TripDefaultDrive::run_;

TEST_F(TripDefaultDrive, JoinHoldsEveryMomentOnceInTimeWithAChapterAtEachRecordingAndEvent)
{
    const fs::path mp4 = join();
    const int64_t first = pictures_.front().ms;
    const int64_t span = pictures_.back().ms - first;
    // n pictures have n - 1 gaps between them. Five pictures over 160 ms are 40 ms apart, and the
    // video lasts 200 ms because the last picture is shown for one interval too.
    const double interval = static_cast<double>(span) / 1000 / static_cast<double>(pictures_.size() - 1);

    const auto video = probe(mp4, "v:0");
    EXPECT_EQ(video.frames, static_cast<long long>(pictures_.size()));
    EXPECT_NEAR(video.duration, static_cast<double>(span) / 1000 + interval, interval);
    // The event file's history is in the file before it too; its sound is taken once as well.
    EXPECT_NEAR(probe(mp4, "a:0").duration, video.duration, 0.2);
    const auto times = packet_times(mp4);
    ASSERT_EQ(times.size(), pictures_.size());
    for (std::size_t i = 1; i < times.size(); ++i) ASSERT_GT(times[i], times[i - 1]) << "picture " << i;
    // The order of the redirections matters: standard error first goes to where standard output
    // points, and then standard output is dropped. The other way round both would be lost, and the
    // check could not fail.
    EXPECT_EQ(drive::run("ffprobe -v error -show_streams -show_chapters " + mp4.string() + " 2>&1 >/dev/null").out, "");
    EXPECT_EQ(decoder_remarks(mp4), "");

    std::vector<std::pair<double, std::string>> expected;
    for (const auto& r : recordings_) {
        // A chapter starts at the recording's first key picture, not at its first record, which
        // may be sound or GPS. The search result is used without a check, so each recording must
        // hold a key picture.
        const auto key = std::find_if(r.records.begin(), r.records.end(),
                                      [](const auto& s) { return s.info.type == qrf::kTypeIFrame; });
        expected.emplace_back(static_cast<double>(ms_of(key->info) - first) / 1000, r.path.stem().string());
        // eventTime counts whole seconds, so it is scaled to milliseconds before the trip's first
        // picture is taken off.
        if (r.info.event != 0)
            expected.emplace_back(static_cast<double>(int64_t{r.info.eventTime} * 1000 - first) / 1000,
                                  "event (" + r.path.stem().string() + ")");
    }
    // The event recording comes last in recordings_, but its chapters belong between the others,
    // so the expected ones are put in order of time.
    std::sort(expected.begin(), expected.end());
    const auto seen = chapters(mp4);
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].title, expected[i].second);
        // The tolerance lets a start pass that is one millisecond off.
        EXPECT_NEAR(seen[i].start, expected[i].first, 0.0015) << seen[i].title;
    }

    // The CSV beside it has the 40 samples of every second once; no fix, so no GPX.
    std::set<int64_t> gps_seconds;
    // The set merges the GPS records that the event file shares with an ordinary file. 600
    // distinct ones would call for 1 + 40 * 600 = 24001 lines.
    for (const auto& r : recordings_)
        for (const auto& s : r.records)
            if (s.info.type == qrf::kTypeGps) gps_seconds.insert(ms_of(s.info));
    const std::string csv = exporttest::read_text(out_.path() / "trip.csv");
    EXPECT_EQ(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')), 1 + 40 * gps_seconds.size());
    EXPECT_FALSE(fs::exists(out_.path() / "trip.gpx"));
}

TEST_F(TripDefaultDrive, AClipBeginsAtTheTimeAskedOrTheKeyPictureBeforeAndEndsAtTheLastPictureAsked)
{
    const fs::path mp4 = join();
    const int64_t first = pictures_.front().ms;
    struct Case {
        const char* from;
        const char* to;
        bool exact;
        int64_t from_ms;  // on the trip, from its first picture
        int64_t to_ms;
    };
    // The unit's clock starts at 00:00:00 at boot; the default drive has no GPS fix to set it.
    const int64_t clock_of_first = first % (24 * 3600 * 1000);
    // Plain numbers are seconds on the trip, while hh:mm:ss is the unit's clock. 00:03:10 is
    // 190000 ms of the day, so with a first picture at 2000 ms it is 188000 ms on the trip.
    const Case cases[] = {
        {"95.5", "110.25", false, 95500, 110250},
        {"95.5", "110.25", true, 95500, 110250},
        {"00:03:10", "00:03:40", true, 190000 - clock_of_first, 220000 - clock_of_first},  // across the event file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to + (c.exact ? " exact" : ""));
        // Index of the first picture at or after the time asked. With pictures at 95480 and 95520
        // ms, 95.5 picks the second; without --exact the search then steps back to the nearest key
        // picture.
        std::size_t shown = 0;
        while (pictures_[shown].ms - first < c.from_ms) ++shown;
        if (!c.exact)
            while (!pictures_[shown].key) --shown;
        // Starts at the first picture shown, so a clip has at least one. A picture that lies
        // exactly at the end time still belongs to it.
        std::size_t last = shown;
        while (last + 1 < pictures_.size() && pictures_[last + 1].ms - first <= c.to_ms) ++last;

        const fs::path clip = out_.path() / "clip.mp4";
        const auto r = qrtool(std::string("clip ") + (run_->root / "card/data").string() + " --from " + c.from +
                                  " --to " + c.to + (c.exact ? " --exact" : "") + " -o " + clip.string(),
                              out_.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const auto video = probe(clip, "v:0");
        EXPECT_EQ(video.frames, static_cast<long long>(last - shown + 1));
        EXPECT_EQ(decoder_remarks(clip), "");
        const auto first_code = code_of_picture(clip, out_.path(), 0);
        // Two empty results would compare equal, so the code must be known to exist before the
        // comparison means anything.
        ASSERT_TRUE(first_code.has_value());
        // The clip is addressed by picture number and the joined file by time. Equal capture times
        // show that both lead to the same moment of the drive.
        EXPECT_EQ(first_code, code_at(mp4, out_.path(), pictures_[shown].ms - first));
        // Numbers count from the clip's own start, so the last picture has the number last -
        // shown.
        const auto last_code = code_of_picture(clip, out_.path(), last - shown);
        ASSERT_TRUE(last_code.has_value());
        EXPECT_EQ(last_code, code_at(mp4, out_.path(), pictures_[last].ms - first));
    }
}

// Ninety seconds with a GPS fix from 20 s, which sets the clock, and the event key at 60 s.
class TripGpsDrive : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        run_ = std::make_unique<simtest::SimRun>(simtest::run_sim(R"(
duration = 100
[config]
videoRes = 0
sndFlag = 1
[gps]
fix_at = 20
[[at]]
t = 60
key = "event"
)"));
    }
    static void TearDownTestSuite() { run_.reset(); }
    void SetUp() override
    {
        ASSERT_EQ(run_->exit_code, 0) << run_->err;
        recordings_ = card_recordings(run_->root);
        // Besides the count, the tests use the order: indexes 0 to 2 are the ordinary files and 3
        // is the event file.
        ASSERT_EQ(recordings_.size(), 4U);
    }

    static std::unique_ptr<simtest::SimRun> run_;
    std::vector<drive::Recording> recordings_;
    simtest::TempDir out_{simtest::make_temp_dir("trip-gps")};
};
std::unique_ptr<simtest::SimRun> TripGpsDrive::run_;

TEST_F(TripGpsDrive, TheRecordingBeforeTheClockWasSetBelongsToTheTripAndTheTrackHasEachFixOnce)
{
    const std::string data = (run_->root / "card/data").string();
    const auto trips = qrtool("trips --json " + data, out_.path());
    ASSERT_EQ(trips.status, 0) << trips.out << trips.err;
    // The text must match with its line breaks and indentation. The first trip starts on the date
    // of the clock set by the fix, although its first file was begun before that, and the missing
    // second trip shows that the drive was not split there.
    EXPECT_NE(trips.out.find("\"trips\": [\n    {\n      \"trip\": 1,\n      \"start\": \"2009-03-05 "), std::string::npos)
        << trips.out;
    EXPECT_EQ(trips.out.find("\"trip\": 2"), std::string::npos) << trips.out;
    EXPECT_NE(trips.out.find("\"top_speed\": 50,"), std::string::npos) << trips.out;

    const fs::path mp4 = out_.path() / "trip.mp4";
    const auto r = qrtool("join " + data + " -o " + mp4.string(), out_.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto seen = chapters(mp4);
    // One chapter for each of the four recordings and one for the event itself.
    ASSERT_EQ(seen.size(), 5U);
    EXPECT_EQ(seen[0].title, recordings_[0].path.stem().string());
    EXPECT_EQ(seen[1].title, recordings_[1].path.stem().string());
    EXPECT_NEAR(seen[1].start, 18.5, 1.0) << "the first file holds the 18 s before the fix's clock setting";

    std::set<uint32_t> fixes;
    for (const auto& rec : recordings_)
        for (const auto& s : rec.records)
            if (s.info.type == qrf::kTypeGps && s.payload[qrf::kGDataSize + 34] == 1)
                fixes.insert(qrf::get_u32(s.payload.data() + qrf::kGDataSize));
    const auto points = exporttest::gpx_points(out_.path() / "trip.gpx", out_.path());
    ASSERT_EQ(points.size(), fixes.size());
    for (std::size_t i = 1; i < points.size(); ++i) {
        std::istringstream a(points[i - 1]);
        std::istringstream b(points[i]);
        std::string lat, lon, ele, time_a, time_b;
        // The time is the fourth field; the three before it are read just to get there. ISO 8601
        // times of one form sort as text in the order of time, so comparing the strings is enough.
        a >> lat >> lon >> ele >> time_a;
        b >> lat >> lon >> ele >> time_b;
        EXPECT_LT(time_a, time_b);
    }
}

TEST_F(TripGpsDrive, TheOverlayReadsBackAsTheTimeOfDayAndSpeedOfThatSecond)
{
    const drive::Recording& rec = recordings_[2];  // the last ordinary file, all of it with a fix
    ASSERT_EQ(rec.info.event, 0);
    const auto r = qrtool("export --mp4 --overlay -o " + out_.path().string() + " " + rec.path.string(), out_.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const fs::path mp4 = out_.path() / (rec.path.stem().string() + ".mp4");
    EXPECT_EQ(decoder_remarks(mp4), "");
    EXPECT_EQ(probe(mp4, "v:0").frames, static_cast<long long>(rec.pictures()));

    std::vector<std::pair<int64_t, uint32_t>> gps;  // record time, speed
    int64_t first = -1;
    for (const auto& s : rec.records) {
        // The exported video begins at the first key picture, so this is the unit's time at 0 in
        // the video; adding a position in the video gives the clock time to look for.
        if (s.info.type == qrf::kTypeIFrame && first < 0) first = ms_of(s.info);
        if (s.info.type == qrf::kTypeGps) gps.emplace_back(ms_of(s.info), qrf::get_u32(s.payload.data() + qrf::kGDataSize + 16));
    }
    for (const int64_t at : {2500, 11500, 20500}) {
        SCOPED_TRACE("at " + std::to_string(at) + " ms");
        const fs::path png = out_.path() / ("overlay-" + std::to_string(at) + ".png");
        // The band at the foot of the picture, where the overlay is, at twice its size.
        drive::run("ffmpeg -nostdin -v error -y -ss " + std::to_string(at / 1000.0) + " -i " + mp4.string() +
                   " -frames:v 1 -vf crop=iw:ih/4:0:ih*3/4,scale=iw*2:ih*2 " + png.string());
        // --psm 6 has tesseract treat the picture as one block of text.
        const std::string text = drive::run("tesseract " + png.string() + " - --psm 6 2>/dev/null").out;
        const int64_t unit_ms = first + at;
        const auto t = static_cast<std::time_t>(unit_ms / 1000);
        std::tm tm{};
        // The unit's seconds are read as UTC, so the time zone of the machine that runs the test
        // plays no part. A unit_ms of 72500 gives 00:01:12.
        gmtime_r(&t, &tm);
        char clock[16];
        std::strftime(clock, sizeof clock, "%H:%M:%S", &tm);
        uint32_t speed = 0;
        // The last GPS record not later than the picture wins: with records at 1000, 2000 and 3000
        // ms, a picture at 2500 ms takes the speed of the one at 2000.
        for (const auto& [ms, v] : gps)
            if (ms <= unit_ms) speed = v;
        // A speed of 0 could also mean that no GPS record came before the picture, so it is not
        // accepted as a value to look for.
        ASSERT_GT(speed, 0U);
        EXPECT_NE(text.find(clock), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(qrexport::display_speed(speed, false)) + " km/h"), std::string::npos) << text;
    }
}

TEST_F(TripGpsDrive, ADamagedRecordingIsCutWhereExportCutsAndTheRestIsJoined)
{
    const fs::path dir = out_.path() / "damaged";
    fs::create_directories(dir);
    // The damage is done to copies, because the card of the shared run is read by the other tests
    // too.
    for (const auto& rec : recordings_) fs::copy_file(rec.path, dir / rec.path.filename());
    const drive::Recording& event = recordings_[3];  // its middle is nowhere else
    const fs::path torn = dir / event.path.filename();
    const auto& middle = event.records[event.records.size() / 2];
    // The file ends 100 bytes into the middle record, so that record is incomplete and the ones
    // after it are gone. If it began at 5000, the file is now 5100 bytes long.
    fs::resize_file(torn, middle.offset + 100);
    // Named like a recording but without its content: join must report it and still write the
    // trip.
    std::ofstream(dir / "99999999-junk-1.qr") << "not a recording";

    const auto exported = qrtool("export --csv -o " + out_.path().string() + " " + torn.string(), out_.path());
    // Keeps export's report from the torn file's path to the end of its output; join and clip must
    // print the same text. If the report is missing, substr throws and the test fails.
    const std::string cut_line = exported.out.substr(exported.out.find(torn.string() + ": cut at offset"));
    const fs::path whole = out_.path() / "whole.mp4";
    // A join of the undamaged card gives the picture count to compare with.
    ASSERT_EQ(qrtool("join " + (run_->root / "card/data").string() + " -o " + whole.string(), out_.path()).status, 0);
    const fs::path mp4 = out_.path() / "joined.mp4";
    const auto r = qrtool("join " + dir.string() + " -o " + mp4.string(), out_.path());
    // The status is 1 although the file is written, because part of the input was lost.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(cut_line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("99999999-junk-1.qr: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("joined.mp4: written"), std::string::npos) << r.out;
    EXPECT_EQ(drive::run("ffmpeg -nostdin -v quiet -i " + mp4.string() + " -f null -").status, 0);
    // The middle record itself counts as lost, hence >=, and other types than pictures do not. If
    // 120 pictures of 1000 are lost, 880 must remain.
    const auto lost = std::count_if(event.records.begin(), event.records.end(), [&](const auto& s) {
        return s.offset >= middle.offset && s.info.type <= qrf::kTypePFrame;
    });
    EXPECT_EQ(probe(mp4, "v:0").frames, probe(whole, "v:0").frames - lost);

    const auto clip = qrtool("clip " + torn.string() + " --from 5 --to 10 -o " + (out_.path() / "c.mp4").string(),
                             out_.path());
    // A clip of the torn file alone has to report the same cut with the same status.
    EXPECT_EQ(clip.status, 1);
    EXPECT_NE(clip.out.find(cut_line), std::string::npos) << clip.out;
}

}  // namespace
