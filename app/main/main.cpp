// The firmware's entry: start-up in a fixed order, the application loop over the record and
// play states, and the orderly shutdown after the card has been removed. The watchdog is
// never disarmed, so returning from here restarts the unit.
#include "main/main.h"

#include <csignal>
#include <cstdio>

#include "gio/gps.h"
#include "gio/keys_leds.h"
#include "main/card_check.h"
#include "main/config.h"
#include "main/lcd.h"
#include "main/prompts.h"
#include "main/tasks.h"
#include "plat/board.h"
#include "plat/plat.h"
#include "video/audio_capture.h"
#include "video/capture.h"
#include "video/encoder.h"
#include "vorn.h"
#include "wd/wd.h"

namespace {

inline constexpr int kModelId = 4;
inline constexpr int kHwVersion = 2;
inline constexpr uint32_t kSwVersion = 0x0101014B;  // 1.1.1K
inline constexpr int kDiskCheckScreen = 1;
inline constexpr int kPromptOpening = 0;
inline constexpr int kPromptWriteProtected = 7;
inline constexpr unsigned kWriteProtectPauseSeconds = 20;

// Run word of the prompt player: 1 while it may run, 255 once it has ended. It outlives an
// early return of vorn_main, after which the player keeps running.
std::atomic<uint32_t> aud_flag{0};

void print_banner()
{
    std::printf("\n\n======================\n");
    std::printf("Model Name : [%s]\n", "QR5150");
    std::printf("MODEL ID   : %04X\n", kModelId);
    std::printf("HW Version : %04X\n", kHwVersion);
    std::printf("SW Version : %d.%d.%d%c\n", 1, 1, 1, 'K');
    std::printf("======================\n\n");
}

void nap(useconds_t usec)
{
    if (usec >= 1000000) plat::sleep(usec / 1000000);
    else plat::usleep(usec);
}

// Runs a boot worker on its own thread while this one keeps the watchdog alive: polls the
// worker's completion word every `poll_us` for at most `polls` polls, kicking after every
// `kick_every`th, then joins it however long it still takes. -1 when it cannot be created.
int run_boot_worker(void* (*body)(void*), const char* create_error, useconds_t poll_us,
                    int polls, int kick_every)
{
    std::atomic<int> done{0};
    pthread_t wsk_tmp_thread = 0;
    if (plat::thread_create(&wsk_tmp_thread, nullptr, body, &done) != 0) {
        std::printf("%s", create_error);
        return -1;
    }
    for (int poll = 1; done == 0 && poll <= polls; ++poll) {
        nap(poll_us);
        if (poll % kick_every == 0) WatchdogReset();
    }
    plat::thread_join(wsk_tmp_thread, nullptr);
    return 0;
}

inline constexpr const char* kCheckCreateError =
    "!!!!  check_filesystem_thread create error.  !!!!\n";

int start_up()
{
    print_banner();
    WatchdogInit();
    system_clear();
    InitAudioAlram();

    aud_flag = 1;
    Thread& player = PlayAudioTasks[0];
    if (plat::thread_create(&player.thread, player.attr, player.func, &aud_flag) != 0) {
        player.thread = 0;
        std::printf("\r\n\r\n pthread_create() 2st ERROR [%s] \r\n\r\n", player.name);
        return -1;
    }
    if (system_init(0) != 0) {
        std::printf("!!!!  System initialization failed.  !!!!\n");
        return -1;
    }
    videoInit();

    // Nothing more happens until the unit has external power.
    while (getKey() == kKeyPowerOff) {
        std::printf(">");
        std::fflush(stdout);
        plat::usleep(100000);
        WatchdogReset();
    }
    std::printf("Disk Checking... (%d)\n", load_bitmap(kDiskCheckScreen));
    WatchdogReset();
    if (run_boot_worker(check_filesystem_thread, kCheckCreateError, 100000, 3000, 20) != 0)
        return -1;

    flagWriteError = 0;
    flagEventFile = 1;
    loadconfig();
    // The clock starts from 1970 at every boot; only a GPS fix sets it later.
    plat::system("date 010100001970");
    g_system.hw_version = kHwVersion;
    g_system.sw_version = kSwVersion;
    g_system.model_id = kModelId;

    if (CheckWriteProtect() != 0) {
        std::printf("!!!! SD card is write protected.  !!!!\n");
        StartPlayAudioWait(kPromptWriteProtected);
        plat::sleep(kWriteProtectPauseSeconds);
    }
    if (run_boot_worker(checkLastFileIndex_thread,
                        "!!!!  checkLastFileIndex_thread create error.  !!!!\n", 100000, 3000,
                        20) != 0)
        return -1;
    WatchdogReset();

    driver_set(board::kCmdDisplayInit);
    driver_set(board::kCmdLivePictureOn);
    flagLCDonoff = 1;
    StartPlayAudioWait(kPromptOpening);
    // Dark until the record application switches the live picture on.
    LCDOff(true);

    VCodecInit();
    ACodecInit();
    WatchdogReset();
    GPSInit2();
    GPSSetTime();
    return 0;
}

// Between two applications: stop test, wait for power, card-removed test, then the repair
// after a write error. Returns false when the program is to end.
bool between_applications()
{
    if (nStateApp < 0) return false;
    WatchdogReset();
    if (getKey() == kKeyPowerOff) {
        LED_shutdown();
        std::printf("\n\tWaiting for PowerUp");
    }
    while (getKey() == kKeyPowerOff) {
        std::printf(".");
        std::fflush(stdout);
        plat::usleep(500000);
        WatchdogReset();
    }
    if ((flagWriteError & 0x100) != 0) return false;
    if ((flagWriteError & 0x1) != 0) {
        if (run_boot_worker(check_filesystem_thread, kCheckCreateError, 1000000, 300, 1) != 0)
            return false;
        flagWriteError = 0;
        StartPlayAudioWait(kPromptOpening);
    }
    return true;
}

void shut_down()
{
    std::printf("End of VORN main loop.\n");
    // The prompt player writes to the audio device: it ends before the device is closed. A
    // prompt still playing is cut off between two chunks, since the player can be cancelled
    // only in its idle sleep.
    StopPlayAudio();
    request_stop(aud_flag);
    // A player cancelled in the middle of a prompt never drops its busy flag itself.
    if (stop_task(PlayAudioTasks[0], aud_flag, kStopPollsPlayAudio) != 0) nStateAudioTaskFlag = 0;
    videoRelease();
    ACodecRelease();
    GPSRelease();
    if (gVornDev != 0) {
        plat::close(gVornDev);
        gVornDev = 0;
    }
    if (gVornAudioCodecDev != 0) {
        plat::close(gVornAudioCodecDev);
        gVornAudioCodecDev = 0;
    }
    for (int slot = 0; slot < board::kPromptSlots; ++slot) unload_audio_alarm(slot);
    std::printf("VORN shutdown process finished.\n");
}

}  // namespace

int vorn_main(int, char**)
{
    std::signal(SIGINT, sig_handler);
    if (start_up() != 0) return -1;
    nStateApp = 0;
    do {
        WatchdogReset();
        StartApp(nStateApp);
    } while (between_applications());
    shut_down();
    return 0;
}
