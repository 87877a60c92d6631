// Keys, LEDs and GPIO lines of the front panel.
#include "gio/keys_leds.h"

#include "dm355_gio_util.h"
#include "main/prompts.h"
#include "plat/board.h"
#include "plat/plat.h"
#include "vorn.h"

std::atomic<int> recLED{kGioRecLed};
std::atomic<int> gpsLED{kGioGpsLedNoFix};
std::atomic<int> nKeyStatus{0};

int decodeKey(int status)
{
    // First matching rule wins: power and the card signal outrank every key, and the event and
    // sound bits are tested before the park and play bits.
    const auto pair = [status](int shift) { return (status >> shift) & 0x3; };
    if ((status & static_cast<int>(board::kKeyPowerPresent)) == 0) return kKeyPowerOff;
    if ((status & static_cast<int>(board::kKeyCardSignal)) != 0) return kKeyCard;
    if (pair(0) == 0x3) return kKeySound;
    if (pair(0) != 0) return kKeyEvent;
    if (pair(2) == 0x3) return kKeyPark;
    if (pair(2) != 0) return kKeyPlay;
    if (pair(4) != 0) return kKeyPreview;
    return kKeyNone;
}

int getKey()
{
    int status = 0;
    plat::ioctl(gVornDev, board::kReqKeyStatus, static_cast<void*>(&status));
    nKeyStatus = status;
    return decodeKey(status);
}

void LEDOff()
{
    dm355_gio_write(kGioRecLed, 0);
    dm355_gio_write(kGioRecLedEvent, 0);
    dm355_gio_write(kGioGpsLedFix, 0);
    dm355_gio_write(kGioGpsLedNoFix, 0);
}

void LED_shutdown()
{
    dm355_gio_write(kGioRecLed, 1);
    dm355_gio_write(kGioRecLedEvent, 0);
    dm355_gio_write(kGioGpsLedFix, 1);
    dm355_gio_write(kGioGpsLedNoFix, 0);
}

void SetRecLED(int nType)
{
    if (nType != 0) {
        if (recLED == kGioRecLedEvent) return;
        if (g_system.config.sndVolume > 1) StartPlayAudio(1);
        recLED = kGioRecLedEvent;
        dm355_gio_write(kGioRecLedEvent, 1);
        dm355_gio_write(kGioRecLed, 0);
    } else {
        if (recLED == kGioRecLed) return;
        recLED = kGioRecLed;
        dm355_gio_write(kGioRecLedEvent, 0);
        dm355_gio_write(kGioRecLed, 1);
    }
}

// The capture task may switch the colour between the choice of the line and its write. The
// switch writes both lines after it has selected the new colour, so when the selection has
// changed meanwhile the line just lit belongs to the old colour and goes dark again: the two
// colours are never left lit together.
void BlinkRecLED(int on)
{
    const int line = recLED;
    dm355_gio_write(line, on);
    if (on != 0 && recLED != line) dm355_gio_write(line, 0);
}

void SetGpsLED(int nType)
{
    if (nType != 0) {
        if (gpsLED == kGioGpsLedFix) return;
        gpsLED = kGioGpsLedFix;
        dm355_gio_write(kGioGpsLedFix, 1);
        dm355_gio_write(kGioGpsLedNoFix, 0);
    } else {
        if (gpsLED == kGioGpsLedNoFix) return;
        gpsLED = kGioGpsLedNoFix;
        dm355_gio_write(kGioGpsLedFix, 0);
        dm355_gio_write(kGioGpsLedNoFix, 1);
    }
}
