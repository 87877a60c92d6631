// Keys, LEDs and GPIO lines of the front panel.
#include "gio/keys_leds.h"

#include "dm355_gio_util.h"
#include "main/prompts.h"
#include "plat/board.h"
#include "plat/plat.h"
#include "vorn.h"

std::atomic<int> recLED{board::kGioRecLed};
std::atomic<int> gpsLED{board::kGioGpsLedNoFix};
std::atomic<int> nKeyStatus{0};

int decodeKey(int status)
{
    // First matching rule wins: power and the card signal outrank every key, and the event and
    // sound field is tested before the play and park field.
    const auto word = static_cast<uint32_t>(status);
    const auto both = [word](uint32_t field) { return (word & field) == field; };
    const auto any = [word](uint32_t field) { return (word & field) != 0; };
    if (!any(board::kKeyPowerPresent)) return kKeyPowerOff;
    if (any(board::kKeyCardSignal)) return kKeyCard;
    if (both(board::kKeyFieldEventSound)) return kKeySound;
    if (any(board::kKeyFieldEventSound)) return kKeyEvent;
    if (both(board::kKeyFieldPlayPark)) return kKeyPark;
    if (any(board::kKeyFieldPlayPark)) return kKeyPlay;
    if (any(board::kKeyFieldPreview)) return kKeyPreview;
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
    dm355_gio_write(board::kGioRecLed, 0);
    dm355_gio_write(board::kGioRecLedEvent, 0);
    dm355_gio_write(board::kGioGpsLedFix, 0);
    dm355_gio_write(board::kGioGpsLedNoFix, 0);
}

void LED_shutdown()
{
    dm355_gio_write(board::kGioRecLed, 1);
    dm355_gio_write(board::kGioRecLedEvent, 0);
    dm355_gio_write(board::kGioGpsLedFix, 1);
    dm355_gio_write(board::kGioGpsLedNoFix, 0);
}

void SetRecLED(int nType)
{
    if (nType != 0) {
        if (recLED == board::kGioRecLedEvent) return;
        if (g_system.config.sndVolume > 1) StartPlayAudio(1);
        recLED = board::kGioRecLedEvent;
        dm355_gio_write(board::kGioRecLedEvent, 1);
        dm355_gio_write(board::kGioRecLed, 0);
    } else {
        if (recLED == board::kGioRecLed) return;
        recLED = board::kGioRecLed;
        dm355_gio_write(board::kGioRecLedEvent, 0);
        dm355_gio_write(board::kGioRecLed, 1);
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
        if (gpsLED == board::kGioGpsLedFix) return;
        gpsLED = board::kGioGpsLedFix;
        dm355_gio_write(board::kGioGpsLedFix, 1);
        dm355_gio_write(board::kGioGpsLedNoFix, 0);
    } else {
        if (gpsLED == board::kGioGpsLedNoFix) return;
        gpsLED = board::kGioGpsLedNoFix;
        dm355_gio_write(board::kGioGpsLedFix, 0);
        dm355_gio_write(board::kGioGpsLedNoFix, 1);
    }
}
