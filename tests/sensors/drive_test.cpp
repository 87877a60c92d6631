// Whole drives on the virtual unit: shocks and events, the switches that keep events from
// starting, and a GPS fix that re-times the recording and sets the clock.
#include <string>

#include <gtest/gtest.h>

#include "drive_support.h"
#include "gio/keys_leds.h"
#include "sim_fixture.h"

namespace {

using drive::Recording;

double record_time(const drive::StoredRecord& r) { return r.info.time_sec + r.info.time_msec / 1e6; }

std::vector<double> prompt_times(const simtest::SimRun& run, const std::string& file)
{
    std::vector<double> out;
    for (const auto& e : simtest::events_of(run.events(), "prompt"))
        if (e.at("file") == file) out.push_back(simtest::number(e, "t"));
    return out;
}

std::string shocks_every_10s(int from, int to)
{
    std::string out;
    for (int t = from; t <= to; t += 10) out += "[[at]]\nt = " + std::to_string(t) + "\nshock = [0, 0, 2000]\n";
    return out;
}

// PostEventTime 0: an event lasts 15 s after its last shock, at most 300 s.
TEST(SensorDrive, AShockOpensAnEventThatFurtherShocksExtendUpTo300Seconds)
{
    const auto run = simtest::run_sim(R"(duration = 540
[config]
PostEventTime = 0
GSX = 5
GSY = 5
GSZ = 5
sndVolume = 2
sndFlag = 1
)" + shocks_every_10s(90, 100) + shocks_every_10s(200, 490) + shocks_every_10s(510, 520));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const drive::WallClock wall = drive::clock_set(run);
    const auto events = drive::load_dir(run.root / "card/data/event");
    ASSERT_EQ(events.size(), 3U);

    // The first event began with more than ten seconds of history and ran 15 s past the
    // second shock.
    EXPECT_LT(events[0].first_time(), wall.at(80));
    EXPECT_NEAR(events[0].last_time(), wall.at(100) + 15, 1.5);
    // Shocks every 10 s from 200 s to 490 s: the event stops 300 s after its start, and the
    // shock at 510 s opens another.
    EXPECT_NEAR(events[1].last_time(), wall.at(200) + 300, 1.5);
    EXPECT_GT(events[2].first_time(), wall.at(490));

    // The event beep at each start, with sndVolume above 1.
    const auto beeps = prompt_times(run, "event.raw");
    ASSERT_EQ(beeps.size(), 3U);
    EXPECT_NEAR(beeps[0], 90, 0.5);
    EXPECT_NEAR(beeps[1], 200, 0.5);
    EXPECT_NEAR(beeps[2], 510, 0.5);
}

struct QuietCase {
    const char* what;
    const char* sensitivity;
    const char* timeline;
    bool event;
};

class QuietDrive : public testing::TestWithParam<QuietCase> {};

TEST_P(QuietDrive, ShockStartsAnEventOnlyWhenDetectionIsOnAndPowerPresent)
{
    const QuietCase& c = GetParam();
    const auto run = simtest::run_sim(std::string("duration = 60\n[config]\nsndVolume = 2\n") + c.sensitivity +
                                      c.timeline);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto dir = run.root / "card/data/event";
    const size_t files = std::filesystem::exists(dir) ? drive::load_dir(dir).size() : 0;
    EXPECT_EQ(files, c.event ? 1U : 0U);
    EXPECT_EQ(prompt_times(run, "event.raw").size(), c.event ? 1U : 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuietDrive,
    testing::Values(
        QuietCase{"detection_on", "GSX = 5\nGSY = 5\nGSZ = 5\n", "[[at]]\nt = 30\nshock = [0, 0, 2000]\n", true},
        QuietCase{"all_ten_off", "GSX = 10\nGSY = 10\nGSZ = 10\n",
                  "[[at]]\nt = 30\nshock = [4000, 4000, 4000]\nsamples = 5\n", false},
        QuietCase{"power_off_reading", "GSX = 5\nGSY = 5\nGSZ = 5\n",
                  "[[at]]\nt = 30\npower = false\n[[at]]\nt = 30.5\nshock = [0, 0, 2000]\n[[at]]\nt = 31\npower = true\n",
                  false}),
    [](const auto& p) { return std::string(p.param.what); });

struct GpsRecord {
    double t;
    GDATA gdata;
    GPS gps;
};

std::vector<GpsRecord> gps_records(const Recording& r)
{
    std::vector<GpsRecord> out;
    for (const auto& s : r.records) {
        if (s.info.type != qrf::kTypeGps) continue;
        EXPECT_EQ(s.payload.size(), qrf::kGpsPayloadSize);
        if (s.payload.size() != qrf::kGpsPayloadSize) continue;
        const std::span<const uint8_t> p(s.payload);
        out.push_back({record_time(s), qrf::decode_gdata(p.first<qrf::kGDataSize>()),
                       qrf::decode_gps(p.subspan<qrf::kGDataSize, qrf::kGpsSize>())});
    }
    return out;
}

// The receiver reports 2009-03-05 14:07:09 UTC at sim time 0; the zone is UTC+2.
TEST(GpsDrive, AFixSplitsTheRecordingRetimesItAndSetsTheClock)
{
    constexpr double kStartUtc = 1236262029;
    const auto run = simtest::run_sim(R"(duration = 100
[config]
timezone = 14
GSX = 5
GSY = 5
GSZ = 5
sndVolume = 1
[gps]
fix_at = 20
extra_sentences = true
stray_bytes = true
[[at]]
t = 60
shock = [0, 0, 2000]
[[at]]
t = 80
gps = "nofix"
)");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.find("invalid GPS format"), std::string::npos);

    // Start-up sets the clock to 1970, the fix (read by the sensor I/O task within 250 ms of
    // its sentence) to GPS local time.
    const drive::WallClock boot_clock = drive::clock_set(run);
    const double fix_t = drive::clock_set(run, 10).sim_t;
    EXPECT_NEAR(fix_t, 20.3, 0.3);
    const drive::WallClock gps_clock{0, kStartUtc + 7200};

    const auto normal = drive::load_dir(run.root / "card/data/normal");
    ASSERT_GE(normal.size(), 2U);
    EXPECT_TRUE(normal[0].path.filename().string().starts_with("00000001-NOGPS")) << normal[0].path;
    EXPECT_TRUE(normal[1].path.filename().string().starts_with("00000002-20090305-1607")) << normal[1].path;

    // The split's control frame (value 0x100) closes the first file at once, not at the next
    // key picture; the records still buffered open the next file, re-timed on GPS time.
    EXPECT_NEAR(normal[0].last_time(), boot_clock.at(fix_t), 0.2);
    for (const auto& s : normal[0].records) EXPECT_LT(s.info.time_sec, 1000U);
    EXPECT_NEAR(normal[1].first_time(), gps_clock.at(fix_t), 1.0);
    for (const auto& s : normal[1].records) EXPECT_GT(s.info.time_sec, kStartUtc);

    // Every GPS frame holds the last fix and 40 samples of gravity on z.
    const auto frames = gps_records(normal[1]);
    ASSERT_GT(frames.size(), 30U);
    for (const auto& f : frames) {
        SCOPED_TRACE(f.t);
        if (f.t < gps_clock.at(fix_t) + 1) continue;
        const bool fixed = f.t < gps_clock.at(80);
        if (f.t > gps_clock.at(81) || fixed) {
            EXPECT_EQ(f.gps.valid, fixed ? 1 : 0);
            EXPECT_NEAR(f.gps.time, f.t, 1.5);
            EXPECT_NEAR(f.gps.latitude, 48070380, 3000);
            EXPECT_EQ(f.gps.speed, 5000U);
        }
        if (f.t < gps_clock.at(59) || f.t > gps_clock.at(62)) {
            for (int i = 0; i < 40; ++i) EXPECT_EQ(f.gdata.data[2][i], 1000) << i;
        }
    }

    // The shock's event, without a beep at sndVolume 1.
    EXPECT_EQ(drive::load_dir(run.root / "card/data/event").size(), 1U);
    EXPECT_TRUE(prompt_times(run, "event.raw").empty());

    // The GPS LED shows the fix from its first sentence and no fix again after it is lost.
    std::vector<std::pair<double, int>> fix_led;
    for (const auto& e : simtest::events_of(run.events(), "gpio"))
        if (e.at("line") == std::to_string(board::kGioGpsLedFix) && simtest::number(e, "t") < 99)
            fix_led.emplace_back(simtest::number(e, "t"), static_cast<int>(simtest::number(e, "value")));
    ASSERT_EQ(fix_led.size(), 2U);
    EXPECT_NEAR(fix_led[0].first, 20.3, 0.3);
    EXPECT_EQ(fix_led[0].second, 1);
    EXPECT_NEAR(fix_led[1].first, 80.3, 0.3);
    EXPECT_EQ(fix_led[1].second, 0);
}

// A fix lost again before the split it asks for (which waits for the end of the event) neither
// sets the clock nor re-times the buffered records: every recording keeps the unit's own time,
// and no record goes back in time.
TEST(GpsDrive, AFixLostBeforeItsSplitLeavesEveryRecordingOnTheUnitsOwnTime)
{
    const auto run = simtest::run_sim(R"(duration = 40
[config]
PostEventTime = 0
[gps]
fix_at = 10
[[at]]
t = 5
key = "event"
[[at]]
t = 15
gps = "nofix"
)");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const auto& e : simtest::events_of(run.events(), "clock"))
        EXPECT_LT(simtest::number(e, "t"), 10) << "the clock was set after the fix was lost";

    auto recordings = drive::load_dir(run.root / "card/data/normal");
    const auto events = drive::load_dir(run.root / "card/data/event");
    ASSERT_EQ(events.size(), 1U);
    recordings.insert(recordings.end(), events.begin(), events.end());
    ASSERT_GE(recordings.size(), 3U);
    for (const auto& r : recordings) {
        SCOPED_TRACE(r.path.filename().string());
        EXPECT_NE(r.path.filename().string().find("-NOGPS"), std::string::npos);
        double before = 0;
        for (const auto& s : r.records) {
            const double t = s.info.time_sec + s.info.time_msec / 1e6;
            EXPECT_LT(t, 1000);
            EXPECT_GE(t, before - 1.0);
            before = t;
        }
    }
}

// A receiver of several satellite systems in NMEA 4.1 ("$GNRMC" with the navigational status),
// on a line that corrupts the hour of every second RMC, the first one with a fix included:
// the fix comes a second later, and the clock, the file names and every GPS frame carry the
// true time.
TEST(GpsDrive, MultiSystemReceiverGivesFixAndClockAndCorruptedSentencesNever)
{
    constexpr double kStartUtc = 1236262029;
    const auto run = simtest::run_sim(R"(duration = 40
[config]
timezone = 12
[gps]
fix_at = 20
talker = "GN"
nmea = "4.1"
corrupt_every = 2
extra_sentences = true
)");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.find("invalid GPS format"), std::string::npos);
    const drive::WallClock fix_clock = drive::clock_set(run, 10);
    EXPECT_NEAR(fix_clock.sim_t, 21.3, 0.3);

    const auto normal = drive::load_dir(run.root / "card/data/normal");
    ASSERT_EQ(normal.size(), 2U);
    EXPECT_TRUE(normal[1].path.filename().string().starts_with("00000002-20090305-1407")) << normal[1].path;
    EXPECT_NEAR(normal[1].first_time(), kStartUtc + fix_clock.sim_t, 1.0);
    const auto frames = gps_records(normal[1]);
    ASSERT_GT(frames.size(), 10U);
    for (const auto& f : frames) {
        SCOPED_TRACE(f.t);
        EXPECT_EQ(f.gps.valid, 1);
        EXPECT_NEAR(f.gps.time, f.t, 1.5);
    }
}

}  // namespace
