// qrtool export on recordings built by the recorder's writing rules: what each format holds,
// and what happens with damaged, unclosed and empty recordings.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "drive_support.h"
#include "export_support.h"
#include "qrformat/file_builder.h"
#include "qrformat/file_info.h"
#include "recording_fixtures.h"
#include "sim_fixture.h"

namespace {

namespace fs = std::filesystem;
using exporttest::qrtool;
using exporttest::read_text;

constexpr uint32_t kStart = 1000;        // the first picture, in seconds of the unit's clock
constexpr uint32_t kUtc = 1269347719;    // 2010-03-23 12:35:19 UTC
// Hours ahead of UTC. fix() adds 9 * 3600 = 32400 s to its stamps and build() stores the zone in
// the file information, so a right export lands back on kUtc.
constexpr int16_t kZone = 9;

GPS fix(uint32_t second, uint8_t valid)
{
    GPS g{};
    g.time = kUtc + kZone * 3600 + second;
    g.latitude = 48070379 + static_cast<int32_t>(second) * 100;
    g.longitude = 11310000;
    g.altitude = 5454;
    g.speed = 4148;
    g.course = 8440;
    g.geoid = 469;
    g.hdop = 9;
    g.satellites = 8;
    g.quality = 1;
    g.valid = valid;
    return g;
}

// The acceleration ring comes first and the GPS fields follow directly after it. The fixed-extent
// spans tie each encode call to its exact size, so both offsets must change together if the layout
// does.
std::vector<uint8_t> gps_payload(const GDATA& accel, const GPS& g)
{
    std::vector<uint8_t> p(qrf::kGpsPayloadSize);
    qrf::encode(accel, std::span<uint8_t, qrf::kGDataSize>(p.data(), qrf::kGDataSize));
    qrf::encode(g, std::span<uint8_t, qrf::kGpsSize>(p.data() + qrf::kGDataSize, qrf::kGpsSize));
    return p;
}

struct DriveSpec {
    std::vector<GPS> fixes;  // one per second
    // build() indexes this by second whenever it is not empty, so it must then hold an entry for
    // each fix.
    std::vector<GDATA> accel;  // the same count, or empty for zeros
    bool audio = true;
    // 0 gives km/h in the subtitles and 1 gives mph.
    uint8_t speed_type = 0;
};

// Ten pictures a second (a key picture at each whole second), a GPS record 50 ms into the
// second and a sound block at its middle.
qrf::FileBuilder build(const DriveSpec& d)
{
    FILEINFO opened = qrf::opened_fileinfo(1, 0, 0);
    // The exporter needs this to turn local stamps into UTC. A recording without file information
    // has its clock taken as UTC instead.
    opened.time_zone = kZone;
    opened.sys_speedType = d.speed_type;
    qrf::FileBuilder b(opened);
    // One counter runs through pictures, GPS and sound in the order they are added. With sound a
    // second uses 12 numbers: ten pictures, one GPS record and one block.
    uint32_t seq = 1;
    for (uint32_t s = 0; s < d.fixes.size(); ++s) {
        const uint32_t sec = kStart + s;
        for (uint32_t k = 0; k < 10; ++k) {
            const uint16_t type = k == 0 ? qrf::kTypeIFrame : qrf::kTypePFrame;
            b.add(fixtures::header(type, 200, sec, k * 100000, seq++), fixtures::payload_for(type, 200));
            // Added between the pictures at 0 and 100 ms so that the records stay in time order.
            if (k == 0)
                b.add(fixtures::header(qrf::kTypeGps, qrf::kGpsPayloadSize, sec, 50000, seq++),
                      gps_payload(d.accel.empty() ? GDATA{} : d.accel[s], d.fixes[s]));
            // The picture at 500 ms is added just before this, so the block shares its time but
            // has the later sequence number.
            if (k == 5 && d.audio)
                b.add(fixtures::header(qrf::kTypeAudio, qrf::kAudioBlock, sec, 500000, seq++),
                      fixtures::payload_for(qrf::kTypeAudio, qrf::kAudioBlock));
        }
    }
    return b;
}

// Each test works in its own temporary folder: write() puts recordings there, run() starts qrtool,
// and out() names the results, provided the test passes the "out" folder with -o.
class Export : public ::testing::Test {
protected:
    // The name may contain folders, which are made first; the tests that walk a card rely on this.
    fs::path write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const fs::path p = dir_.path() / name;
        fs::create_directories(p.parent_path());
        fixtures::write_file(p, bytes);
        return p;
    }
    fs::path out(const std::string& file) const { return dir_.path() / "out" / file; }
    exporttest::Run run(const std::string& args) const { return qrtool(args, dir_.path()); }

