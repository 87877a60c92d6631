// The record application in sim time, with stand-ins for its three recording tasks that note
// when they are asked to stop: the key loop, the power sequence, park mode, the sound key, the
// card signal and the stop order.
#include <gtest/gtest.h>

#include <mutex>

#include "firmware_fixture.h"
#include "gio/keys_leds.h"
#include "main/config.h"
#include "main/prompts.h"
#include "main/tasks.h"
#include "plat/board.h"
#include "plat/plat.h"
#include "vorn.h"

namespace {

using fwtest::pattern;

struct StopSeen {
    std::string task;
    double t;
};

// The stand-ins notice a cleared flag within this time.
constexpr useconds_t kStandInPollUs = 25000;
// One 25 ms poll plus 1 ms of slack; used as the tolerance wherever a test checks the time of a
// stop.
constexpr double kNoticed = 0.026;

std::mutex stops_lock;
std::vector<StopSeen> stops;
std::atomic<bool> sdrec_stubborn{false};

void* stand_in(std::atomic<uint32_t>& flag, const char* name, bool stubborn)
{
    while (flag != 0) plat::usleep(kStandInPollUs);
    {
        std::lock_guard lock(stops_lock);
        stops.push_back({name, sim::Unit::get().now_s()});
    }
    while (stubborn) plat::usleep(kStandInPollUs);
    flag = kTaskEnded;
    return nullptr;
}
void* video_stand_in(void*) { return stand_in(flagVideo, "VIDEO", false); }
// The stubborn setting is read once, as the thread starts, so a test must set it before run().
void* sdrec_stand_in(void*) { return stand_in(flagSdrec, "SDREC", sdrec_stubborn); }
void* gio_stand_in(void*) { return stand_in(flagGio, "GIO", false); }

class RecordApp : public fwtest::FirmwareFixture {
protected:
    void SetUp() override
    {
        FirmwareFixture::SetUp();
        stops.clear();
        sdrec_stubborn = false;
        for (int i = 0; i < 3; ++i) saved_[i] = tasks[i].func;
        tasks[0].func = video_stand_in;
        tasks[1].func = sdrec_stand_in;
        tasks[2].func = gio_stand_in;
        SYSCFG config{};
        // Quality 4 and sound on are the starting point that the tests on capture mode, sound key
        // and saved settings count on.
        config.videoRes = 4;
        config.sndFlag = 1;
        write_unit_file(kConfigPath, config_bytes(config));
        loadconfig();
        open_devices();
        InitAudioAlram();
        start_player();
        // Taken as the last step of the setup, so the times in the tests count from just before
        // StartApp and do not include loading prompts or opening devices.
        t0_ = unit().now_s();
    }
    void TearDown() override
    {
        for (int i = 0; i < 3; ++i) tasks[i].func = saved_[i];
        FirmwareFixture::TearDown();
    }

    static std::vector<uint8_t> config_bytes(const SYSCFG& config)
    {
        std::vector<uint8_t> bytes(qrf::kSysCfgSize);
        qrf::encode(config, std::span<uint8_t, qrf::kSysCfgSize>(bytes.data(), qrf::kSysCfgSize));
        return bytes;
    }
    // Decodes the file and not g_system.config, so it shows what was really saved. The fixed-size
    // span relies on the file having its full length, as written in SetUp.
    SYSCFG saved_config() const
    {
        const auto bytes = read_unit_file(kConfigPath);
        return qrf::decode_syscfg(std::span<const uint8_t, qrf::kSysCfgSize>(bytes.data(), qrf::kSysCfgSize));
    }

    // Adding 0.5 rounds to the nearest microsecond; plain truncation could move an event one
    // microsecond early when the product falls just below a whole number.
    int64_t at_us(double t) const { return static_cast<int64_t>((t0_ + t) * 1e6 + 0.5); }
    // A key pressed at `t` seconds after the start for one read of the 50 ms key loop.
    void press(double t, uint32_t bits)
    {
        unit().at(at_us(t), [this, bits] { unit().set_keys(bits); });
        unit().at(at_us(t + 0.05), [this] { unit().set_keys(0); });
    }
    void power(double t, bool present)
    {
        unit().at(at_us(t), [this, present] { unit().set_power(present); });
    }
    void at(double t, std::function<void()> action) { unit().at(at_us(t), std::move(action)); }

