// Device opening, the request that stops every task, and the console interrupt.
#include <cstdio>
#include <fcntl.h>

#include "gio/gps.h"
#include "main/main.h"
#include "main/prompts.h"
#include "main/tasks.h"
#include "plat/board.h"
#include "plat/plat.h"
#include "vorn.h"

// Opens the control and audio devices, sends the start-up commands and readies the GPS; later,
// asks running tasks to stop. A type other than 0 opens nothing and still returns 0. When the
// audio device fails, the control device is closed again, so a failed start does not keep it open.
int system_init(int nType)
{
    if (nType != 0) return 0;
    gVornDev = plat::open(board::kControlDevice, O_RDWR | O_NONBLOCK);
    if (gVornDev < 0) {
        gVornDev = 0;
        std::printf("/dev/vorn open error\n");
        return -1;
    }
    gVornAudioCodecDev = plat::open(board::kAudioDevice, O_RDWR);
    if (gVornAudioCodecDev < 0) {
        gVornAudioCodecDev = 0;
        std::printf("audio codec open error\n");
        plat::close(gVornDev);
        gVornDev = 0;
        return -1;
    }
    for (const int command : board::kCmdStartUp) driver_set(command);
    GPSInit();
    return 0;
}

int system_close(int nType)
{
    // Type 0 clears five run flags, type 1 the recorder's alone; nothing here waits for the tasks
    // to end.
    if (nType == 0) {
        request_stop(flagSdrec);
        request_stop(flagVideo);
        request_stop(flagGio);
        request_stop(flagMain);
        request_stop(flagPlay);
    } else if (nType == 1) {
        request_stop(flagSdrec);
    }
    return 0;
}

void sig_handler(int)
{
    std::printf("[main-sig_handler: SIGINT] \n");
}
