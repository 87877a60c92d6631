// The play application on the virtual unit, driven directly: without recordings, and over
// damaged recordings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "drive_support.h"

#include "main/play_app.h"
#include "main/tasks.h"
#include "plat/board.h"
#include "plat/plat.h"
#include "play/playlist.h"
#include "qrformat/records.h"
#include "sim_fixture.h"
#include "video/capture.h"
#include "video/encoder.h"
#include "vorn.h"

namespace {

class PlayApp : public simtest::SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        gVornDev = plat::open(board::kControlDevice, O_RDWR | O_NONBLOCK);
        gVornAudioCodecDev = plat::open(board::kAudioDevice, O_RDWR);
        ASSERT_GT(gVornDev, 0);
        ASSERT_GT(gVornAudioCodecDev, 0);
        nStateApp = 1;
        nStateAppFlag = 0;
        gVornPower = 0;
        flagEventFile = 1;
        ResetPlyFileName();
        for (const char* d : {"data/normal", "data/event"}) std::filesystem::create_directories(unit().card_dir() / d);
    }
    void TearDown() override
    {
        plat::close(gVornDev);
        plat::close(gVornAudioCodecDev);
        gVornDev = 0;
        gVornAudioCodecDev = 0;
        SimFixture::TearDown();
    }
};

TEST_F(PlayApp, BothListsEmptyEveryRunSwitchesListsAndEndsByTheMalfunctionCheck)
{
    for (const int list_after : {0, 1, 0}) {
        testing::internal::CaptureStdout();
        const double start = unit().now_s();
        run_in_thread([] { play_task(nullptr); });
        const std::string out = testing::internal::GetCapturedStdout();
        simtest::expect_lines_in_order(out, {"Play task START", "Player task START",
                                             "!!!!  play task malfunction: 255  !!!!", "Play task END"});
        EXPECT_EQ(out.find("Player task END"), std::string::npos) << "no clean-up without a file";
        EXPECT_EQ(flagEventFile, list_after);
        EXPECT_EQ(flagPlay, kTaskEnded);
        EXPECT_EQ(play_task_status, kTaskEnded);
        EXPECT_EQ(PlayViewTasks[0].thread, pthread_t{});
        EXPECT_EQ(nStateApp, 1) << "the play state stays";
        // 41 polls of 50 ms.
        EXPECT_NEAR(unit().now_s() - start, 41 * 0.05, 0.1);
    }
}

// Recordings that cannot be played, newest first, each passed over to the next older one,
// down to one that lost records in its middle: it plays up to the damage, then again.
class DamagedRecordings : public PlayApp {
protected:
    // One closed event recording, made by a short drive.
    static void SetUpTestSuite()
    {
        const auto run = simtest::run_sim(R"(
duration = 40
[config]
videoRes = 0
sndFlag = 1
PostEventTime = 0
[[at]]
t = 8
key = "event"
)");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto events = drive::load_dir(run.root / "card/data/event");
        ASSERT_EQ(events.size(), 1U);
        good_ = std::make_unique<drive::Recording>(events[0]);
    }
    static void TearDownTestSuite() { good_.reset(); }

    void SetUp() override
    {
        PlayApp::SetUp();
        ASSERT_NE(good_, nullptr);
        DEFWIDTH = 640;
        DEFHEIGHT = 480;
        nBitRate = 2000000;
        ASSERT_EQ(videoInit(), 0);
        ASSERT_EQ(VCodecInit(), 0);
    }
    void TearDown() override
    {
        videoRelease();
        PlayApp::TearDown();
    }

