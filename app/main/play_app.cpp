// The play application ("VORNPLAY"): one run shows one recording through the playback task
// and watches the keys, the unit's tilt and the playback task's progress every 50 ms. A move
// in the play list ends the run; main then starts the next one on the new selection.
#include "main/play_app.h"

#include <cstdio>

#include "dm355_gio_util.h"
#include "gio/gsensor.h"
#include "gio/keys_leds.h"
#include "main/lcd.h"
#include "main/prompts.h"
#include "main/tasks.h"
#include "play/playlist.h"
#include "plat/board.h"
#include "plat/plat.h"
#include "vorn.h"
#include "wd/wd.h"

namespace {

// The lines that tell which way the play list moved when a run ends: the REC LED's and the GPS
// LED's first colours.
inline constexpr int kGioOlder = board::kGioRecLed;
inline constexpr int kGioNewer = board::kGioGpsLedFix;
// Tilt thresholds in the sensor's sample units.
inline constexpr int kTiltOlder = 800;
inline constexpr int kTiltNewer = -800;
inline constexpr int kTiltOtherList = -900;
inline constexpr int kPowerOffPolls = 20;
inline constexpr int kMalfunctionPolls = 40;
inline constexpr unsigned kCardSignalSleepS = 10;

bool keys_enabled() { return nStateAppFlag == 1; }

// A power-off reading held for 20 polls of 100 ms (without kicks) is a loss of power.
void power_sequence()
{
    gVornPower = 1;
    for (int poll = 0; poll < kPowerOffPolls; ++poll) {
        if (getKey() != kKeyPowerOff) {
            gVornPower = 0;
            return;
        }
        plat::usleep(100000);
    }
    printf("Power DOWN!\n");
    gVornPower = 2;
    flagPlay = 0;
}

void end_run(int older_line, int newer_line)
{
    if (older_line) dm355_gio_write(kGioOlder, 1);
    if (newer_line) dm355_gio_write(kGioNewer, 1);
    flagPlay = 0;
}

// Acts on one reading of the sensor and the keys; true when the run ends.
bool act(int key, int xg, int yg)
{
    if (key == kKeyPowerOff) {
        power_sequence();
        return flagPlay == 0;
    }
    // The tilts come before the keys 2, 6 and 1: while the unit is tilted those are not seen.
    if (key == kKeyPreview || yg > kTiltOlder) {
        if (!keys_enabled()) return false;
        NextPlyFileName();
        end_run(1, 0);
        return true;
    }
    if (yg < kTiltNewer) {
        if (!keys_enabled()) return false;
        PrevPlyFileName();
        end_run(0, 1);
        return true;
    }
    if (xg < kTiltOtherList) {
        if (!keys_enabled()) return false;
        flagEventFile = flagEventFile == 0 ? 1 : 0;
        ResetPlyFileName();
        end_run(1, 1);
        return true;
    }
    if (key == kKeyPlay) {
        if (!keys_enabled()) return false;
        ResetPlyFileName();
        nStateApp = 0;
        flagPlay = 0;
        return true;
    }
    if (key == kKeyCard) {
        // The watchdog, no longer kicked, restarts the unit whether or not the card is there.
        gVornPower = 0;
        for (;;) plat::sleep(kCardSignalSleepS);
    }
    if (key == kKeyEvent) {
        if (!keys_enabled() || gVornPower != 0) return false;
        nStateApp = 0;
        flagPlay = 0;
        g_system.bEvent = 1;
        return true;
    }
    return false;
}

// False once the playback task has been stuck outside its normal running for too long.
bool playback_healthy(int& play_task_malfunction)
{
    if (play_task_status == 1) {
        play_task_malfunction = 0;
        return true;
    }
    if (++play_task_malfunction <= kMalfunctionPolls) return true;
    printf("!!!!  play task malfunction: %d  !!!!\n", static_cast<int>(play_task_status.load()));
    flagPlay = 0;
    return false;
}

}  // namespace

void SetStateAppFlag(int nFlag)
{
    getKey();
    nStateAppFlag = nFlag;
}

void* play_task(void*)
{
    printf("Play task START\n");
    flagPlay = 1;
    flagVideo = 0;
    driver_set(board::kCmdLivePictureOff);
    ClearLCDFrame();
    if (flagLCDonoff == 0) {
        driver_set(board::kCmdDisplayOn);
        flagLCDonoff = 1;
    }
    // Set before the playback task exists: a task that ends at once must leave its 255 here
    // for the malfunction check to see.
    play_task_status = 1;
    if (create_task(PlayViewTasks[0]) != 0) return nullptr;
    getKey();
    int play_task_malfunction = 0;
    dm355_gio_write(kGioOlder, 0);
    dm355_gio_write(kGioNewer, 0);

    while (flagPlay != 0) {
        int xg = 0, yg = 0, zg = 0, te = 0;
        GetGDataSingle(&xg, &yg, &zg, &te);
        if (act(getKey(), xg, yg)) break;
        if (!playback_healthy(play_task_malfunction)) continue;
        WatchdogReset();
        plat::usleep(50000);
    }

    nStateAppFlag = 0;
    stop_task(PlayViewTasks[0], play_task_status, kStopPollsPlayView);
    printf("Play task END\n");
    flagPlay = kTaskEnded;
    return nullptr;
}

// No application state selects the preview application.
void* preview_task(void*) { return nullptr; }