    simtest::TempDir dir_{simtest::make_temp_dir("export-test")};
};

TEST_F(Export, GpxHoldsOneUtcPointPerValidFixInTimeOrder)
{
    DriveSpec d;
    // Seconds 1 and 4 have no fix, which leaves points for 0, 2, 3 and 5. Seconds 2 and 5 are each
    // the first after a gap and so have no elevation.
    for (uint32_t s = 0; s < 6; ++s) d.fixes.push_back(fix(s, s == 1 || s == 4 ? 0 : 1));
    const auto file = write("drive.qr", build(d).close());
    const auto r = run("export --gpx --kml -o " + (dir_.path() / "out").string() + " " + file.string());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");

    const auto points = exporttest::gpx_points(out("drive.gpx"), dir_.path());
    // The first record of a fix after one without holds the altitude from before the fix: no
    // elevation there.
    const std::vector<std::string> expected{
        "48.117298 11.516667 545.4 2010-03-23T12:35:19Z 11.52 84.40",
        "48.117632 11.516667 None 2010-03-23T12:35:21Z 11.52 84.40",
        "48.117798 11.516667 545.4 2010-03-23T12:35:22Z 11.52 84.40",
        "48.118132 11.516667 None 2010-03-23T12:35:24Z 11.52 84.40",
    };
    EXPECT_EQ(points, expected);

    const std::string kml = read_text(out("drive.kml"));
    EXPECT_NE(kml.find("<gx:Track>"), std::string::npos);
    size_t whens = 0;
    // Starting the next search one character on is enough, as the tag cannot overlap itself.
    for (size_t at = kml.find("<when>"); at != std::string::npos; at = kml.find("<when>", at + 1)) ++whens;
    EXPECT_EQ(whens, 4U);
    EXPECT_NE(kml.find("<when>2010-03-23T12:35:19Z</when>"), std::string::npos);
    EXPECT_NE(kml.find("<gx:coord>11.516667 48.117298 545.4</gx:coord>"), std::string::npos);
    // The parser raises an error on XML that is not well formed, which makes python3 exit with a
    // non-zero status. The text searches above would miss an unclosed tag.
    EXPECT_EQ(drive::run("python3 -c \"import xml.etree.ElementTree as E; E.parse('" + out("drive.kml").string() +
                         "')\"").status,
              0);
}

// Map tools draw a point without elevation as level with its neighbours; an elevation of 0 m
// before the altitude is known draws a climb.
TEST_F(Export, GpxLeavesOutTheElevationUntilTheAltitudeIsKnownAndPointsOffTheGlobe)
{
    struct Case {
        const char* what;
        std::vector<GPS> fixes;
        std::vector<std::string> elevations;  // one per point, "None" without
    };
    GPS at_fix = fix(0, 1);
    at_fix.altitude = 0;  // the file opened when the clock was set from the new fix
    // Valid by its flag, yet it must give no point. The fix after it keeps its 545.4 m, so
    // dropping a point off the globe does not count as losing the fix.
    GPS off_globe = fix(1, 1);
    off_globe.latitude = 95000000;  // 95 degrees north
    GPS off_globe_east = fix(1, 1);
    off_globe_east.longitude = 181000000;  // 181 degrees east
    const Case cases[] = {
        {"the fix begins with the file", {at_fix, fix(1, 1), fix(2, 1)}, {"None", "545.4", "545.4"}},
        {"the fix carried over from the file before", {fix(0, 1), fix(1, 1)}, {"545.4", "545.4"}},
        {"the fix lost and found again", {fix(0, 1), fix(1, 0), fix(2, 1), fix(3, 1)}, {"545.4", "None", "545.4"}},
        {"a latitude above 90", {fix(0, 1), off_globe, fix(2, 1)}, {"545.4", "545.4"}},
        {"a longitude beyond 180", {fix(0, 1), off_globe_east}, {"545.4"}},
    };
    // Every case reuses the names drive.qr and drive.gpx, so each pass reads what its own run
    // wrote over the files of the pass before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriveSpec d;
        d.fixes = c.fixes;
        const auto file = write("drive.qr", build(d).close());
        ASSERT_EQ(run("export --gpx --srt -o " + (dir_.path() / "out").string() + " " + file.string()).status, 0);
        std::vector<std::string> elevations;
        for (const auto& p : exporttest::gpx_points(out("drive.gpx"), dir_.path())) {
            std::istringstream fields(p);
            std::string lat, lon, ele;
            // A point reads latitude, longitude, elevation, time, speed, course; the third word is
            // the elevation or "None".
            fields >> lat >> lon >> ele;
            elevations.push_back(ele);
        }
        EXPECT_EQ(elevations, c.elevations);
        // The subtitles must not show the impossible position either. This holds trivially for the
        // cases without it.
        EXPECT_EQ(read_text(out("drive.srt")).find(" 95.000000 N"), std::string::npos);
    }
}

