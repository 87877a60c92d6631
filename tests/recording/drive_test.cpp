// Whole drives on the virtual unit: what the recording pipeline leaves on the card.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "drive_support.h"
#include "sim_fixture.h"

namespace {

using drive::Recording;

size_t count_in(const Recording& r, uint16_t type, double from, double to)
{
    size_t n = 0;
    for (const auto& s : r.records) {
        const double t = s.info.time_sec + s.info.time_msec / 1e6;
        if (s.info.type == type && t >= from && t < to) ++n;
    }
    return n;
}

// Writes the pictures of a recording as one MPEG-4 elementary stream.
std::filesystem::path video_stream(const Recording& r, const std::filesystem::path& dir)
{
    const auto out = dir / (r.path.stem().string() + ".m4v");
    std::ofstream f(out, std::ios::binary);
    for (const auto& s : r.records)
        if (s.info.type <= qrf::kTypePFrame)
            f.write(reinterpret_cast<const char*>(s.payload.data()), static_cast<std::streamsize>(s.payload.size()));
    return out;
}

// The exit status of qrtool verify over every recording of the drive's card.
int verify_card(const simtest::SimRun& run)
{
    return drive::run(std::string(QRTOOL_PATH) + " verify " + (run.root / "card/data").string()).status;
}

// The ordinary files of a drive that began at power-on: each begins with a key picture, splits
// every 300 s, holds the sound of its span when sound is on, and decodes at the picture size.
void expect_five_minute_files(const std::vector<Recording>& files, uint8_t video_res, const std::string& size,
                              bool sound, const std::filesystem::path& work)
{
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& f = files[i];
        SCOPED_TRACE(f.path.filename().string());
        ASSERT_TRUE(f.closed);
        ASSERT_FALSE(f.records.empty());
        EXPECT_EQ(f.records.front().info.type, qrf::kTypeIFrame);
        EXPECT_EQ(f.info.video_res, video_res);
        if (i + 1 < files.size()) {
            // Split at the first key picture after 300 s: within one group of 30 pictures. The
            // 300 s count from the second in which capture started, so the first file may begin
            // up to a second into it.
            const double length = files[i + 1].first_time() - f.first_time();
            EXPECT_GE(length, (i == 0 ? 299.0 : 300.0) - 1e-3);  // times in whole milliseconds
            EXPECT_LE(length, 301.05);
        }
        for (const auto& s : f.records) {
            if (s.info.type == qrf::kTypeAudio) {
                ASSERT_EQ(s.info.size, 8192U);
            }
        }
        // One block per 92.9 ms of sound; the first file also holds the blocks the codec had
        // buffered (at most 16) before recording began.
        const double blocks = (f.last_time() - f.first_time()) * 88200 / 8192;
        const double backlog = i == 0 ? 16.0 : 0.0;
        if (!sound) {
            EXPECT_EQ(f.count(qrf::kTypeAudio), 0U);
        } else {
            EXPECT_GE(static_cast<double>(f.count(qrf::kTypeAudio)), blocks - 3.0);
            EXPECT_LE(static_cast<double>(f.count(qrf::kTypeAudio)), blocks + backlog + 3.0);
        }

        const auto stream = video_stream(f, work);
        const auto decode = drive::run("ffmpeg -nostdin -v error -i " + stream.string() + " -f null - 2>&1");
        EXPECT_EQ(decode.status, 0);
        EXPECT_EQ(decode.out, "") << "the decoder reported errors";
        const auto probe = drive::run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                      "stream=nb_read_frames,width,height -of csv=p=0 " + stream.string());
        EXPECT_EQ(probe.out, size + "," + std::to_string(f.pictures()) + "\n");
    }
}

TEST(Drive, ElevenMinutesAt1280GiveFiveMinuteFilesThatDecode)
{
    const auto run = simtest::run_sim(R"(
duration = 660
[config]
videoRes = 1
sndFlag = 1
)");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto files = drive::load_dir(run.root / "card/data/normal");
    ASSERT_EQ(files.size(), 3U);
    expect_five_minute_files(files, 1, "1280,960", true, run.root);
    EXPECT_EQ(verify_card(run), 0);
}

// A new card has no configuration file: the configuration stays all zero (sound off), its
// videoRes 0 gives 640 x 480, and the encoder takes the codec layer's own bit rate for that
// size. The card records, splits and plays like any other.
TEST(Drive, CardWithoutAConfigurationFileRecordsSplitsAndPlays)
{
    const auto run = simtest::run_sim(R"(
duration = 640
[[at]]
t = 615
key = "play"
[[at]]
t = 630
key = "play"
)");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(run.root / "card/_qr.cfg"));
    EXPECT_EQ(run.out.find("frame encode FAILED"), std::string::npos);
    EXPECT_EQ(run.out.find("can't open encoder"), std::string::npos);
    EXPECT_EQ(run.err.find("Gio: Error"), std::string::npos) << "every GPIO line used as the board wires it";
    const auto files = drive::load_dir(run.root / "card/data/normal");
    ASSERT_GE(files.size(), 3U);
    const std::vector<Recording> before_play(files.begin(), files.begin() + 3);
    expect_five_minute_files(before_play, 0, "640,480", false, run.root);
    EXPECT_EQ(verify_card(run), 0);

    // No event recording: the play key finds the ordinary ones and plays the newest closed one.
    simtest::expect_lines_in_order(run.out, {"Start App[1]", "filename: [/mnt/mmc/data/normal/" +
                                                                  files[2].path.filename().string() + "]",
                                             "File info: resoultion ( 640 x 480 )", "Play task END"});
    EXPECT_EQ(run.out.find("decode error."), std::string::npos);
    size_t shown = 0;
    for (const auto& e : simtest::events_of(run.events(), "display")) shown += e.contains("shown") ? 1 : 0;
    EXPECT_GT(shown, 300U) << "ten seconds of playback show their pictures";
}

