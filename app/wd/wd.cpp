// The hardware watchdog. It is armed by opening it and never disarmed (no magic close), so
// the end of the program, or a hang, restarts the unit.
#include "wd.h"

#include <fcntl.h>

#include "plat/board.h"
#include "plat/plat.h"

int wd_fd = -1;

int WatchdogInit()
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = plat::open(board::kWatchdogDevice, O_WRONLY);
        if (fd >= 0) {
            wd_fd = fd;
            return 0;
        }
    }
    return -1;
}

void WatchdogReset()
{
    if (wd_fd >= 0) plat::ioctl(wd_fd, board::kWatchdogKeepAlive, static_cast<void*>(nullptr));
}