TEST_F(Export, CsvPutsTheRingInTimeOrderWithTheTimesOfEverySample)
{
    // A ring whose oldest sample sits at index 7: x counts the samples, the baselines follow
    // them as the sensor task keeps them.
    GDATA g{};
    int32_t sum[3] = {};
    // Two laps of the 40 places. The second overwrites the first, so samples 40 to 79 remain:
    // sample 40 at (7 + 40) % 40 = 7 and sample 79 at index 6. The first lap only lets the
    // baselines settle.
    for (int i = 0; i < 80; ++i) {
        const int index = (7 + i) % 40;
        for (int k = 0; k < 3; ++k) {
            g.data[k][index] = k == 0 ? 8 * i : (k == 1 ? -8 * (i % 5) : 2048 + 8 * (i % 3));
            // The baseline starts at the first sample and then moves halfway to each new one, in
            // integer division. It must be updated in sample order, not in index order.
            sum[k] = i == 0 ? g.data[k][index] : (sum[k] + g.data[k][index]) / 2;
        }
    }
    for (int k = 0; k < 3; ++k) g.sum[k] = sum[k];
    DriveSpec d;
    d.fixes = {fix(0, 1), fix(1, 1)};
    d.accel = {g, g};
    const auto file = write("drive.qr", build(d).close());
    const auto r = run("export --csv -o " + (dir_.path() / "out").string() + " " + file.string());
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const std::string csv = read_text(out("drive.csv"));
    std::vector<std::string> rows;
    for (size_t at = 0, nl; (nl = csv.find('\n', at)) != std::string::npos; at = nl + 1) rows.push_back(csv.substr(at, nl - at));
    // The heading and 40 samples for each of the two records. Rows 1 to 40 belong to the record at
    // 0.050 s, rows 41 to 80 to the one at 1.050 s.
    ASSERT_EQ(rows.size(), 81U);
    EXPECT_EQ(rows[0], "video_time_s,gps_time_utc,x_mg,y_mg,z_mg,ring_index");
    // The second record's samples: oldest 975 ms before the record, 1.050 s into the video.
    EXPECT_EQ(rows[41], "0.075,2010-03-23T12:35:19.025Z,320,0,2056,7");
    // The newest sample has the record's own time. It is sample 79: x is 8 * 79 = 632, y is -8 * 4
    // = -32 and z is 2048 + 8 * 1 = 2056. With 25 ms between samples, the oldest lies 39 * 25 =
    // 975 ms earlier.
    EXPECT_EQ(rows[80], "1.050,2010-03-23T12:35:20.000Z,632,-32,2056,6");
}

// The receiver sends a time before it has a fix; the GPX, KML and SRT say there is none, and
// so does the CSV.
TEST_F(Export, CsvHasNoGpsTimeWithoutAFix)
{
    DriveSpec d;
    d.fixes = {fix(0, 0), fix(1, 0)};
    const auto file = write("drive.qr", build(d).close());
    ASSERT_EQ(run("export --csv -o " + (dir_.path() / "out").string() + " " + file.string()).status, 0);
    const std::string csv = read_text(out("drive.csv"));
    std::istringstream rows(csv);
    std::string row;
    std::getline(rows, row);
    int count = 0;
    // Two commas in a row after the video time mean that the GPS time column is there but empty,
    // so the columns after it keep their places.
    for (; std::getline(rows, row); ++count) EXPECT_EQ(row.substr(row.find(',')).substr(0, 2), ",,") << row;
    // Samples are exported without a fix too: two records of 40. The count also keeps the loop
    // from passing on a file that has only a heading.
    EXPECT_EQ(count, 80);
}

