// A minute's drive on the virtual unit at 1280 x 960 with sound, exported end to end and read
// back by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "drive_support.h"
#include "qrformat/file_builder.h"
#include "qrformat/file_info.h"
#include "recording_fixtures.h"
#include "export_support.h"
#include "sim_fixture.h"

namespace {

namespace fs = std::filesystem;
using exporttest::probe;
using exporttest::qrtool;

class ExportDrive : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        run_ = std::make_unique<simtest::SimRun>(simtest::run_sim(R"(
duration = 60
[config]
videoRes = 1
sndFlag = 1
)"));
    }
    static void TearDownTestSuite() { run_.reset(); }

    void SetUp() override
    {
        ASSERT_EQ(run_->exit_code, 0) << run_->err;
        const auto files = drive::load_dir(run_->root / "card/data/normal");
        ASSERT_EQ(files.size(), 1U);
        rec_ = files[0];
        ASSERT_TRUE(rec_.closed);
    }

    double first_picture() const
    {
        for (const auto& s : rec_.records)
            if (s.info.type == qrf::kTypeIFrame) return s.info.time_sec + s.info.time_msec / 1e6;
        return 0;
    }
    double last_of(uint16_t type) const
    {
        double t = 0;
        for (const auto& s : rec_.records)
            if (s.info.type == type) t = s.info.time_sec + s.info.time_msec / 1e6;
        return t;
    }

    static std::unique_ptr<simtest::SimRun> run_;
    drive::Recording rec_;
    simtest::TempDir out_{simtest::make_temp_dir("export-drive")};
};

std::unique_ptr<simtest::SimRun> ExportDrive::run_;

TEST_F(ExportDrive, Mp4HasEveryPictureAtItsTimeAndTheSoundOfTheRecording)
{
    const auto r = qrtool("export -o " + out_.path().string() + " " + rec_.path.string(), out_.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const fs::path mp4 = out_.path() / (rec_.path.stem().string() + ".mp4");

    const auto video = probe(mp4, "v:0");
    EXPECT_EQ(video.codec, "mpeg4");
    EXPECT_EQ(video.width, 1280);
    EXPECT_EQ(video.height, 960);
    EXPECT_EQ(video.frames, static_cast<long long>(rec_.pictures()));
    const double interval = (last_of(qrf::kTypePFrame) - first_picture()) / static_cast<double>(rec_.pictures() - 1);
    const double recorded = last_of(qrf::kTypePFrame) - first_picture() + interval;
    EXPECT_NEAR(video.duration, recorded, interval);

    // Sound runs from the first picture (blocks buffered before it are cut) to the end of the
    // last block, which was complete when the capture task read it.
    const auto audio = probe(mp4, "a:0");
    EXPECT_EQ(audio.codec, "aac");
    EXPECT_NEAR(audio.duration, last_of(qrf::kTypeAudio) - first_picture(), 4096.0 / 44100);

    const auto decode = drive::run("ffmpeg -nostdin -v error -i " + mp4.string() + " -f null - 2>&1");
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.out, "") << "the decoder reported errors";

    // The index is at the front.
    const std::string head = exporttest::read_text(mp4).substr(0, 64 * 1024);
    EXPECT_LT(head.find("moov"), head.find("mdat"));

    // The WAV is the MP4's sound, from the first picture on: as long, to an AAC frame.
    const auto wav_bytes = fs::file_size(out_.path() / (rec_.path.stem().string() + ".wav"));
    EXPECT_NEAR(static_cast<double>(wav_bytes - 44) / 2 / 44100, audio.duration, 1024.0 / 44100);
    EXPECT_LT(wav_bytes - 44, rec_.count(qrf::kTypeAudio) * qrf::kAudioBlock) << "blocks before the first picture are left out";
}

