// The prompt player: one prompt at a time, requests dropped while busy, a prompt cut off by
// StopPlayAudio, the output level of each slot, and its end at shutdown.
#include <gtest/gtest.h>

#include "firmware_fixture.h"
#include "main/prompts.h"
#include "main/tasks.h"
#include "plat/plat.h"
#include "vorn.h"

namespace {

using fwtest::pattern;

constexpr const char* kSoundOn = "/usr/soundOn.raw";    // slot 2
constexpr const char* kSoundOff = "/usr/soundOff.raw";  // slot 3
constexpr const char* kOpening = "/mnt/mmc/open.raw";   // slot 0
// Two seconds of sound: longer than the device's output queue, so its writes block.
constexpr size_t kLongPrompt = 176400;

class Prompts : public fwtest::FirmwareFixture {
protected:
    // Places the prompt files, then opens the devices and loads and starts as start-up does.
    void boot_prompts(const std::vector<std::pair<const char*, std::vector<uint8_t>>>& files)
    {
        // The files have to exist before InitAudioAlram, which loads them into the sample slots;
        // one written later would not be in its slot when the player starts.
        for (const auto& [path, bytes] : files) write_unit_file(path, bytes);
        open_devices();
        InitAudioAlram();
        start_player();
    }

    // Built from prompt_end events, so a prompt still playing is not listed. The byte count is
    // what was played, which for a prompt cut short is less than its file size.
    std::vector<std::pair<std::string, double>> prompts_heard() const
    {
        std::vector<std::pair<std::string, double>> heard;
        for (const auto& e : events_of("prompt_end"))
            heard.emplace_back(e.at("file"), simtest::number(e, "bytes"));
        return heard;
    }
};

TEST_F(Prompts, ATenBytePromptPlaysExactlyItsTenBytes)
{
    boot_prompts({{kSoundOn, pattern(10, 1)}});
    EXPECT_EQ(aSampleDataLen[2], 10u);
    // Taken as a difference, so only bytes that reach the output after this point count. Ten bytes
    // must not be padded to a larger chunk.
    const uint64_t before = audio_out_bytes();
    EXPECT_EQ(StartPlayAudio(2), 1);
    wait_prompts_idle();
    EXPECT_EQ(audio_out_bytes() - before, 10u);
}

TEST_F(Prompts, ARequestWhileAPromptPlaysIsDroppedAndNeverPlayed)
{
    boot_prompts({{kSoundOn, pattern(kLongPrompt, 2)}, {kSoundOff, pattern(kLongPrompt, 3)}});
    EXPECT_EQ(StartPlayAudio(2), 1);
    // Gives the player time to take up the first prompt, so the second request meets a busy
    // player.
    plat::usleep(10000);
    EXPECT_EQ(StartPlayAudio(3), 0);
    wait_prompts_idle();
    // Longer than the two seconds the refused prompt would last, so it would show up in the log if
    // it had been queued instead of dropped.
    plat::sleep(3);
    const std::vector<std::pair<std::string, double>> expected{{"soundOn.raw", kLongPrompt}};
    EXPECT_EQ(prompts_heard(), expected);
}

TEST_F(Prompts, StopCutsThePromptOffAndTheNextOnePlays)
{
    boot_prompts({{kSoundOn, pattern(kLongPrompt, 4)}, {kOpening, pattern(20000, 5)}});
    ASSERT_EQ(StartPlayAudio(2), 1);
    // Lets the two-second prompt get under way, so that the stop falls in the middle of it.
    plat::usleep(100000);
    StopPlayAudio();
    EXPECT_EQ(get_audio_state(), 0);
    EXPECT_EQ(StartPlayAudio(0), 1);
    wait_prompts_idle();
    // At 88200 bytes a second the 20000 bytes last about 0.23 s, so this pause leaves ample time
    // for the end to be logged.
    plat::sleep(1);
    const auto heard = prompts_heard();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].first, "soundOn.raw");
    EXPECT_LT(heard[0].second, kLongPrompt);
    EXPECT_EQ(heard[1], (std::pair<std::string, double>{"open.raw", 20000}));
}