TEST_F(Export, SrtHasASubtitleForEverySecondInTheUnitsSpeed)
{
    struct Case {
        uint8_t speed_type;
        const char* speed;
    };
    // The stored 41.48 km/h is cut to 41. In mph it is 4148 / 160.9 = 25.78, which is cut to 25
    // and not rounded to 26.
    for (const Case c : {Case{0, "41 km/h"}, Case{1, "25 mph"}}) {
        DriveSpec d;
        d.fixes = {fix(0, 0), fix(1, 1), fix(2, 1)};
        d.speed_type = c.speed_type;
        const auto file = write("drive.qr", build(d).close());
        const auto r = run("export --srt -o " + (dir_.path() / "out").string() + " " + file.string());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // The second without a fix keeps its subtitle, so numbers and times run on without a hole.
        // The last one ends at the full 3 s although the last picture is at 2.9 s.
        EXPECT_EQ(read_text(out("drive.srt")),
                  "1\n00:00:00,000 --> 00:00:01,000\nno GPS fix\n\n"
                  "2\n00:00:01,000 --> 00:00:02,000\n" + std::string(c.speed) + "  48.117465 N  11.516667 E\n\n"
                  "3\n00:00:02,000 --> 00:00:03,000\n" + std::string(c.speed) + "  48.117632 N  11.516667 E\n\n");
    }
}

// The WAV is the MP4's sound: it starts at the first picture, and each block lies where the
// MP4 places it, after silence where there was no sound (the drive tests hold the two files
// against each other). A damaged block of an odd size shifts nothing after it.
TEST_F(Export, WavIsTheSoundFromTheFirstPictureWithSilenceInTheGaps)
{
    DriveSpec d;
    d.fixes = {fix(0, 1), fix(1, 1), fix(2, 1)};
    auto builder = build(d);
    const auto file = write("drive.qr", builder.close());
    ASSERT_EQ(run("export --wav -o " + (dir_.path() / "out").string() + " " + file.string()).status, 0);
    const std::string wav = read_text(out("drive.wav"));
    // Blocks read at 0.5, 1.5 and 2.5 s each end there.
    constexpr std::size_t kSamples = 2 * 44100 + 22050;
    // 110250 samples of two bytes after a 44-byte header, 220544 bytes in all. Nothing is added
    // after the last block, although pictures go on to 2.9 s.
    ASSERT_EQ(wav.size(), 44 + 2 * kSamples);
    const auto* h = reinterpret_cast<const uint8_t*>(wav.data());
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 8 leading bytes, hence 36 and not 44 on top of the sound.
    EXPECT_EQ(qrf::get_u32(h + 4), 36 + 2 * kSamples);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(qrf::get_u16(h + 20), 1);      // PCM
    EXPECT_EQ(qrf::get_u16(h + 22), 1);      // mono
    EXPECT_EQ(qrf::get_u32(h + 24), 44100U);
    EXPECT_EQ(qrf::get_u16(h + 34), 16);
    EXPECT_EQ(qrf::get_u32(h + 40), 2 * kSamples);
    const auto block = fixtures::payload_for(qrf::kTypeAudio, qrf::kAudioBlock);
    const std::string block_bytes(block.begin(), block.end());
    // A block is 4096 samples of two bytes and is placed by its end. The first ends at sample
    // 22050 and so starts at 17954, byte 44 + 35908 of the file.
    for (const std::size_t end : {std::size_t{22050}, std::size_t{44100 + 22050}, kSamples}) {
        EXPECT_EQ(wav.substr(44 + 2 * (end - 4096), qrf::kAudioBlock), block_bytes) << end;
        // The four samples just before each block must be silence, which catches a block placed
        // too early or sound smeared into the gap.
        EXPECT_EQ(wav.substr(44 + 2 * (end - 4096) - 8, 8), std::string(8, '\0')) << end;
    }

    auto odd = build(d);
    // With two bytes to a sample, an odd length carried into the output would put every later
    // sample one byte off. Number 900 lies well above the 36 that build() used for three seconds.
    odd.add(fixtures::header(qrf::kTypeAudio, 8193, kStart + 2, 600000, 900), std::vector<uint8_t>(8193, 0x7F));
    odd.add(fixtures::header(qrf::kTypeAudio, qrf::kAudioBlock, kStart + 2, 800000, 901), block);
    const auto odd_file = write("odd.qr", odd.close());
    ASSERT_EQ(run("export --wav -o " + (dir_.path() / "out").string() + " " + odd_file.string()).status, 0);
    const std::string odd_wav = read_text(out("odd.wav"));
    EXPECT_EQ(odd_wav.size() % 2, 0U);
    // The length in the data header must agree with the real size after the damaged block as well.
    EXPECT_EQ(qrf::get_u32(reinterpret_cast<const uint8_t*>(odd_wav.data()) + 40), odd_wav.size() - 44);
    // The good block after the damaged one must close the file byte for byte, which a shift by one
    // byte would break.
    EXPECT_EQ(odd_wav.substr(odd_wav.size() - qrf::kAudioBlock), block_bytes);
}

