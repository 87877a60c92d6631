// The LCD as the recording side switches it: the live picture on, or off and dark.
#pragma once

// Commands 84 and 12: the live picture on the LCD.
void LCDOn();
// Commands 85 and 13: the LCD off; with `clear_frame` the LCD frame area is zeroed too.
void LCDOff(bool clear_frame);
// Zeroes the LCD frame area of the memory window (after the live picture was taken off).
void ClearLCDFrame();