TEST_F(Prompts, StopWhileIdleLeavesTheNextRequestAlone)
{
    boot_prompts({{kSoundOn, pattern(3000, 6)}});
    // With nothing playing, the stop must not stay pending and cut the next prompt; all 3000 bytes
    // being heard shows that it does not.
    StopPlayAudio();
    EXPECT_EQ(StartPlayAudio(2), 1);
    wait_prompts_idle();
    plat::sleep(1);
    const std::vector<std::pair<std::string, double>> expected{{"soundOn.raw", 3000}};
    EXPECT_EQ(prompts_heard(), expected);
}

TEST_F(Prompts, TheEventPromptFollowsTheConfiguredVolumeAndTheOthersUse112)
{
    boot_prompts({});
    struct LevelCase {
        int slot;
        int16_t volume;
        long level;
    };
    // Slot 1 follows the volume as 96 + 2 * volume: 4 gives 104, 2 gives 100 and 0 gives 96. Slots
    // 3 and 11 stay at 112 whatever the volume.
    const LevelCase cases[] = {{1, 4, 104}, {1, 2, 100}, {1, 0, 96}, {3, 4, 112}, {11, 9, 112}};
    for (const auto& c : cases) {
        g_system.config.sndVolume = c.volume;
        ASSERT_EQ(StartPlayAudio(c.slot), 1);
        wait_prompts_idle();
        const auto levels = events_of("audio_request");
        // Asserted before back() is called, which needs a non-empty vector.
        ASSERT_FALSE(levels.empty());
        EXPECT_EQ(levels.back().at("code"), "35");
        EXPECT_EQ(simtest::number(levels.back(), "value"), c.level)
            << "slot " << c.slot << ", volume " << c.volume;
    }
}

TEST_F(Prompts, MissingEmptyAndOversizedFiles)
{
    write_unit_file("/mnt/mmc/sp.raw", {});
    write_unit_file("/mnt/mmc/sn.raw", pattern(kPromptMaxBytes + 5000, 7));
    // Makes sure the file is absent; remove() merely returns false if there was none.
    std::filesystem::remove(host_path("/mnt/mmc/pm.raw"));
    open_devices();
    testing::internal::CaptureStdout();
    InitAudioAlram();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("!!!!  Cannot open audio file #6  !!!!\n"), std::string::npos);
    EXPECT_EQ(aSampleData[6], nullptr);
    // Slot 4 has an empty file and gets length 0; slot 5 has one 5000 bytes too long and is cut to
    // kPromptMaxBytes.
    EXPECT_EQ(aSampleDataLen[4], 0u);
    EXPECT_EQ(aSampleDataLen[5], kPromptMaxBytes);
    EXPECT_EQ(aSampleData[8], nullptr);  // a slot without a file

    // A request for the missing prompt marks the player busy and idle again, silently.
    start_player();
    const uint64_t before = audio_out_bytes();
    EXPECT_EQ(StartPlayAudio(6), 1);
    wait_prompts_idle();
    EXPECT_EQ(audio_out_bytes(), before);
}

TEST_F(Prompts, WaitedPromptReturnsASecondAfterItHasBeenWritten)
{
    boot_prompts({{"/usr/sdlock.raw", pattern(kLongPrompt, 8)}});
    const double start = unit().now_s();
    EXPECT_EQ(StartPlayAudioWait(7), 1);
    const double waited = unit().now_s() - start;
    ASSERT_EQ(prompts_heard().size(), 1u);
    // Written once the device's queue has taken the last chunk, then the fixed 1 s pause.
    const double written = simtest::number(events_of("prompt_end").front(), "t") - start;
    EXPECT_GE(waited, written + 1.0);
    // The 0.1 s allows for the interval at which the wait polls the player, and 1e-6 for
    // floating-point rounding.
    EXPECT_LE(waited, written + 1.0 + 0.1 + 1e-6);
}

TEST_F(Prompts, ThePlayerToldToStopWhileIdleEndsWithinMilliseconds)
{
    boot_prompts({});
    // Lets the new thread settle into its idle wait, so the time measured is that of leaving it
    // and not of starting up.
    plat::usleep(50000);
    const double start = unit().now_s();
    player_run_ = 0;
    while (player_run_ != kTaskEnded) plat::usleep(1000);
    // The 5 ms include up to one 1 ms poll of the loop above.
    EXPECT_LE(unit().now_s() - start, 0.005);
    // Stopping a player that has already marked itself ended must still succeed with 0.
    EXPECT_EQ(stop_task(PlayAudioTasks[0], player_run_, kStopPollsPlayAudio), 0);
}

}  // namespace
