// The sentence assembler: bytes from the serial port, in chunks of any size, into NMEA lines.
#include "gio/gps.h"

namespace {

constexpr int kLineBuffer = 2048;
// Longest line kept; leaves room for the terminating zero.
constexpr int kMaxLine = 2046;

uint8_t line[kLineBuffer];
int bhead = 0;
int btail = 0;
uint8_t prev = 0;
int bcnt = 0;

void restart_line() { bcnt = btail = bhead = 0; }

// A line has ended with CR LF: decode it if it is a "$" sentence, after at most one stray
// leading byte; the decoder picks the sentences of any talker it reads. Only bytes of this line
// are looked at, never what an earlier line left behind.
void end_line()
{
    if (bhead < btail && line[bhead] != '$') {
        ++bhead;
        --bcnt;
    }
    if (bhead + 1 < btail && line[bhead] == '$') {
        line[btail] = 0;
        nmea_parse(reinterpret_cast<char*>(line + bhead), bcnt);
    }
    restart_line();
}

}  // namespace

void gps_parse(uint8_t* str, int len, int init)
{
    if (init == 1) {
        restart_line();
        prev = 0;
    }
    for (int i = 0; i < len; ++i) {
        const uint8_t c = str[i];
        // A line too long for the buffer is dropped; this byte starts the next one.
        if (++bcnt > kMaxLine) {
            restart_line();
            bcnt = 1;
        }
        line[btail++] = c;
        if (prev == '\r' && c == '\n') end_line();
        prev = c;
    }
}
