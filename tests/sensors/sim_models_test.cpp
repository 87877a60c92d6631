// The virtual unit's sensor and GPS receiver, GPX routes and the scenario entries that drive
// them.
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "devices/gps_receiver.h"
#include "gio/gps.h"
#include "gio/keys_leds.h"
#include "plat/board.h"
#include "plat/plat.h"
#include "sensors_fixture.h"
#include "vorn.h"
#include "world/gpx.h"
#include "world/scenario.h"

namespace {

class SimSensor : public sensorstest::SensorsFixture {
protected:
    // One call is one sample: a shock counts down with these reads, while tilts and noise follow
    // sim time.
    BMA150_DATA read()
    {
        BMA150_DATA d{};
        EXPECT_EQ(plat::ioctl(gVornDev, board::kReqSensor, &d), 0);
        return d;
    }
};

// Readings are in counts of 8 input units: the rest pose shows 125 on z and 0 on x and y. Shocks
// add to it and to each other; a tilt replaces it for its hold time.
TEST_F(SimSensor, ShocksLastTheirSamplesAndTiltsTheirTime)
{
    unit().shock(800, 0, -2000, 2);
    unit().shock(80, 0, 0, 1);
    // Both shocks act on the first sample: x is 800 / 8 + 80 / 8 = 110. The second shock lasts one
    // sample, so the next read shows 100 and the one after that 0.
    const BMA150_DATA first = read();
    EXPECT_EQ(first.acc_x, 110);
    // Fields are 10-bit two's complement: 125 - 250 = -125 is stored as 899.
    EXPECT_EQ(first.acc_z, (125 - 250) & 0x3FF);
    const BMA150_DATA second = read();
    EXPECT_EQ(second.acc_x, 100);
    EXPECT_EQ(read().acc_x, 0);
    EXPECT_EQ(read().acc_z, 125);

    unit().tilt(0, 900, 0, 1.5);
    // 900 / 8 is 112.5 and comes out as 112. The tilt sets all three axes, so z loses its 125.
    EXPECT_EQ(read().acc_y, 112);
    EXPECT_EQ(read().acc_z, 0);
    // Two reads have not used up the tilt; sim time does, and at exactly 1.5 s the rest pose is
    // back.
    plat::usleep(1500000);
    EXPECT_EQ(read().acc_y, 0);
    EXPECT_EQ(read().acc_z, 125);
}

TEST_F(SimSensor, ReadingsSaturateAtTheSensorsRange)
{
    // 8000 / 8 = 1000 is past the ends of a signed 10-bit field, so the reading must stop at 511
    // and -512 (0x200). Wrapped, 1000 would read as -24.
    unit().shock(8000, -8000, 0, 1);
    const BMA150_DATA d = read();
    EXPECT_EQ(d.acc_x, 0x1FF);
    EXPECT_EQ(d.acc_y, 0x200);
}

TEST_F(SimSensor, NoiseIsBoundedAndTheSameAtTheSameTime)
{
    unit().set_sensor_noise(16);
    std::vector<int> seen;
    for (int i = 0; i < 200; ++i) {
        // Sign-extends the 10-bit field: 0x3FE ^ 0x200 = 0x1FE, and 510 - 512 = -2. The bound
        // below is the set noise in counts, 16 / 8 = 2.
        const int step = ((read().acc_x & 0x3FF) ^ 0x200) - 0x200;
        EXPECT_LE(std::abs(step), 2);
        seen.push_back(step);
        plat::usleep(25000);
    }
    EXPECT_NE(std::count(seen.begin(), seen.end(), 0), 200);
    // No sleep lies between these two reads, so both fall on the same sim time and must agree.
    const BMA150_DATA a = read();
    const BMA150_DATA b = read();
    EXPECT_EQ(a.acc_x, b.acc_x);
}

// The receiver's own sentences go through the firmware's decoder.
class SimGps : public sensorstest::SensorsFixture {
protected:
    sim::GpsReceiver gps_{[this] { return unit().now_us(); }};
};

TEST_F(SimGps, SentencesCarryTheirChecksumAndDecodeAsTheUnitExpects)
{
    sim::GpsOptions o;
    o.fix_at_s = 10;
    o.extra_sentences = true;
    o.start_utc = 1269347719;
    gps_.configure(o);
    const std::regex line(R"(\$([^*]*)\*([0-9A-F]{2})\r\n)");
    for (const int64_t second : {0, 10}) {
        const std::string burst = gps_.burst(second);
        // The line carries 960 bytes a second, so a longer burst would run into the next one.
        EXPECT_LE(burst.size(), 960U);
        int sentences = 0;
        for (std::sregex_iterator it(burst.begin(), burst.end(), line), end; it != end; ++it, ++sentences) {
            unsigned sum = 0;
            for (const char c : (*it)[1].str()) sum ^= static_cast<unsigned char>(c);
            EXPECT_EQ(std::stoul((*it)[2].str(), nullptr, 16), sum) << (*it)[0];
        }
        EXPECT_GE(sentences, 5);
        testing::internal::CaptureStdout();
        feed(burst);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        GPS g;
        GetGPS(&g);
        // The clock is good before the fix: at second 0 the time is already set while valid is
        // still 0.
        EXPECT_EQ(g.time, 1269347719U + static_cast<uint32_t>(second));
        EXPECT_EQ(g.valid, second >= 10 ? 1 : 0);
    }
    GPS g;
    GetGPS(&g);
    EXPECT_EQ(g.speed, 5000U);  // 27.0 knots: the loop's 50 km/h
    EXPECT_EQ(g.quality, 1);
    // Latitude is ddmm.mmmm without its point, here 4807.0380, so 3000 is 0.3 minutes.
    EXPECT_NEAR(g.latitude, 48070380, 3000);  // 48 deg 07 min, within half a kilometre
}

// Receivers of several satellite systems and of other NMEA versions: the unit reads each.
TEST_F(SimGps, EveryTalkerAndFormDecodesAndACorruptedSecondIsDropped)
{
    for (const char* talker : {"GP", "GN", "BD"}) {
        for (const char* nmea : {"2.2", "2.3", "4.1"}) {
            SCOPED_TRACE(std::string(talker) + " " + nmea);
            sim::GpsOptions o;
            o.fix_at_s = 0;
            o.talker = talker;
            o.nmea = nmea;
            // Seconds divisible by 2 are corrupted: burst 1 must decode and burst 2 must not.
            o.corrupt_every = 2;
            o.start_utc = 1269347719;
            gps_.configure(o);
            const std::string burst = gps_.burst(1);
            EXPECT_NE(burst.find(std::string("$") + talker + "RMC,"), std::string::npos);
            // Without clearing, the values of the previous round would still stand and hide a
            // burst that was not decoded.
            gps_clear();
            testing::internal::CaptureStdout();
            feed(burst);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            GPS g;
            GetGPS(&g);
            EXPECT_EQ(g.valid, 1);
            EXPECT_EQ(g.time, 1269347720U);
            // The RMC of an even second reads an hour tens digit it was not sent with.
            gps_clear();
            feed(gps_.burst(2));
            GetGPS(&g);
            EXPECT_EQ(g.valid, 0);
            EXPECT_EQ(g.time, 0U);
        }
    }
}

TEST_F(SimGps, BytesArriveAt960ASecondWhilePowered)
{
    sim::GpsOptions o;
    o.fix_at_s = 0;
    gps_.configure(o);
    EXPECT_EQ(gps_.bytes(0, 1000000), "") << "off at power-on";
    gps_.set_power(true);
    const std::string burst = gps_.burst(0);
    EXPECT_EQ(gps_.bytes(0, 100000), burst.substr(0, 96));
    // Spans join without a gap or repeat: 0.1 s was 96 bytes, so this one takes up at byte 96, and
    // burst 1 follows from t = 1 s.
    EXPECT_EQ(gps_.bytes(100000, 2000000), burst.substr(96) + gps_.burst(1));
    plat::usleep(3000000);
    gps_.set_power(false);
    EXPECT_EQ(gps_.bytes(3000000, 5000000), "");
    // Power is looked up for the span asked for, not as it is now: the receiver is off by this
    // time, yet second 2, when it was on, still gives its burst.
    EXPECT_EQ(gps_.bytes(2000000, 3000000), gps_.burst(2));
}

TEST_F(SimGps, StrayBytesComeOneAtATime)
{
    sim::GpsOptions o;
    o.stray_bytes = true;
    gps_.configure(o);
    // Seconds 0 and 3 start with one stray byte, which pushes the first '$' from index 0 to 1.
    for (int64_t s = 0; s < 6; ++s) {
        const std::string burst = gps_.burst(s);
        EXPECT_EQ(burst.find('$'), s % 3 == 0 ? 1U : 0U) << s;
    }
}

// The receiver's faults: over a minute of sentences, about one in N has a failing checksum or
// breaks off without its line end; the position jumps for single seconds; silent spans send
// nothing, and the rest of the stream is as without faults.
TEST_F(SimGps, FaultsCorruptTruncateJumpAndSilence)
{
    const std::regex whole(R"(\$([^*$]*)\*([0-9A-F]{2})\r\n)");
    struct Count {
        int good = 0, bad_sum = 0, broken = 0;
    };
    const auto count = [&](const sim::GpsOptions& o) {
        gps_.configure(o);
        Count c;
        for (int64_t second = 0; second < 60; ++second) {
            const std::string burst = gps_.burst(second);
            // Cuts the burst at each '$', so a sentence that breaks off ends where the next begins
            // and cannot swallow it; the last one runs to the end of the burst.
            for (size_t at = burst.find('$'); at != std::string::npos;) {
                const size_t next = burst.find('$', at + 1);
                const std::string sentence = burst.substr(at, next == std::string::npos ? std::string::npos : next - at);
                std::smatch m;
                // The match must span the whole piece: a missing '*', checksum or line end makes
                // it broken, and its sum is not looked at.
                if (!std::regex_match(sentence, m, whole)) {
                    ++c.broken;
                } else {
                    unsigned sum = 0;
                    for (const char ch : m[1].str()) sum ^= static_cast<unsigned char>(ch);
                    ++(std::stoul(m[2].str(), nullptr, 16) == sum ? c.good : c.bad_sum);
                }
                at = next;
            }
        }
        return c;
    };
    sim::GpsOptions o;
    o.fix_at_s = 0;
    const Count clean = count(o);
    // Two sentences a second for 60 seconds, with extra_sentences off.
    EXPECT_EQ(clean.good, 120);
    EXPECT_EQ(clean.bad_sum + clean.broken, 0);
    o.flip_every = 10;
    const Count corrupt = count(o);
    // One in 10 of 120 is 12; the bounds allow 4 either way, as the rate is only approximate.
    EXPECT_GE(corrupt.bad_sum, 8);
    EXPECT_LE(corrupt.bad_sum, 16);
    EXPECT_EQ(corrupt.good + corrupt.bad_sum, 120);
    o.flip_every = 0;
    o.truncate_every = 10;
    const Count cut = count(o);
    EXPECT_GE(cut.broken, 8);
    EXPECT_LE(cut.broken, 16);
    EXPECT_EQ(cut.bad_sum, 0);

    o.truncate_every = 0;
    o.jump_every = 20;
    gps_.configure(o);
    sim::GpsOptions plain = o;
    plain.jump_every = 0;
    sim::GpsReceiver other([this] { return unit().now_us(); });
    other.configure(plain);
    // ddmm.mmmm after "$GPGGA,hhmmss.00,": 10 km are 5.39 minutes of latitude.
    const auto minutes = [](const std::string& burst) {
        // Seven characters of "$GPGGA," and ten of the time come first, so the field starts at 17;
        // 4807.0380 gives 48 * 60 + 7.038 = 2887.038. The burst has to open with GGA.
        const std::string field = burst.substr(17, 9);
        return std::stod(field.substr(0, 2)) * 60 + std::stod(field.substr(2));
    };
    EXPECT_NEAR(minutes(gps_.burst(20)) - minutes(other.burst(20)), 5.39, 0.01);
    EXPECT_EQ(gps_.burst(21), other.burst(21));
    o.jump_every = 0;
    o.silent = {{2.0, 4.5}};
    gps_.configure(o);
    gps_.set_power(true);
    EXPECT_EQ(gps_.bytes(0, 2000000), gps_.burst(0) + gps_.burst(1));
    EXPECT_EQ(gps_.bytes(2000000, 4500000), "");
    // Second 4 falls in the silent span and its burst is lost, not sent late; the next bytes are
    // burst 5, at its usual time.
    EXPECT_EQ(gps_.bytes(4500000, 5500000), gps_.burst(5));
}

TEST_F(SimGps, FollowsAGpxRouteAndStopsAtItsEnd)
{
    sim::GpsOptions o;
    // Points are latitude, longitude, elevation and seconds from the start: due east over one
    // minute, so second 30 lies halfway, at 11.005 and 505.
    o.route = {{48.0, 11.0, 500, 0.0}, {48.0, 11.01, 510, 60.0}};
    o.fix_at_s = 0;
    gps_.configure(o);
    const auto mid = gps_.position(30);
    EXPECT_DOUBLE_EQ(mid.lon, 11.005);
    EXPECT_DOUBLE_EQ(mid.ele, 505);
    EXPECT_NEAR(mid.course, 90, 0.01);
    EXPECT_NEAR(mid.knots * 1.852, 44.7, 0.2);  // 745 m in a minute
    const auto after = gps_.position(100);
    EXPECT_DOUBLE_EQ(after.lon, 11.01);
    EXPECT_EQ(after.knots, 0);
}

TEST(Gpx, ReadsTrackPointsWithElevationAndTime)
{
    // The two points differ in attribute order, quotes, elevation and fractional seconds, and both
    // must be read. The start must come from the first point, not from the metadata time.
    const auto track = sim::parse_gpx(R"(<?xml version="1.0"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
 <metadata><time>2001-01-01T00:00:00Z</time></metadata>
 <trk><trkseg>
  <trkpt lat="48.1" lon='-11.5'><ele>520.5</ele><time>2009-03-05T14:07:09Z</time></trkpt>
  <trkpt lon="-11.6" lat="48.2"><time>2009-03-05T14:08:09.500Z</time></trkpt>
 </trkseg></trk></gpx>)");
    ASSERT_EQ(track.points.size(), 2U);
    EXPECT_DOUBLE_EQ(track.points[0].lat, 48.1);
    EXPECT_DOUBLE_EQ(track.points[0].lon, -11.5);
    EXPECT_DOUBLE_EQ(track.points[0].ele, 520.5);
    EXPECT_DOUBLE_EQ(track.points[1].lon, -11.6);
    EXPECT_EQ(track.start_utc, 1236262029);
    // The points are 60.5 s apart as written; the fraction is dropped.
    EXPECT_EQ(track.points[1].t_s, 60.0);
}

TEST(Gpx, RejectsWhatIsNoUsableTrack)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Points are counted from 1. A tag that never ends gets no number in its message, while a
    // point missing its end tag does.
    for (const Case c : {Case{"<gpx></gpx>", "no track points (<trkpt>)"},
                         Case{R"(<trkpt lat="91" lon="0"/>)", "track point 1 lies outside -90..90, -180..180"},
                         Case{R"(<trkpt lat="x" lon="0"/>)", "track point 1 without a lat and lon number"},
                         Case{R"(<trkpt latitude="1" lon="0"/>)", "track point 1 without a lat and lon number"},
                         Case{R"(<trkpt lat="1" lon="0">)", "track point 1 is not closed"},
                         Case{R"(<trkpt lat="1" lon="0)", "a track point is not closed"},
                         Case{R"(<trkpt lat="1" lon="0"><time>2009-02-30T00:00:00Z</time></trkpt>)",
                              "track point 1 has a time that is not YYYY-MM-DDTHH:MM:SSZ"}}) {
        SCOPED_TRACE(c.text);
        try {
            sim::parse_gpx(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(ScenarioSensorsAndGps, ReadsTheTimelineEntriesAndTheGpsTable)
{
    const auto dir = simtest::make_temp_dir("qrsim-gpx");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the scenario reads it.
    std::ofstream(dir / "way.gpx") << R"(<gpx><trk><trkseg><trkpt lat="1" lon="2"><time>2010-01-01T00:00:00Z</time></trkpt>
<trkpt lat="1.001" lon="2"><time>2010-01-01T00:00:10Z</time></trkpt></trkseg></trk></gpx>)";
    // The second argument is the scenario's path. No file is written there; it gives the directory
    // in which way.gpx is found.
    const auto s = sim::parse_scenario(R"([gps]
route = "way.gpx"
fix_at = 20
extra_sentences = true
stray_bytes = true
talker = "GN"
nmea = "4.1"
corrupt_every = 7
flip_every = 9
truncate_every = 11
jump_every = 30
silent = [[10, 15], [40, 41.5]]
[sensor]
noise = 8
[[at]]
t = 90
shock = [0, 0, 2000]
samples = 3
[[at]]
t = 91
tilt = [0, 900, 0]
hold = 2.5
[[at]]
t = 92
gps = "nofix"
)",
                                       (dir / "s.toml").string());
    EXPECT_EQ(s.gps.route.size(), 2U);
    // No start key is given, so the start comes from the route's first point.
    EXPECT_EQ(s.gps.start_utc, 1262304000);
    EXPECT_EQ(s.gps.fix_at_s, 20.0);
    EXPECT_TRUE(s.gps.extra_sentences);
    EXPECT_TRUE(s.gps.stray_bytes);
    EXPECT_EQ(s.gps.talker, "GN");
    EXPECT_EQ(s.gps.nmea, "4.1");
    EXPECT_EQ(s.gps.corrupt_every, 7);
    EXPECT_EQ(s.gps.flip_every, 9);
    EXPECT_EQ(s.gps.truncate_every, 11);
    EXPECT_EQ(s.gps.jump_every, 30);
    ASSERT_EQ(s.gps.silent.size(), 2U);
    EXPECT_EQ(s.gps.silent[1].to_s, 41.5);
    EXPECT_EQ(s.sensor_noise, 8);
    ASSERT_EQ(s.timeline.size(), 3U);
    const auto& shock = std::get<sim::Shock>(s.timeline[0].action);
    EXPECT_EQ(shock.z, 2000);
    EXPECT_EQ(shock.samples, 3);
    EXPECT_EQ(std::get<sim::Tilt>(s.timeline[1].action).hold_s, 2.5);
    EXPECT_FALSE(std::get<sim::GpsFix>(s.timeline[2].action).fixed);
    std::filesystem::remove_all(dir);
}

TEST(ScenarioSensorsAndGps, BadEntriesNameTheirLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    for (const Case c : {
             Case{"[[at]]\nt = 1\nshock = [1, 2]\n", "3: 'shock' must be [x, y, z]"},
             Case{"[[at]]\nt = 1\nshock = [1, 2, 9000]\n", "3: 'shock' must be from -8192 to 8192"},
             Case{"[[at]]\nt = 1\ntilt = [0, 0, 1000]\nsamples = 2\n", "4: 'samples' goes with 'shock'"},
             Case{"[[at]]\nt = 1\ngps = \"maybe\"\n", "3: 'gps' must be \"fix\" or \"nofix\""},
             Case{"[gps]\nroute = \"none.gpx\"\n", "2: route 'none.gpx': cannot be read"},
             Case{"[gps]\nstart = \"5 March\"\n", "2: 'start' must be a UTC time such as \"2009-03-05T14:07:09Z\""},
             Case{"[gps]\nfix = 3\n", "2: unknown key 'gps.fix'"},
             Case{"[gps]\ntalker = \"G\"\n", "2: 'talker' must be two capital letters such as \"GN\""},
             Case{"[gps]\ntalker = \"gn\"\n", "2: 'talker' must be two capital letters such as \"GN\""},
             Case{"[gps]\nnmea = \"3.0\"\n", "2: 'nmea' must be \"2.2\", \"2.3\" or \"4.1\""},
             Case{"[sensor]\nnoise = -1\n", "2: 'noise' must be from 0 to 4096"},
             Case{"[gps]\nsilent = [[5]]\n", "2: every 'silent' span must be [from, to] in sim seconds"},
             Case{"[gps]\nsilent = [[5, 3]]\n", "2: 'silent' must not be below 5"},
             Case{"[gps]\nflip_every = -2\n", "2: 'flip_every' must be from 0 to 1000000"},
         }) {
        SCOPED_TRACE(c.text);
        try {
            sim::parse_scenario(c.text, "/nowhere/s.toml");
            ADD_FAILURE() << "accepted";
        } catch (const sim::ScenarioError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("scenario /nowhere/s.toml:") + c.message);
        }
    }
}

}  // namespace
