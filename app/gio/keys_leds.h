// Keys, LEDs and the GPIO lines of the front panel.
#pragma once

extern int recLED;
extern int gpsLED;
extern int nKeyStatus;

int getKey();
void LEDOff();
void LED_shutdown();
void SetRecLED(int nType);
void SetGpsLED(int nType);
