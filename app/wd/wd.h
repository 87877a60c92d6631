// The hardware watchdog.
#pragma once

extern int wd_fd;

int WatchdogInit();
void WatchdogReset();