// The distance, in cells of the ring's status line, from the next record to deliver (F) to
// where the next record will be written (T; hidden under F when they share a cell).
std::vector<int> ring_backlogs(const std::string& console)
{
    static const std::regex status(R"(^([-=HTF]{91}) : \d+$)");
    std::vector<int> out;
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, status)) continue;
        const std::string cells = m[1];
        const auto f = static_cast<int>(cells.find('F'));
        const auto t = cells.find('T');
        out.push_back(t == std::string::npos ? 0 : (static_cast<int>(t) - f + 91) % 91);
    }
    return out;
}

// The millisecond clock of the records wraps every 2^32 ms; here about a minute after the
// clock is set from GPS (2009-03-13 13:23:01.248 UTC is 288 x 2^32 ms). Delivery goes on across
// the wrap, and an event ten seconds after it begins with its usual ten seconds of history.
TEST(Drive, MillisecondClockWrapNeitherStallsTheRingNorShiftsAnEvent)
{
    const auto run = simtest::run_sim(R"(
duration = 300
[config]
videoRes = 0
sndFlag = 1
timezone = 12
PostEventTime = 0
[gps]
fix_at = 20
start = "2009-03-13T13:21:41Z"
[[at]]
t = 90
key = "event"
)");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.find("frameBufferCheckPop error"), std::string::npos);
    EXPECT_EQ(run.out.find("invalid frame"), std::string::npos);
    const drive::WallClock gps_clock = drive::clock_set(run, 10);
    constexpr double kWrap = 1236950581.248;
    const double wrap_t = gps_clock.sim_t + (kWrap - (1236950501 + std::floor(gps_clock.sim_t)));
    EXPECT_NEAR(wrap_t, 80.75, 1.0) << "the wrap comes a minute after the clock is set";

    // One status line a second: the consumer stays within a cell of the producer, but for the
    // line or two after the event's rewind to the ten seconds of history.
    const auto backlogs = ring_backlogs(run.out);
    ASSERT_GT(backlogs.size(), 250U);
    EXPECT_LE(std::ranges::count_if(backlogs, [](int b) { return b > 1; }), 2);
    EXPECT_LE(std::ranges::max(backlogs), 8);

    const auto events = drive::load_dir(run.root / "card/data/event");
    ASSERT_EQ(events.size(), 1U);
    const auto& ev = events[0];
    const double key = 1236950501 + std::floor(gps_clock.sim_t) + (90 - gps_clock.sim_t);
    EXPECT_EQ(ev.records.front().info.type, qrf::kTypeIFrame);
    EXPECT_LE(ev.first_time(), key - 10.0);
    EXPECT_GE(ev.first_time(), key - 11.5) << "the history is that of the seconds before the key";
    EXPECT_LT(ev.first_time(), kWrap) << "the history reaches back across the wrap";
    EXPECT_EQ(verify_card(run), 0);
}

TEST(Drive, SoundOffRecordsNoAudio)
{
    const auto run = simtest::run_sim(R"(
duration = 20
[config]
videoRes = 0
sndFlag = 0
)");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto files = drive::load_dir(run.root / "card/data/normal");
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(files[0].count(qrf::kTypeAudio), 0U);
    EXPECT_GT(files[0].pictures(), 500U);
}

TEST(Drive, EventKeyOpensAnEventFileWithTheSecondsBefore)
{
    const auto run = simtest::run_sim(R"(
duration = 180
[config]
videoRes = 0
sndFlag = 1
PostEventTime = 0
[[at]]
t = 100
key = "event"
)");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const double key = drive::clock_set(run).at(100.0);  // the key's time on the unit's clock

    const auto normal = drive::load_dir(run.root / "card/data/normal");
    const auto events = drive::load_dir(run.root / "card/data/event");
    ASSERT_EQ(normal.size(), 2U);
    ASSERT_EQ(events.size(), 1U) << "the event's control record is acted on once";
    EXPECT_EQ(normal[0].path.filename(), "00000001-NOGPS00000001-1.qr");
    EXPECT_EQ(events[0].path.filename(), "00000002-NOGPS00000002-2.qr");
    EXPECT_EQ(normal[1].path.filename(), "00000003-NOGPS00000003-1.qr");

    // The ordinary file closes at once, not at the next key picture.
    EXPECT_NEAR(normal[0].last_time(), key, 0.1);

    const auto& ev = events[0];
    ASSERT_TRUE(ev.closed);
    EXPECT_EQ(ev.info.event, 1);
    EXPECT_EQ(ev.records.front().info.type, qrf::kTypeIFrame);
    EXPECT_LE(ev.first_time(), key - 10.0) << "at least ten seconds from before the key";
    EXPECT_EQ(ev.info.stime, ev.records.front().info.time_sec);

    // The event ends 15 s after its start second; the ordinary file that follows begins at the
    // first key picture after that, and the event file ends right before it.
    const double end = ev.info.eventTime + 15.0;
    EXPECT_GE(normal[1].first_time(), end);
    EXPECT_LE(normal[1].first_time(), end + 1.05);
    EXPECT_EQ(normal[1].records.front().info.type, qrf::kTypeIFrame);
    EXPECT_LT(ev.last_time(), normal[1].first_time());
    EXPECT_GT(ev.last_time(), normal[1].first_time() - 0.1);
}