TEST_F(ExportDrive, ARecordingCutShortStillGivesAVideoThatDecodes)
{
    // The first half of the file, ending inside a record, as after a power loss.
    const auto& middle = rec_.records[rec_.records.size() / 2];
    const uint64_t cut_at = middle.offset + 100;
    const fs::path torn = out_.path() / "torn.qr";
    fs::copy_file(rec_.path, torn);
    fs::resize_file(torn, cut_at);
    size_t pictures_before = 0;
    for (const auto& s : rec_.records)
        if (s.offset < middle.offset && s.info.type <= qrf::kTypePFrame) ++pictures_before;

    const auto r = qrtool("export --mp4 -o " + out_.path().string() + " " + torn.string(), out_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, torn.string() + ": no file information (the recording was not closed); its clock taken as UTC\n" +
                         torn.string() + ": cut at offset " + std::to_string(middle.offset) + ": record of " +
                         std::to_string(middle.info.size) + " bytes runs past the end; 100 bytes not exported\n");
    const auto video = probe(out_.path() / "torn.mp4", "v:0");
    EXPECT_EQ(video.frames, static_cast<long long>(pictures_before));
    const auto decode = drive::run("ffmpeg -nostdin -v error -i " + (out_.path() / "torn.mp4").string() + " -f null - 2>&1");
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.out, "");
}

