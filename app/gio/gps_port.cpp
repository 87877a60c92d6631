// The GPS receiver's serial port and power line.
#include <cstdio>
#include <fcntl.h>
#include <termios.h>

#include "dm355_gio_util.h"
#include "gio/gps.h"
#include "gio/gsensor.h"
#include "gio/keys_leds.h"
#include "plat/board.h"
#include "plat/plat.h"

// Cycles the receiver's power line around opening its port, then hands received bytes to
// gps_parse. The descriptor is shared with the sensor I/O task, which reads it directly; -1 means
// closed.
int gps_fd = -1;

namespace {

constexpr int kOpenAttempts = 4;
constexpr int kReadChunk = 512;

}  // namespace

int gpsfd_open()
{
    // Comes before the open check, so the acceleration history is emptied even when the port is
    // already open.
    gsensor_clear_history();
    if (gps_fd >= 0) return 0;
    for (int attempt = 0; attempt < kOpenAttempts && gps_fd < 0; ++attempt)
        gps_fd = plat::open(board::kGpsPort, O_RDWR | O_NOCTTY);
    if (gps_fd < 0) {
        printf("!!!!  gps_fd open ERROR.  !!!!\n");
        return -1;
    }
    // Raw 8N1 at 9600 baud; a read returns at once with whatever has arrived.
    struct termios tio {};
    tio.c_cflag = CLOCAL | CREAD | CS8 | B9600;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    // With VMIN and VTIME both 0, an idle port yields 0 bytes instead of stalling the sensor I/O
    // task's loop.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    plat::tcflush(gps_fd, TCIFLUSH);
    plat::tcsetattr(gps_fd, TCSANOW, &tio);
    plat::tcgetattr(gps_fd, &tio);
    return 0;
}

void gpsfd_close()
{
    if (gps_fd < 0) return;
    plat::close(gps_fd);
    gps_fd = -1;
}

void GPSInit()
{
    dm355_gio_write(board::kGioGpsPower, 0);
    plat::sleep(1);
    gpsfd_open();
    if (gps_fd >= 0) plat::tcflush(gps_fd, TCIFLUSH);
    dm355_gio_write(board::kGioGpsPower, 1);
    // Length 0 with init 1 parses nothing; it only drops a half-assembled line.
    gps_parse(nullptr, 0, 1);
}

void GPSInit2()
{
    if (gps_fd < 0) return;
    uint8_t buf[kReadChunk];
    const ssize_t n = plat::read(gps_fd, buf, sizeof buf);
    if (n > 0) gps_parse(buf, static_cast<int>(n), 1);
}

void GPSRelease()
{
    gpsfd_close();
    dm355_gio_write(board::kGioGpsPower, 0);
}
