// Playback on whole runs of the virtual unit: the play key while recording, pacing against the
// recorded times, the sound, replay, tilts and keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drive_support.h"
#include "sim_fixture.h"

namespace {

namespace fs = std::filesystem;
using simtest::Event;

// One pass over a recording: the display events of the pictures shown, in order.
using Pass = std::vector<Event>;

// Display events that carry a capture time, cut into passes where the time goes back.
std::vector<Pass> passes(const std::vector<Event>& events)
{
    std::vector<Pass> out;
    double last = -1;
    for (const auto& e : simtest::events_of(events, "display")) {
        if (!e.contains("shown")) continue;
        const double shown = simtest::number(e, "shown");
        if (out.empty() || shown < last) out.emplace_back();
        out.back().push_back(e);
        last = shown;
    }
    return out;
}

// Pictures from the first key picture on: what one pass shows.
size_t pictures_from_first_key(const drive::Recording& r)
{
    const auto first = std::find_if(r.records.begin(), r.records.end(),
                                    [](const drive::StoredRecord& s) { return s.info.type == qrf::kTypeIFrame; });
    return static_cast<size_t>(std::count_if(first, r.records.end(), [](const drive::StoredRecord& s) {
        return s.info.type == qrf::kTypeIFrame || s.info.type == qrf::kTypePFrame;
    }));
}

std::vector<uint8_t> slurp(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string filename_line(const std::string& dir, const std::string& name)
{
    return "filename: [/mnt/mmc/data/" + dir + "/" + name + "]";
}

constexpr double kPictureIntervalMs = 1000.0 / 30;

TEST(PlayDrive, PlayKeyPlaysTheNewestEventRecordingPacedWithItsSoundAndReplaysIt)
{
    const auto run = simtest::run_sim(R"(
duration = 110
[config]
videoRes = 0
sndFlag = 1
PostEventTime = 0
[[at]]
t = 20
key = "event"
[[at]]
t = 60
key = "play"
[[at]]
t = 95
key = "play"
)");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto events = drive::load_dir(run.root / "card/data/event");
    ASSERT_EQ(events.size(), 1U);
    const auto& played = events.back();
    simtest::expect_lines_in_order(run.out, {"Start App[1]", "Play task START", "Player task START",
                                             filename_line("event", played.path.filename().string()),
                                             "File info: resoultion ( 640 x 480 )", "Replay.", "Play task END",
                                             "End App[1]", "Start App[0]"});

    // Every picture from the first key picture on, each at its recorded time relative to the
    // first, within one picture interval (event times are stamped to the millisecond).
    const auto shown = passes(run.events());
    ASSERT_GE(shown.size(), 2U) << "the file plays again after its end";
    const Pass& first = shown[0];
    // A picture is shown when the next one has been read, so the first is shown twice (at once
    // and when the second arrives) and the last, decoded when the file ends, not at all.
    EXPECT_EQ(first.size(), pictures_from_first_key(played));
    const double t0 = simtest::number(first[0], "t");
    const double c0 = simtest::number(first[0], "shown");
    for (const auto& e : first) {
        const double late = (simtest::number(e, "t") - t0) * 1000 - (simtest::number(e, "shown") - c0);
        EXPECT_LE(std::fabs(late), kPictureIntervalMs + 1) << "picture captured at " << e.at("shown");
    }
    EXPECT_EQ(shown[1].front().at("shown"), first.front().at("shown")) << "the replay starts at the first picture";

    // The sound: 7 blocks of silence, then the recording's blocks from the first key picture on,
    // in order and unchanged.
    std::vector<uint8_t> expected(7 * qrf::kAudioBlock, 0);
    bool after_key = false;
    for (const auto& s : played.records) {
        after_key = after_key || s.info.type == qrf::kTypeIFrame;
        if (after_key && s.info.type == qrf::kTypeAudio) expected.insert(expected.end(), s.payload.begin(), s.payload.end());
    }
    ASSERT_GT(expected.size(), 8U * qrf::kAudioBlock);
    const auto wav = slurp(run.root / "audio-out.wav");
    EXPECT_NE(std::search(wav.begin(), wav.end(), expected.begin(), expected.end()), wav.end());

    // Back to recording: a new ordinary file after the play key.
    const auto normal = drive::load_dir(run.root / "card/data/normal");
    ASSERT_FALSE(normal.empty());
    EXPECT_GT(normal.back().path.filename().string(), played.path.filename().string());
}

TEST(PlayDrive, TiltsMoveInTheListAndTheEventKeyReturnsToRecordingWithAnEvent)
{
    const auto run = simtest::run_sim(R"(
duration = 140
[config]
videoRes = 0
sndFlag = 1
PostEventTime = 0
[[at]]
t = 20
key = "event"
[[at]]
t = 50
key = "event"
[[at]]
t = 80
key = "play"
[[at]]
t = 84
tilt = [0, 808, 1000]
hold = 0.1
[[at]]
t = 88
tilt = [0, -808, 1000]
hold = 0.1
[[at]]
t = 92
tilt = [0, 800, 1000]
hold = 0.1
[[at]]
t = 96
tilt = [-904, 0, 1000]
hold = 0.1
[[at]]
t = 100
key = "event"
)");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto normal = drive::load_dir(run.root / "card/data/normal");
    const auto events = drive::load_dir(run.root / "card/data/event");
    // Two events before playback; the event key's recording follows.
    ASSERT_GE(events.size(), 3U);
    const std::string older = events[0].path.filename().string();
    const std::string newer = events[1].path.filename().string();
    const std::string requested = events[2].path.filename().string();
    // The newest ordinary file when playback began: the one closed by the play key.
    const auto before_play = std::find_if(normal.rbegin(), normal.rend(),
                                          [&](const drive::Recording& r) { return r.path.filename().string() < requested; });
    ASSERT_NE(before_play, normal.rend());

    simtest::expect_lines_in_order(run.out, {filename_line("event", newer), "Play task END",
                                             filename_line("event", older), "Play task END",
                                             filename_line("event", newer), "Play task END",
                                             filename_line("normal", before_play->path.filename().string()),
                                             "Play task END", "End App[1]", "Start App[0]"});
    // y at 800 exactly moves nothing: four plays in all, one per move.
    size_t plays = 0;
    for (size_t at = run.out.find("filename: ["); at != std::string::npos; at = run.out.find("filename: [", at + 1)) ++plays;
    EXPECT_EQ(plays, 4U);

    // Recording starts again with an event: its files after playback are event recordings.
    size_t event_pictures = 0;
    for (size_t i = 2; i < events.size(); ++i) {
        EXPECT_EQ(events[i].info.event, 1);
        event_pictures += events[i].pictures();
    }
    EXPECT_GT(event_pictures, 0U);
}

}  // namespace