// Each case damages a copy of the same four-second recording. The exporter must keep everything
// before the damage, name the offset and the bytes lost, and return 1 even though the outputs are
// written.
TEST_F(Export, DamagedAndUnclosedRecordingsExportWhatIsReadableAndSayWhatWasCut)
{
    DriveSpec d;
    for (uint32_t s = 0; s < 4; ++s) d.fixes.push_back(fix(s, 1));
    const auto builder = build(d);
    // Records of a second: 10 pictures of 228 bytes, a GPS record of 556, a block of 8220.
    constexpr uint64_t kSecond = 10 * 228 + 556 + 8220;

    auto bad_size = builder.close();
    // The size is the first field of a record header. Zeroing it at the start of the third second
    // (2 * 11056 = 22112) leaves two whole seconds and so two points.
    qrf::put_u32(bad_size.data() + 2 * kSecond, 0);
    auto torn = builder.records();
    // Three seconds and one picture are whole: 3 * 11056 + 228 = 33396, where the cut is reported.
    // The 100 bytes after it are too few for the GPS record, so the fourth point is lost.
    torn.resize(3 * kSecond + 228 + 100);  // power lost while the GPS record was written
    auto time_jump = builder.close();
    // Byte 8 of the header holds the seconds. The record before is at 1000.9 s, so 2147483632 is a
    // jump of 2147482631.1 s. Only the first second stays, with one point.
    qrf::put_u32(time_jump.data() + kSecond + 8, 0x7FFFFFF0);  // the second second's key picture

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // The expected output after the recording's path. FILE stands for that path where a second
        // line begins with it, since it is known only once the file is written.
        std::string lines;
        size_t points;
    };
    const Case cases[] = {
        {"bad-size.qr", bad_size,
         ": cut at offset 22112: invalid frame size 0; 22112 bytes not exported\n", 2},
        {"torn.qr", torn,
         ": no file information (the recording was not closed); its clock taken as UTC\n"
         "FILE: cut at offset 33396: record of 528 bytes runs past the end; 100 bytes not exported\n", 3},
        {"unclosed.qr", builder.records(), ": no file information (the recording was not closed); its clock taken as UTC\n", 4},
        {"time-jump.qr", time_jump,
         ": cut at offset 11056: time 2147483632.000 s jumps 2147482631.100 s ahead of the record before (10.000 s at "
         "most); 33168 bytes not exported\n",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = write(c.name, c.bytes);
        const auto r = run("export --gpx --wav -o " + (dir_.path() / "out").string() + " " + file.string());
        EXPECT_EQ(r.status, 1);
        std::string expected = file.string() + c.lines;
        for (size_t at; (at = expected.find("FILE")) != std::string::npos;) expected.replace(at, 4, file.string());
        EXPECT_EQ(r.out, expected);
        const fs::path stem = out(fs::path(c.name).stem().string());
        // concat() changes the path it is called on, so each use works on a fresh copy of the
        // stem.
        EXPECT_EQ(exporttest::gpx_points(fs::path(stem).concat(".gpx"), dir_.path()).size(), c.points);
        EXPECT_TRUE(fs::exists(fs::path(stem).concat(".wav")));
        // Nothing behind the cut: at most the four seconds of sound written.
        EXPECT_LE(fs::file_size(fs::path(stem).concat(".wav")), 44U + 4 * 2 * 44100);
    }
}

