// Keys, LEDs and the GPIO lines of the front panel.
#pragma once

#include <atomic>

#include "plat/board.h"

// Key codes of getKey.
inline constexpr int kKeyNone = 0;
inline constexpr int kKeyEvent = 1;
inline constexpr int kKeyPlay = 2;
inline constexpr int kKeyPreview = 3;
inline constexpr int kKeyPowerOff = 4;
inline constexpr int kKeySound = 5;
inline constexpr int kKeyCard = 6;
inline constexpr int kKeyPark = 7;

// The LED colour lines now selected. The sensor I/O task blinks recLED while the capture task
// may switch it, so both are shared words.
extern std::atomic<int> recLED;
extern std::atomic<int> gpsLED;
// The last key status word; the sensor I/O task clears it while the supervisors read keys.
extern std::atomic<int> nKeyStatus;

int getKey();
// The key code of a key status word (request 7).
int decodeKey(int status);
void LEDOff();
void LED_shutdown();
void SetRecLED(int nType);
// One step of the REC LED's blink on the colour now selected (the sensor I/O task).
void BlinkRecLED(int on);
void SetGpsLED(int nType);
