// The record application ("VORNREC"): starts the recording tasks, answers the keys from a
// 50 ms loop, confirms a loss of power, and stops the tasks in the order that lets the
// recorder close its file while the capture task still idles.
#include "main/record_app.h"

#include <atomic>
#include <cstdio>

#include "dm355_gio_util.h"
#include "gio/keys_leds.h"
#include "main/config.h"
#include "main/lcd.h"
#include "main/main.h"
#include "main/prompts.h"
#include "main/tasks.h"
#include "play/playlist.h"
#include "plat/board.h"
#include "plat/plat.h"
#include "video/encoder.h"
#include "vorn.h"
#include "wd/wd.h"

namespace {

inline constexpr uint32_t kParkReminderSeconds = 120;
inline constexpr int kPowerUpWaits = 10;
inline constexpr int kPowerOffPolls = 20;

inline constexpr int kPromptSoundOn = 2;
inline constexpr int kPromptSoundOff = 3;
inline constexpr int kPromptParkStart = 4;
inline constexpr int kPromptParkEnd = 5;
inline constexpr int kPromptParkReminder = 6;
inline constexpr int kPromptCardRemoved = 11;

// Clock second of park start or of the last park reminder.
uint32_t curTime = 0;

void pause()
{
    plat::usleep(50000);
    WatchdogReset();
}

void select_capture_mode()
{
    const unsigned res = g_system.config.videoRes;
    if (res > 5) return;
    driver_set(res % 2 == 0 ? board::kCmdSizeVga : board::kCmdSizeQuadVga);
}

// The LCD comes back after a power-off reading or park mode only if it was on before.
void restore_lcd()
{
    if (g_system.config.default_lcd_on != 0 && flagLCDonoff == 0) LCDOn();
}

// A power-off reading held for 20 polls of 100 ms is a real loss of power; a shorter one
// only darkens the LCD meanwhile.
void power_sequence()
{
    gVornPower = 1;
    g_system.config.default_lcd_on = static_cast<uint16_t>(flagLCDonoff.load());
    LCDOff(false);
    for (int poll = 0; poll < kPowerOffPolls; ++poll) {
        if (getKey() != kKeyPowerOff) {
            gVornPower = 0;
            restore_lcd();
            return;
        }
        plat::usleep(100000);
        WatchdogReset();
    }
    dm355_gio_write(board::kGioGpsPower, 0);
    std::printf("Power DOWN!\n");
    gVornPower = 2;
    flagMain = 0;
}

void park_key()
{
    if (g_system.nModePark != 0) {
        std::printf("Park Mode END\n");
        plat::ioctl(gVornAudioCodecDev, board::kAudioReqMode, board::kAudioModeParkEnd);
        restore_lcd();
        g_system.nModePark = 0;
        StartPlayAudio(kPromptParkEnd);
    } else {
        std::printf("Park Mode START\n");
        g_system.nModePark = 1;
        plat::ioctl(gVornAudioCodecDev, board::kAudioReqMode, board::kAudioModeParkStart);
        g_system.config.default_lcd_on = static_cast<uint16_t>(flagLCDonoff.load());
        if (flagLCDonoff != 0) LCDOff(true);
        curTime = system_get_time();
        StartPlayAudio(kPromptParkStart);
    }
}

// The capture task polls the setting while the sound key changes it.
std::atomic_ref<uint16_t> sound_recording() { return std::atomic_ref<uint16_t>(g_system.config.sndFlag); }

void sound_key()
{
    std::printf("BTNSND\n");
    if (g_system.nModePark != 0) {
        StartPlayAudio(kPromptParkReminder);
    } else if (g_system.config.sndFlag != 0) {
        StartPlayAudio(kPromptSoundOff);
        sound_recording().store(0);
    } else {
        StartPlayAudio(kPromptSoundOn);
        sound_recording().store(1);
    }
}

void card_signal()
{
    std::printf("BTNSDCARD\n");
    if (dm355_gio_read(board::kGioCardDetect) != 1) return;
    flagWriteError |= 0x100;
    StartPlayAudioWait(kPromptCardRemoved);
    system_close(0);
    nStateApp = -2;
}

// Whether state-changing keys are honoured now: not during an event recording, and only
// once the application has started.
bool keys_enabled()
{
    return g_system.bEvent == 0 && nStateAppFlag == 1;
}

void start()
{
    if (dm355_gio_read(board::kGioGpsPower) == 0) dm355_gio_write(board::kGioGpsPower, 1);
    // The LCD shows the live picture at every start, whatever it showed before.
    driver_set(board::kCmdLivePictureOn);
    if (flagLCDonoff == 0) {
        driver_set(board::kCmdDisplayOn);
        flagLCDonoff = 1;
    }
    select_capture_mode();
    VCodecRestoreSize();
    flagMain = 1;
    flagGio = 1;
    flagSdrec = 1;
    flagVideo = 1;
    gVornPower = 0;
    g_system.nModePark = 0;
    WatchdogReset();
    for (int wait = 0; wait < kPowerUpWaits && getKey() == kKeyPowerOff; ++wait) {
        plat::sleep(1);
        std::printf("Waiting for PowerUp...\n");
        WatchdogReset();
    }
    StartTask();
    WatchdogReset();
    getKey();
    nStateAppFlag = 1;
}

void key_loop()
{
    while (flagMain != 0) {
        if (g_system.nModePark != 0 && system_get_time() > curTime + kParkReminderSeconds) {
            curTime = system_get_time();
            StartPlayAudio(kPromptParkReminder);
        }
        switch (getKey()) {
        case kKeyEvent:
            if (gVornPower == 0) g_system.bEvent = 1;
            break;
        case kKeyPlay:
            if (!keys_enabled()) break;
            nStateApp = 1;
            flagMain = 0;
            flagEventFile = 1;
            ResetPlyFileName();
            continue;
        case kKeyPreview:
            if (!keys_enabled()) break;
            if (flagLCDonoff != 0) LCDOff(true);
            else LCDOn();
            continue;
        case kKeyPowerOff:
            power_sequence();
            continue;
        case kKeySound:
            sound_key();
            break;
        case kKeyCard:
            card_signal();
            break;
        case kKeyPark:
            park_key();
            break;
        default:
            break;
        }
        pause();
    }
}

void end()
{
    nStateAppFlag = 0;
    std::printf("Main task END\n");
    request_stop(flagSdrec);
    stop_task(tasks[1], flagSdrec, kStopPollsSdrec);
    request_stop(flagVideo);
    stop_task(tasks[0], flagVideo, kStopPollsVideo);
    request_stop(flagGio);
    stop_task(tasks[2], flagGio, kStopPollsGio);
    std::printf("All threads are ended.\n");
    g_system.bEvent = 0;
    SaveConfig();
    plat::sync();
}

}  // namespace

void* main_task(void*)
{
    start();
    key_loop();
    end();
    flagMain = kTaskEnded;
    return nullptr;
}