    // Runs the record application to its end; its console output is kept in out_.
    void run()
    {
        // StartApp returns only when the application ends, so keys, power changes and other
        // actions must be scheduled before this call, and one of them has to end it, such as the
        // play key or a power loss.
        testing::internal::CaptureStdout();
        StartApp(0);
        out_ = testing::internal::GetCapturedStdout();
    }

    // Control-device commands sent between two times after the start.
    std::vector<int> commands(double from, double to) const
    {
        std::vector<int> codes;
        for (const auto& e : events_of("command")) {
            const double t = simtest::number(e, "t") - t0_;
            // The interval includes from and excludes to, so adjoining intervals never count a
            // command twice.
            if (t >= from && t < to) codes.push_back(static_cast<int>(simtest::number(e, "code")));
        }
        return codes;
    }
    // Uses the prompt events, not prompt_end, with times relative to the start.
    std::vector<std::pair<std::string, double>> prompts() const
    {
        std::vector<std::pair<std::string, double>> heard;
        for (const auto& e : events_of("prompt")) heard.emplace_back(e.at("file"), simtest::number(e, "t") - t0_);
        return heard;
    }
    std::vector<std::string> stop_order() const
    {
        std::vector<std::string> order;
        for (const auto& s : stops) order.push_back(s.task);
        return order;
    }
    bool printed(const std::string& line) const { return out_.find(line) != std::string::npos; }

