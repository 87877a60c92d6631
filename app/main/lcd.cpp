// Switching the LCD between the live picture and dark.
#include "main/lcd.h"

#include <cstring>

#include "main/prompts.h"
#include "plat/board.h"
#include "vorn.h"

// Switches the LCD through driver commands and mirrors its state in flagLCDonoff, which the key
// handlers read to toggle or restore it.
void LCDOn()
{
    driver_set(board::kCmdLivePictureOn);
    driver_set(board::kCmdDisplayOn);
    flagLCDonoff = 1;
}

void LCDOff(bool clear_frame)
{
    driver_set(board::kCmdLivePictureOff);
    driver_set(board::kCmdDisplayOff);
    flagLCDonoff = 0;
    if (clear_frame) ClearLCDFrame();
}

void ClearLCDFrame()
{
    // While the window pointer is null, nothing is cleared.
    if (pOrgMMData != nullptr) std::memset(pOrgMMData + board::kLcdFrameOffset, 0, board::kLcdFrameSize);
}
