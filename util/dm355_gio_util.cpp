// GPIO lines through the kernel's per-line files. Every access opens and closes the line's
// file itself, so callers on different threads need no lock.
#include "dm355_gio_util.h"

#include <cstdio>
#include <fcntl.h>

#include "plat/board.h"
#include "plat/plat.h"

namespace {

inline constexpr int kNameSize = 25;

bool in_range(int gio_id)
{
    if (gio_id >= 0 && gio_id < board::kGpioLines) return true;
    std::fprintf(stderr, "Gio: Error\ngio id = %d over range!!\n", gio_id);
    return false;
}

// Opens a line's file read-write. -1 for a line out of range (reported by the name), -2 for a
// file that does not open (reported here).
int open_line(int gio_id)
{
    char name[kNameSize];
    if (dm355_gio_getname(name, gio_id) != 0) return -1;
    const int fd = plat::open(name, O_RDWR);
    if (fd >= 0) return fd;
    std::fprintf(stderr, "Gio: Error\nopen device error !! gio = %d\n", gio_id);
    return -2;
}

}  // namespace

int dm355_gio_getname(char* pName, int gio_id)
{
    if (!in_range(gio_id)) return -1;
    std::snprintf(pName, kNameSize, board::kGpioPathFormat, gio_id);
    return 0;
}

int dm355_gio_read(int gio_id)
{
    const int fd = open_line(gio_id);
    if (fd < 0) return -1;
    char level = 0;
    if (plat::read(fd, &level, 1) != 1) {
        std::fprintf(stderr, "Gio: Error\nread device error !! gio = %d\n", gio_id);
        plat::close(fd);
        return -1;
    }
    plat::close(fd);
    return level == '1' ? 1 : 0;
}

int dm355_gio_write(int gio_id, int IsOn)
{
    const int fd = open_line(gio_id);
    // A line file that does not open is reported but not failed: no caller looks.
    if (fd < 0) return fd == -2 ? 0 : -1;
    if (IsOn == 0 || IsOn == 1) {
        const char level = IsOn == 1 ? '1' : '0';
        if (plat::write(fd, &level, 1) != 1)
            std::fprintf(stderr, "Gio: Error\nwrite device error !! gio = %d\n", gio_id);
    }
    plat::close(fd);
    return 0;
}
