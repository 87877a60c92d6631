// The ring's occupancy line, printed by the capture task once a second.
#include <cstdio>

#include "video/ring.h"
#include "video/ring_lock.h"

namespace {

constexpr unsigned kCells = 90;

unsigned cell_of(const uint8_t* p)
{
    // Multiplying before dividing keeps the fraction, and the largest product, 20971520 * 90,
    // still fits 32 bits; offset 10485760 gives cell 45.
    const unsigned cell = static_cast<unsigned>(p - _fbuf) * kCells / kRingBytes;
    return cell > kCells ? kCells : cell;
}

}  // namespace

void frameBuffer_PrintStatus(int fc)
{
    unsigned h = 0;
    unsigned t = 0;
    unsigned f = 0;
    {
        FrameLock lock;
        h = cell_of(_fhead);
        t = cell_of(_ftail);
        f = cell_of(_ffbuf);
    }
    char line[kCells + 2];
    for (unsigned i = 0; i <= kCells; ++i) line[i] = '-';
    line[kCells + 1] = '\0';
    line[h] = 'H';
    line[t] = 'T';
    // Wraps at the line's end: h = 80 and t = 5 fill cells 81 to 90, then 0 to 4.
    for (unsigned i = (h + 1) % (kCells + 1); i != t; i = (i + 1) % (kCells + 1)) line[i] = '=';
    line[f] = 'F';
    printf("%s : %d\n", line, fc);
}