    void* (*saved_[3])(void*){};
    double t0_ = 0;
    std::string out_;
};

// The recorder stops first, then capture, then the GPIO task.
const std::vector<std::string> kStopOrder{"SDREC", "VIDEO", "GIO"};

TEST_F(RecordApp, StartsTheLiveLcdAndCaptureModeAndEndsOnThePlayKey)
{
    press(1.0, board::kKeyPlay);
    run();
    // 84 and 12 are the pair sent when the LCD is lit, 85 and 13 the pair when it is darkened; 22
    // selects the capture mode for quality 4.
    EXPECT_EQ(commands(0, 0.5), (std::vector<int>{84, 12, 22}));
    EXPECT_EQ(nStateApp, 1);
    EXPECT_EQ(flagEventFile, 1);
    EXPECT_EQ(flagMain, kTaskEnded);
    EXPECT_EQ(stop_order(), kStopOrder);
    simtest::expect_lines_in_order(out_, {"Start App[0]", "Main task END", "All threads are ended.", "End App[0]"});
    EXPECT_EQ(unit().gpio_level(board::kGioGpsPower), 1);
}

TEST_F(RecordApp, AQualityAboveFiveSelectsNoCaptureMode)
{
    // Changed in memory after the file was loaded, so this value replaces the 4 from SetUp. The
    // LCD pair is still sent, but no third command follows.
    g_system.config.videoRes = 6;
    press(1.0, board::kKeyPlay);
    run();
    EXPECT_EQ(commands(0, 0.5), (std::vector<int>{84, 12}));
}

TEST_F(RecordApp, APowerDipOfOneAndAHalfSecondsOnlyDarkensTheLcd)
{
    power(2.0, false);
    power(3.5, true);
    press(5.0, board::kKeyPlay);
    run();
    // The first pair darkens the LCD at the loss and the second lights it again when power is
    // back. At 1.5 s the dip stays below the 2 s that end the application.
    EXPECT_EQ(commands(1.9, 4.9), (std::vector<int>{85, 13, 84, 12}));
    EXPECT_FALSE(printed("Power DOWN!"));
    EXPECT_EQ(gVornPower, 0);
    EXPECT_EQ(nStateApp, 1);
    // No task was asked to stop before the play key at 5 s, so the dip did not interrupt
    // recording.
    EXPECT_GE(stops.front().t - t0_, 5.0);
}

TEST_F(RecordApp, APowerLossOfTwoAndAHalfSecondsEndsTheApplication)
{
    power(2.0, false);
    power(4.5, true);
    run();
    simtest::expect_lines_in_order(out_, {"Power DOWN!", "Main task END", "All threads are ended."});
    EXPECT_EQ(gVornPower, 2);
    // A power loss leaves 0 here, where the play key leaves 1.
    EXPECT_EQ(nStateApp, 0);
    EXPECT_EQ(unit().gpio_level(board::kGioGpsPower), 0);
    EXPECT_EQ(stop_order(), kStopOrder);
    EXPECT_NEAR(stops.front().t - t0_, 2.0 + 20 * 0.1, 0.05 + kNoticed);
    EXPECT_EQ(commands(1.9, 10), (std::vector<int>{85, 13}));
    // The LCD state at the power-off reading is what the settings keep.
    EXPECT_EQ(saved_config().default_lcd_on, 1);
}

TEST_F(RecordApp, WithoutPowerAtTheStartTheTasksStartAfterTenSeconds)
{
    unit().set_power(false);
    run();
    size_t waits = 0;
    // Restarting the search one character further on counts each printed line once.
    for (size_t at = out_.find("Waiting for PowerUp...\n"); at != std::string::npos;
         at = out_.find("Waiting for PowerUp...\n", at + 1))
        ++waits;
    EXPECT_EQ(waits, 10u);
    EXPECT_TRUE(printed("Power DOWN!"));
    // Ten waits take 10 s; the tasks then start without power, and the usual 2 s of power loss end
    // them at about 12 s.
    EXPECT_NEAR(stops.front().t - t0_, 10.0 + 2.0, 0.1);
}

TEST_F(RecordApp, ARecorderThatNeverEndsIsCancelledBeforeCaptureIsAskedToStop)
{
    sdrec_stubborn = true;
    press(1.0, board::kKeyPlay);
    run();
    // Must hold before stops[1] is used below, and shows that capture and the GPIO task are still
    // stopped after the recorder hangs.
    ASSERT_EQ(stop_order(), kStopOrder);
    // The recorder notes its request at once but never marks itself ended, so capture is asked
    // only when the wait of about 15.2 s is over. Both times carry a polling delay, hence the
    // tolerance.
    EXPECT_NEAR(stops[1].t - stops[0].t, 15.2, kNoticed);
    // A cleared thread word shows that the cancelled recorder is no longer held as a running task.
    EXPECT_EQ(tasks[1].thread, pthread_t{});
}

TEST_F(RecordApp, ParkModePromptsRemindsAndRestoresTheLcd)
{
    press(2.0, board::kKeyPark);
    press(10.0, board::kKeySound);  // in park mode: the reminder, sound recording unchanged
    press(400.0, board::kKeyPark);
    press(402.0, board::kKeyPlay);
    run();
    EXPECT_TRUE(printed("Park Mode START\n"));
    EXPECT_TRUE(printed("Park Mode END\n"));
    EXPECT_EQ(g_system.config.sndFlag, 1);
    EXPECT_EQ(g_system.nModePark, 0);
    std::vector<std::string> names;
    std::vector<double> reminders;
    for (const auto& [file, t] : prompts()) {
        names.push_back(file);
        // Leaves out the reminder caused by the sound key at 10 s; only the periodic ones are
        // timed.
        if (file == "pm.raw" && t > 11) reminders.push_back(t);
    }
    // Park start, the reminder for the sound key, three periodic reminders, then park end. At a
    // little over 120 s apart they fall near 122, 244 and 366 s, and the next would come after the
    // end at 400 s.
    EXPECT_EQ(names, (std::vector<std::string>{"sp.raw", "pm.raw", "pm.raw", "pm.raw", "pm.raw", "sn.raw"}));
    ASSERT_EQ(reminders.size(), 3u);
    // Counted from the park key at 2 s, so the first gap also shows that the reminder at 10 s does
    // not restart the interval.
    double last = 2.0;
    for (double t : reminders) {
        EXPECT_GT(t - last, 120.0);
        EXPECT_LT(t - last, 122.1);
        last = t;
    }
    EXPECT_EQ(commands(1.9, 2.1), (std::vector<int>{85, 13}));
    EXPECT_EQ(commands(399.9, 400.1), (std::vector<int>{84, 12}));
    std::vector<double> modes;
    for (const auto& e : events_of("audio_request"))
        if (simtest::number(e, "code") == board::kAudioReqMode) modes.push_back(simtest::number(e, "value"));
    // Entering park mode requests audio mode 22, and leaving it requests 21.
    EXPECT_EQ(modes, (std::vector<double>{22, 21}));
}

TEST_F(RecordApp, ParkModeLeavesADarkLcdDark)
{
    press(1.0, board::kKeyPreview);
    press(2.0, board::kKeyPark);
    press(3.0, board::kKeyPark);
    press(4.0, board::kKeyPlay);
    run();
    // The preview key sends the only pair. Entering and leaving park mode must add nothing, since
    // the LCD was already dark and has to stay so.
    EXPECT_EQ(commands(0.9, 3.9), (std::vector<int>{85, 13}));
    EXPECT_EQ(flagLCDonoff, 0);
}

TEST_F(RecordApp, TheSoundKeyTogglesSoundRecordingAndTheSettingIsSaved)
{
    press(2.0, board::kKeySound);
    press(4.0, board::kKeySound);
    press(6.0, board::kKeySound);
    press(8.0, board::kKeyPlay);
    run();
    std::vector<std::string> names;
    for (const auto& [file, t] : prompts()) names.push_back(file);
    // Sound starts on, so three presses give off, on, off, and the saved flag ends at 0.
    EXPECT_EQ(names, (std::vector<std::string>{"soundOff.raw", "soundOn.raw", "soundOff.raw"}));
    EXPECT_EQ(g_system.config.sndFlag, 0);
    EXPECT_EQ(saved_config().sndFlag, 0);
    EXPECT_EQ(saved_config().videoRes, 4);
}

TEST_F(RecordApp, PlayAndPreviewAreIgnoredDuringAnEventRecording)
{
    press(1.0, board::kKeyEvent);
    press(2.0, board::kKeyPlay);
    press(3.0, board::kKeyPreview);
    at(4.0, [] { g_system.bEvent = 0; });
    press(5.0, board::kKeyPreview);
    press(6.0, board::kKeyPreview);
    press(7.0, board::kKeyPlay);
    run();
    EXPECT_EQ(commands(0.5, 4.9), std::vector<int>{});
    // Once the event is over, preview works again: the press at 5 s darkens the LCD and the one at
    // 6 s lights it.
    EXPECT_EQ(commands(4.9, 6.9), (std::vector<int>{85, 13, 84, 12}));
    EXPECT_GE(stops.front().t - t0_, 7.0);
    EXPECT_EQ(g_system.bEvent, 0);
}

TEST_F(RecordApp, TheCardSignalEndsTheProgramOnlyWhenTheCardIsGone)
{
    press(2.0, board::kKeyEvent);  // no effect on the card handling, just a busy application
    // The first signal comes with the card still present and must only be reported. The second, at
    // 5 s, follows the card's removal and ends the program; each is held for 50 ms so that the key
    // loop reads it once.
    at(3.0, [this] { unit().set_card_signal(true); });
    at(3.05, [this] { unit().set_card_signal(false); });
    at(5.0, [this] {
        unit().remove_card();
        unit().set_card_signal(true);
    });
    at(5.05, [this] { unit().set_card_signal(false); });
    run();
    size_t signals = 0;
    for (size_t at = out_.find("BTNSDCARD\n"); at != std::string::npos; at = out_.find("BTNSDCARD\n", at + 1))
        ++signals;
    EXPECT_EQ(signals, 2u);
    EXPECT_EQ(nStateApp, -2);
    // The mask looks at this one bit only, so other write errors do not affect the check.
    EXPECT_EQ(flagWriteError & 0x100, 0x100u);
    ASSERT_FALSE(prompts().empty());
    EXPECT_EQ(prompts().back().first, "beepbeep.raw");
    // The removal prompt is played to its end before the tasks are asked to stop.
    const auto ends = events_of("prompt_end");
    ASSERT_FALSE(ends.empty());
    EXPECT_LE(simtest::number(ends.back(), "t") - t0_, stops.front().t - t0_);
    // All run flags are cleared at once, so the tasks end together; their ended marks are not
    // waited for again: the stop takes the removal prompt, the 100 ms poll of its wait, its 1 s
    // pause and a key-loop pause.
    EXPECT_EQ(stops.size(), 3u);
    EXPECT_LT(unit().now_s() - t0_, simtest::number(ends.back(), "t") - t0_ + 0.1 + 1.0 + 0.05 + kNoticed);
    simtest::expect_lines_in_order(out_, {"BTNSDCARD", "Main task END", "All threads are ended."});
}

}  // namespace