TEST_F(ExportDrive, SkippedPicturesKeepTheirGapAndPaddingAfterAPictureIsHarmless)
{
    // The drive's pictures without its sound, less the 31st group of pictures (a second the
    // recorder lost), each with three more bytes behind it than the encoder wrote.
    qrf::FileBuilder b(rec_.info);
    std::vector<double> kept;
    int key_pictures = 0;
    size_t gap_at = 0;
    for (const auto& s : rec_.records) {
        if (s.info.type > qrf::kTypePFrame) continue;
        if (s.info.type == qrf::kTypeIFrame && ++key_pictures == 31) gap_at = kept.size();
        if (key_pictures == 31) continue;
        auto payload = s.payload;
        payload.insert(payload.end(), {0xA5, 0xFF, 0x01});
        FRAMEINFO h = s.info;
        h.size = static_cast<uint32_t>(payload.size());
        b.add(h, payload);
        kept.push_back(s.info.time_sec + s.info.time_msec / 1e6);
    }
    ASSERT_GT(kept.size(), 1000U);
    const fs::path file = out_.path() / "gap.qr";
    fixtures::write_file(file, b.close());

    const auto r = qrtool("export --mp4 -o " + out_.path().string() + " " + file.string(), out_.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const fs::path mp4 = out_.path() / "gap.mp4";
    // Bytes behind the last macroblock may draw a "slice end not reached" remark from
    // libavcodec, but every picture decodes.
    EXPECT_EQ(drive::run("ffmpeg -nostdin -v error -i " + mp4.string() + " -f null - 2>/dev/null").status, 0);
    EXPECT_EQ(probe(mp4, "v:0").frames, static_cast<long long>(kept.size()));
    const auto times = drive::run("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 " +
                                  mp4.string());
    std::vector<double> pts;
    std::istringstream in(times.out);
    for (std::string line; std::getline(in, line);) pts.push_back(std::stod(line));
    ASSERT_EQ(pts.size(), kept.size());
    for (size_t i = 0; i < pts.size(); ++i) ASSERT_NEAR(pts[i], kept[i] - kept[0], 0.0011) << "picture " << i;
    ASSERT_GT(gap_at, 0U);
    EXPECT_GT(pts[gap_at] - pts[gap_at - 1], 1.0);
}

TEST_F(ExportDrive, APauseInTheSoundBecomesSilenceOfItsLength)
{
    // Ten seconds without sound blocks, as while sound recording is switched off.
    const double from = first_picture() + 20;
    qrf::FileBuilder b(rec_.info);
    for (const auto& s : rec_.records) {
        const double t = s.info.time_sec + s.info.time_msec / 1e6;
        if (s.info.type != qrf::kTypeAudio || t < from || t >= from + 10) b.add(s.info, s.payload);
    }
    const fs::path file = out_.path() / "pause.qr";
    fixtures::write_file(file, b.close());
    const auto r = qrtool("export --mp4 -o " + out_.path().string() + " " + file.string(), out_.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto audio = probe(out_.path() / "pause.mp4", "a:0");
    EXPECT_NEAR(audio.duration, last_of(qrf::kTypeAudio) - first_picture(), 4096.0 / 44100);
}

}  // namespace

namespace {

// A drive with a GPS fix from the 10th second, the unit's clock nine hours ahead of UTC, read
// back as the programs people use read it: every valid fix a GPX point with its UTC time, in
// order, without an elevation before the altitude is known; the MP4's creation time the first
// picture's time in UTC once the clock was set from GPS, so that the video lines up with the
// track; the WAV as long as the MP4's sound; no GPS time in the CSV without a fix.
TEST(ExportGpsDrive, ExportsLineUpWithEachOtherInUtc)
{
    const auto run = simtest::run_sim(R"(
duration = 40
[config]
videoRes = 0
sndFlag = 1
timezone = 21
[gps]
fix_at = 10
start = "2009-03-05T14:07:09Z"
)");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    simtest::TempDir out(simtest::make_temp_dir("export-gps"));
    const fs::path card = run.root / "card/data/normal";
    const auto r = qrtool("export -o " + out.path().string() + " " + card.string(), out.path());
    size_t with_fixes = 0;
    for (const auto& rec : drive::load_dir(card)) {
        SCOPED_TRACE(rec.path.string());
        const fs::path stem = out.path() / rec.path.stem();
        size_t valid = 0;
        for (const auto& s : rec.records)
            if (s.info.type == qrf::kTypeGps && s.payload[qrf::kGDataSize + 34] == 1) ++valid;

        const auto tags = exporttest::media_tags(fs::path(stem).concat(".mp4"));
        ASSERT_EQ(tags.streams.size(), 2U);
        const auto first = std::find_if(rec.records.begin(), rec.records.end(),
                                        [](const auto& s) { return s.info.type == qrf::kTypeIFrame; });
        ASSERT_NE(first, rec.records.end());
        if (first->info.time_sec < 978307200) {
            EXPECT_EQ(tags.file.count("creation_time"), 0U) << "a clock never set tells no date";
        } else {
            char expected[40];
            const std::time_t utc = static_cast<std::time_t>(first->info.time_sec) - 9 * 3600;
            std::tm tm{};
            gmtime_r(&utc, &tm);
            std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%S", &tm);
            // The MP4 holds whole seconds.
            const std::string created = expected;
            EXPECT_EQ(tags.file.at("creation_time").substr(0, 19), created);
            for (const auto& st : tags.streams) EXPECT_EQ(st.at("creation_time").substr(0, 19), created);
        }

        const auto sound = probe(fs::path(stem).concat(".mp4"), "a:0");
        const auto wav_bytes = fs::file_size(fs::path(stem).concat(".wav"));
        EXPECT_NEAR(static_cast<double>(wav_bytes - 44) / 2 / 44100, sound.duration, 1024.0 / 44100);

        const std::string csv = exporttest::read_text(fs::path(stem).concat(".csv"));
        EXPECT_EQ(csv.substr(0, csv.find('\n')), "video_time_s,gps_time_utc,x_mg,y_mg,z_mg,ring_index");
        if (valid == 0) {
            EXPECT_EQ(csv.find(",2009-"), std::string::npos) << "a GPS time without a fix";
            EXPECT_FALSE(fs::exists(fs::path(stem).concat(".gpx")));
            continue;
        }
        ++with_fixes;
        const auto points = exporttest::gpx_points(fs::path(stem).concat(".gpx"), out.path());
        ASSERT_EQ(points.size(), valid);
        std::string previous;
        for (std::size_t i = 0; i < points.size(); ++i) {
            std::istringstream fields(points[i]);
            std::string lat, lon, ele, time;
            fields >> lat >> lon >> ele >> time;
            EXPECT_GE(time, "2009-03-05T14:07:19Z") << points[i];
            EXPECT_LE(time, "2009-03-05T14:08:00Z") << points[i];
            EXPECT_GT(time, previous);
            EXPECT_NE(ele, "0.0") << points[i] << ": an altitude not yet known";
            previous = time;
        }
    }
    EXPECT_GE(with_fixes, 1U) << r.out << r.err;
}

}  // namespace
