// The sensor I/O task ("GIO"): samples the acceleration sensor, reads the GPS port, blinks the
// REC LED while recording progresses and sounds the speed alarm.
#include "gio/gio_task.h"

#include <cstdio>

#include "dm355_gio_util.h"
#include "gio/gps.h"
#include "gio/gsensor.h"
#include "gio/keys_leds.h"
#include "main/prompts.h"
#include "main/tasks.h"
#include "plat/plat.h"
#include "video/capture.h"
#include "vorn.h"

namespace {

constexpr useconds_t kCycleSleep = 25000;
constexpr uint32_t kBlinkEvery = 7;
constexpr uint32_t kGpsReadEvery = 10;
// Blink checks in a row without a snapshot after which the REC LED stays lit.
constexpr int kSteadyAfter = 39;
constexpr unsigned kAlarmSpacing = 200;
constexpr int kAlarmPrompt = 11;
constexpr int kReadChunk = 512;

struct GioState {
    uint32_t nCnt = 0;
    int bON = 0;
    int bOnCount = 0;
    int tmpRecStatus = 0;
    uint32_t prev_alarm_cnt = 0;
    uint32_t unit_trans = 1000;
};

// The capture task takes one snapshot per GPS frame; while they come the LED blinks, and once
// they have stopped for 40 checks it stays lit.
void blink(GioState& s)
{
    if (nRecStatus == s.tmpRecStatus) {
        ++s.bOnCount;
    } else {
        s.tmpRecStatus = nRecStatus;
        s.bOnCount = 0;
    }
    if (s.bOnCount > kSteadyAfter) {
        BlinkRecLED(1);
    } else {
        s.bON = s.bON != 0 ? 0 : 1;
        BlinkRecLED(s.bON);
    }
}

void read_gps()
{
    uint8_t buf[kReadChunk];
    const ssize_t n = plat::read(gps_fd, buf, sizeof buf);
    if (n > 0) gps_parse(buf, static_cast<int>(n), 0);
}

void speed_alarm(GioState& s)
{
    const unsigned alarm = g_system.config.alarm_speed;
    if (IsGPSValid() == 0 || alarm == 0) return;
    const uint32_t v = GPSGetSpeed() * 10 / s.unit_trans;
    if (v <= alarm) return;
    printf("current speed: %d (alarm: %d)\n", static_cast<int>(v), static_cast<int>(alarm));
    if (diff_int(s.nCnt, s.prev_alarm_cnt) > kAlarmSpacing) {
        StartPlayAudio(kAlarmPrompt);
        s.prev_alarm_cnt = s.nCnt;
    }
}

}  // namespace

unsigned int diff_int(unsigned int a, unsigned int b) { return a - b; }

void* gio_task(void*)
{
    GioState s;
    s.unit_trans = g_system.config.unitType != 0 ? 1609 : 1000;
    nKeyStatus = 0;
    nFrame = 0;
    gps_clear();
    gsensor_reset();
    flagGio = 1;

    LEDOff();
    recLED = board::kGioRecLed;
    gpsLED = board::kGioGpsLedNoFix;
    dm355_gio_write(board::kGioGpsLedNoFix, 1);
    SetRecLED(g_system.bEvent);

    while (flagGio != 0) {
        if (flagMain != 0) {
            SetGData();
            const int valid = IsGPSValid();
            if (valid != (gpsLED == board::kGioGpsLedFix ? 1 : 0)) SetGpsLED(valid);
        }
        if (s.nCnt % kBlinkEvery == 0) blink(s);
        if (s.nCnt % kGpsReadEvery == 0 && flagMain != 0) read_gps();
        speed_alarm(s);
        ++s.nCnt;
        plat::usleep(kCycleSleep);
    }
    LEDOff();
    flagGio = kTaskEnded;
    return nullptr;
}