// Having nothing to write for a format is no error: the status stays 0, a note goes to standard
// output and no empty file is left behind.
TEST_F(Export, AFormatARecordingHoldsNothingForIsLeftOutWithANote)
{
    DriveSpec d;
    d.fixes = {fix(0, 0), fix(1, 0)};
    d.audio = false;
    const auto file = write("quiet.qr", build(d).close());
    const auto r = run("export --gpx --kml --wav --csv -o " + (dir_.path() / "out").string() + " " + file.string());
    EXPECT_EQ(r.status, 0);
    const std::string f = file.string();
    EXPECT_EQ(r.out, f + ": no gpx: no valid GPS fix\n" + f + ": no kml: no valid GPS fix\n" + f +
                         ": no wav: no sound blocks\n");
    EXPECT_FALSE(fs::exists(out("quiet.gpx")));
    EXPECT_FALSE(fs::exists(out("quiet.wav")));
    // The CSV is still written, because GPS records carry acceleration samples with or without a
    // fix.
    EXPECT_TRUE(fs::exists(out("quiet.csv")));
}

TEST_F(Export, FoldersAreWalkedForRecordings)
{
    DriveSpec d;
    d.fixes = {fix(0, 1)};
    write("card/data/normal/00000001-NOGPS00000001-1.qr", build(d).close());
    write("card/data/event/00000002-NOGPS00000002-2.qr", build(d).close());
    // Must be passed over silently: the summary counts two recordings and no problem.
    write("card/notes.txt", {1, 2, 3});
    const auto r = run("export --gpx -o " + (dir_.path() / "out").string() + " " + (dir_.path() / "card").string());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "2 recording(s) exported, 0 with problems\n");
    EXPECT_TRUE(fs::exists(out("00000001-NOGPS00000001-1.gpx")));
    EXPECT_TRUE(fs::exists(out("00000002-NOGPS00000002-2.gpx")));
}

TEST_F(Export, RecordingsOfTheSameNameInTwoFoldersGetDistinctOutputs)
{
    DriveSpec d;
    d.fixes = {fix(0, 1)};
    const auto first = write("card1/00000001-NOGPS00000001-1.qr", build(d).close());
    // One point in the first recording and two in the second, so the point counts below show which
    // output came from which input.
    d.fixes = {fix(0, 1), fix(1, 1)};
    const auto second = write("card2/00000001-NOGPS00000001-1.qr", build(d).close());
    const auto r = run("export --gpx -o " + (dir_.path() / "out").string() + " " + (dir_.path() / "card1").string() + " " +
                       (dir_.path() / "card2").string());
    EXPECT_EQ(r.status, 0) << r.out;
    // The folder named first keeps the plain name and the later one gets the suffix. Without it
    // the second output would replace the first.
    EXPECT_EQ(r.out, second.string() + ": exported as 00000001-NOGPS00000001-1_2: a recording of the same name came before it\n");
    EXPECT_EQ(exporttest::gpx_points(out("00000001-NOGPS00000001-1.gpx"), dir_.path()).size(), 1U);
    EXPECT_EQ(exporttest::gpx_points(out("00000001-NOGPS00000001-1_2.gpx"), dir_.path()).size(), 2U);
}

TEST_F(Export, UsageErrorsAndBadInputs)
{
    const std::string missing = (dir_.path() / "missing.qr").string();
    struct Case {
        std::string args;
        int status;
    };
    // Status 2 is for a wrong command line and 1 for an input that fails. The unknown option gives
    // 2 although its file is missing too, and leaving out the format options is no usage error.
    const Case cases[] = {
        {"export", 2},
        {"export --mp5 " + missing, 2},
        {"export " + missing, 1},
        {"export --help", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.args).status, c.status) << c.args;
    EXPECT_EQ(run("export --gpx " + missing).out, missing + ": No such file or directory\n");
}

}  // namespace