TEST(Drive, ParkModeSlowsCaptureAndStopsSound)
{
    const auto run = simtest::run_sim(R"(
duration = 120
[config]
videoRes = 0
sndFlag = 1
PostEventTime = 0
[[at]]
t = 20
key = "park"
[[at]]
t = 60
key = "event"
[[at]]
t = 100
key = "park"
)");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const double start = drive::clock_set(run).at(0.0);  // power-on on the unit's clock
    std::vector<Recording> all = drive::load_dir(run.root / "card/data/normal");
    for (auto& r : drive::load_dir(run.root / "card/data/event")) all.push_back(std::move(r));

    size_t parked_pictures = 0, parked_audio = 0, event_pictures = 0, event_audio = 0, after_pictures = 0,
           after_audio = 0;
    for (const auto& r : all) {
        if (r.info.event != 0) {
            event_pictures += count_in(r, qrf::kTypePFrame, 62 + start, 72 + start) +
                              count_in(r, qrf::kTypeIFrame, 62 + start, 72 + start);
            event_audio += count_in(r, qrf::kTypeAudio, 60 + start, 75 + start);
            continue;
        }
        parked_pictures += count_in(r, qrf::kTypePFrame, 30 + start, 50 + start) +
                           count_in(r, qrf::kTypeIFrame, 30 + start, 50 + start);
        parked_audio += count_in(r, qrf::kTypeAudio, 21 + start, 59 + start);
        after_pictures += count_in(r, qrf::kTypePFrame, 105 + start, 115 + start) +
                          count_in(r, qrf::kTypeIFrame, 105 + start, 115 + start);
        after_audio += count_in(r, qrf::kTypeAudio, 105 + start, 115 + start);
    }
    EXPECT_NEAR(static_cast<double>(parked_pictures), 20 * 4, 4) << "one picture per 250 ms pass";
    EXPECT_EQ(parked_audio, 0U);
    EXPECT_NEAR(static_cast<double>(event_pictures), 10 * 30, 3) << "an event in park mode records every picture";
    EXPECT_EQ(event_audio, 0U) << "but sound stays off";
    EXPECT_NEAR(static_cast<double>(after_pictures), 10 * 30, 3);
    EXPECT_GT(after_audio, 100U);

    // Parked passes skip pictures without reporting it; from park start on, the jumps reported
    // are the first pass of the event and the first pass after park mode.
    const auto parked = run.out.find("Park Mode START");
    ASSERT_NE(parked, std::string::npos);
    const std::string after = run.out.substr(parked);
    const std::regex skipping("\t- skipping \\d+ frames\\.");
    const auto skips = std::distance(std::sregex_iterator(after.begin(), after.end(), skipping), {});
    EXPECT_EQ(skips, 2);
    simtest::expect_lines_in_order(run.out, {"Park Mode START", "Park Mode END"});
}

}  // namespace

namespace {

// Playing a recording of the other picture size must not leave the encoder with that size:
// recording resumes at the configured size.
TEST(Drive, RecordingResumesAtItsOwnSizeAfterPlayingAFileOfTheOtherSize)
{
    auto first = simtest::run_sim(R"(
duration = 30
[config]
videoRes = 1
[[at]]
t = 10
key = "event"
)");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_EQ(drive::run(std::string(QRTOOL_PATH) + " cfg set " + (first.root / "card/_qr.cfg").string() +
                         " videoRes=0").status, 0);

    const auto second = simtest::run_sim_on(first.root, R"(
duration = 60
[[at]]
t = 10
key = "play"
[[at]]
t = 20
key = "play"
)");
    ASSERT_EQ(second.exit_code, 0) << second.err;
    simtest::expect_lines_in_order(second.out, {"File info: resoultion ( 1280 x 960 )", "Start App[0]"});
    const auto files = drive::load_dir(first.root / "card/data/normal");
    ASSERT_FALSE(files.empty());
    const auto& last = files.back();
    EXPECT_EQ(last.info.video_res, 0);
    EXPECT_GT(last.pictures(), 30U * 30) << "the file after playback holds the pictures of 40 s";
    EXPECT_EQ(second.out.find("frame encode FAILED"), std::string::npos);
}

}  // namespace