    void write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(unit().card_dir() / "data/event" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The good recording's records as they lie in its file, without the file information.
    static std::vector<uint8_t> records_of_good()
    {
        std::vector<uint8_t> records;
        for (const auto& r : good_->records) {
            uint8_t header[qrf::kFrameInfoSize];
            qrf::encode(r.info, std::span<uint8_t, qrf::kFrameInfoSize>(header, qrf::kFrameInfoSize));
            records.insert(records.end(), header, header + qrf::kFrameInfoSize);
            records.insert(records.end(), r.payload.begin(), r.payload.end());
        }
        return records;
    }
    static std::vector<uint8_t> info_of_good()
    {
        uint8_t info_bytes[qrf::kFileInfoSize];
        qrf::encode(good_->info, std::span<uint8_t, qrf::kFileInfoSize>(info_bytes, qrf::kFileInfoSize));
        return {info_bytes, info_bytes + qrf::kFileInfoSize};
    }

    // Runs the play application until the play key, pressed `key_after_s` sim seconds from now,
    // returns to recording; the standard output it printed.
    std::string play_until_key(double key_after_s)
    {
        const int64_t key_at = unit().now_us() + static_cast<int64_t>(key_after_s * 1e6);
        unit().at(key_at, [this] { unit().set_keys(board::kKeyPlay); });
        unit().at(key_at + 200'000, [this] { unit().set_keys(0); });
        testing::internal::CaptureStdout();
        run_in_thread([] {
            while (nStateApp == 1) play_task(nullptr);
        });
        return testing::internal::GetCapturedStdout();
    }

    // The capture times of the pictures shown, cut into passes where the time goes back.
    std::vector<std::vector<double>> shown_passes()
    {
        std::vector<std::vector<double>> passes;
        for (const auto& e : simtest::events_of(events(), "display")) {
            if (!e.contains("shown")) continue;
            const double shown = simtest::number(e, "shown");
            if (passes.empty() || shown < passes.back().back()) passes.emplace_back();
            passes.back().push_back(shown);
        }
        return passes;
    }

    static inline std::unique_ptr<drive::Recording> good_;
};

TEST_F(DamagedRecordings, AreStepsToOlderFilesOrPlayUpToTheDamage)
{
    const drive::Recording& good = *good_;
    const std::vector<uint8_t> records = records_of_good();
    const std::vector<uint8_t> info = info_of_good();
    auto closed = [&](std::vector<uint8_t> bytes) {
        bytes.insert(bytes.end(), info.begin(), info.end());
        return bytes;
    };

    // Cut 100 bytes into a picture about half-way: its payload cannot be read whole.
    size_t damaged = good.records.size() / 2;
    while (good.records[damaged].info.type > qrf::kTypePFrame) ++damaged;
    const auto cut = static_cast<std::ptrdiff_t>(good.records[damaged].offset + qrf::kFrameInfoSize + 100);
    write("00000003-NOGPS00000003-2.qr", closed({records.begin(), records.begin() + cut}));
    write("00000004-NOGPS00000004-2.qr", std::vector<uint8_t>(50, 0x11));
    auto wrong_magic = closed(records);
    wrong_magic[wrong_magic.size() - qrf::kFileInfoSize] = 't';
    write("00000005-NOGPS00000005-2.qr", wrong_magic);
    write("00000006-NOGPS00000006-2.qr", records);

    // The play key, once the damaged file has played through twice.
    const std::string out = play_until_key(40);

    const std::string bad = "!!!!  Not a valid file.  !!!!";
    const std::string malfunction = "!!!!  play task malfunction: 255  !!!!";
    auto filename = [](const char* name) { return std::string("filename: [/mnt/mmc/data/event/") + name + "]"; };
    simtest::expect_lines_in_order(
        out, {filename("00000006-NOGPS00000006-2.qr"), bad, "Player task END", malfunction,
              filename("00000005-NOGPS00000005-2.qr"), bad, "Player task END", malfunction,
              filename("00000004-NOGPS00000004-2.qr"), "!!!!  File size is too small.  !!!!", "Player task END",
              malfunction, filename("00000003-NOGPS00000003-2.qr"), "!!!!  frame size information mismatch.  !!!!",
              "Replay.", "!!!!  frame size information mismatch.  !!!!", "Replay.", "Player task END",
              "Play task END"});
    EXPECT_EQ(nStateApp, 0) << "the play key returned to recording";

    // Each pass shows the pictures up to the damage: the first twice (at once and when the
    // second arrives), the last before the damage never.
    size_t pictures = 0;
    bool after_key = false;
    for (size_t i = 0; i < damaged; ++i) {
        const auto type = good.records[i].info.type;
        after_key = after_key || type == qrf::kTypeIFrame;
        if (after_key && type <= qrf::kTypePFrame) ++pictures;
    }
    const auto passes = shown_passes();
    ASSERT_GE(passes.size(), 2U);
    EXPECT_EQ(passes[0].size(), pictures);
    EXPECT_EQ(passes[1].front(), passes[0].front());
}

// A unit whose encoder was never set up (a new card once did that) has no encoder output
// buffer for the decoder's input: playback then uses one of its own and plays every picture.
TEST_F(DamagedRecordings, GoodRecordingPlaysWithoutTheEncodersBuffer)
{
    std::vector<uint8_t> file = records_of_good();
    const std::vector<uint8_t> info = info_of_good();
    file.insert(file.end(), info.begin(), info.end());
    write("00000003-NOGPS00000003-2.qr", file);
    uint8_t* const encoder_buffer = std::exchange(outBuf, nullptr);
    const std::string out = play_until_key(25);
    outBuf = encoder_buffer;

    EXPECT_EQ(out.find("decode error."), std::string::npos);
    size_t pictures = 0;
    bool after_key = false;
    for (const auto& r : good_->records) {
        after_key = after_key || r.info.type == qrf::kTypeIFrame;
        if (after_key && r.info.type <= qrf::kTypePFrame) ++pictures;
    }
    const auto passes = shown_passes();
    ASSERT_GE(passes.size(), 1U);
    EXPECT_EQ(passes[0].size(), pictures);
}

}  // namespace
