// Decoding of one NMEA sentence: the tokenizer, the sentence table and the GGA and RMC
// handlers that fill the fix.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "gio/gps.h"
#include "gio/keys_leds.h"
#include "video/capture.h"
#include "vorn.h"

namespace {

constexpr int kMaxTokens = 20;

struct NMEAContext {
    char* token[kMaxTokens];
    int ntoken;
};

// One sentence the recorder reads. `id` is its name without the talker: receivers name the
// same sentence after their satellite systems ("$GPRMC", "$GNRMC", "$BDRMC" ...). Its token
// count, name and checksum included, lies between `nfield` and `nfield_max`: RMC has 13 tokens
// in NMEA 2.2 (no mode field), 14 in 2.3 (mode) and 15 in 4.1 (mode and navigational status).
struct NMEA {
    const char* id;
    int nfield;
    int nfield_max;
    void (*func)(NMEAContext&);
};

// A field times a scale, computed in double precision and truncated toward zero. A receiver
// is not trusted to keep its fields in range: a product beyond the field's type saturates
// (symmetrically, so that a hemisphere may negate it) and one that is not a number gives 0,
// where a plain conversion would be undefined.
template <typename T>
T scaled(const char* field, double scale)
{
    constexpr T kMax = std::numeric_limits<T>::max();
    constexpr T kMin = std::numeric_limits<T>::is_signed ? -kMax : 0;
    const double v = std::strtod(field, nullptr) * scale;
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(kMin)) return kMin;
    if (v >= static_cast<double>(kMax)) return kMax;
    return static_cast<T>(v);
}

uint8_t small_int(const char* field) { return static_cast<uint8_t>(std::strtol(field, nullptr, 10)); }

// Two characters as a decimal number, without any check of what they are.
int pair_at(const char* s) { return (s[0] - 48) * 10 + (s[1] - 48); }

int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar. The month may lie
// outside 1..12 and the day outside the month; both carry over as a calendar would.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d)
{
    const int64_t carry = floor_div(m - 1, 12);
    y += carry;
    m -= 12 * carry;
    if (m <= 2) --y;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Local time of an RMC time (hhmmss) and date (ddmmyy), both UTC: the unit runs without a
// time-zone rule, so only the configured offset is added.
uint32_t rmc_time(const char* hhmmss, const char* ddmmyy)
{
    const int64_t days = days_from_civil(2000 + pair_at(ddmmyy + 4), pair_at(ddmmyy + 2), pair_at(ddmmyy));
    const int64_t secs = days * 86400 + pair_at(hhmmss) * 3600 + pair_at(hhmmss + 2) * 60 + pair_at(hhmmss + 4);
    return static_cast<uint32_t>(secs + int64_t{g_system.timeZone} * 3600);
}

void nmea_gpgga(NMEAContext& ctx)
{
    std::lock_guard lock(gps_lock);
    stGPSInfo.quality = small_int(ctx.token[6]);
    stGPSInfo.satellites = small_int(ctx.token[7]);
    stGPSInfo.hdop = scaled<uint32_t>(ctx.token[8], 10);
    if (std::atomic_ref(stGPSInfo.valid).load() != 0) {
        stGPSInfo.altitude = scaled<int32_t>(ctx.token[9], 10);
        stGPSInfo.geoid = scaled<int32_t>(ctx.token[11], 10);
    }
}

void nmea_gprmc(NMEAContext& ctx)
{
    const bool valid = ctx.token[2][0] == 'A';
    {
        std::lock_guard lock(gps_lock);
        // A receiver without time sends empty fields; then the time stays as it was rather
        // than being read from beyond the field.
        if (std::strlen(ctx.token[1]) >= 6 && std::strlen(ctx.token[9]) >= 6)
            std::atomic_ref(stGPSInfo.time).store(rmc_time(ctx.token[1], ctx.token[9]));
        std::atomic_ref(stGPSInfo.valid).store(static_cast<uint8_t>(valid ? 1 : 0));
        if (valid) {
            const int32_t lat = scaled<int32_t>(ctx.token[3], 10000);
            const int32_t lon = scaled<int32_t>(ctx.token[5], 10000);
            stGPSInfo.latitude = ctx.token[4][0] == 'N' ? lat : -lat;
            stGPSInfo.longitude = ctx.token[6][0] == 'E' ? lon : -lon;
            std::atomic_ref(stGPSInfo.speed).store(scaled<uint32_t>(ctx.token[7], 185.2));
            stGPSInfo.course = scaled<uint32_t>(ctx.token[8], 100);
        }
    }
    if (valid) {
        if (nFlag != 0) {
            g_gpsReStart = 1;
            nFlag = 0;
        }
        SetGpsLED(1);
    } else {
        SetGpsLED(0);
    }
}

constexpr NMEA nmea[] = {
    {"GGA", 16, 16, nmea_gpgga},
    {"RMC", 13, 15, nmea_gprmc},
};

constexpr int kTalkerLength = 2;
constexpr int kNameLength = 1 + kTalkerLength + 3;

bool upper(char c) { return c >= 'A' && c <= 'Z'; }

// The table entry for a sentence name: "$", a talker of two capitals (not "P", which begins
// a maker's own sentences), then the entry's id.
const NMEA* entry_of(const char* name)
{
    if (std::strlen(name) < kNameLength || !upper(name[1]) || !upper(name[2]) || name[1] == 'P') return nullptr;
    for (const NMEA& e : nmea)
        if (std::strncmp(name + 1 + kTalkerLength, e.id, 3) == 0) return &e;
    return nullptr;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A sentence without a checksum passes; one with a checksum passes when its two hex digits
// after "*" give the exclusive or of every byte between "$" and "*". One flipped digit in a
// time or a position is then never taken for a fix.
bool checksum_matches(const char* sentence)
{
    unsigned sum = 0;
    const char* p = sentence + 1;
    for (; *p != '\0' && *p != '*'; ++p) sum ^= static_cast<unsigned char>(*p);
    if (*p == '\0') return true;
    const int high = hex_value(p[1]);
    const int low = high < 0 ? -1 : hex_value(p[2]);
    return low >= 0 && static_cast<unsigned>(high * 16 + low) == sum;
}

}  // namespace

char* _strtoken(char** pstr, const char* delim1, const char* delim2)
{
    char* p = *pstr;
    while (*p != '\0' && std::strchr(delim1, *p) != nullptr) ++p;
    if (*p == '\0') {
        *pstr = p;
        return nullptr;
    }
    char* token = p;
    while (*p != '\0' && std::strchr(delim2, *p) == nullptr) ++p;
    if (*p != '\0') *p++ = '\0';
    *pstr = p;
    return token;
}

void nmea_parse(char* buf, int size)
{
    if (size < 1) return;
    buf[size] = '\0';
    if (buf[0] != '$' || !checksum_matches(buf)) return;
    NMEAContext ctx{};
    char* cursor = buf;
    ctx.token[0] = _strtoken(&cursor, " \r\n", ", \r\n");
    if (ctx.token[0] == nullptr) return;
    const NMEA* entry = entry_of(ctx.token[0]);
    if (entry == nullptr) return;
    ctx.ntoken = 1;
    while (ctx.ntoken < kMaxTokens) {
        char* token = _strtoken(&cursor, " \r\n", ",* \r\n");
        if (token == nullptr) break;
        ctx.token[ctx.ntoken++] = token;
    }
    if (ctx.ntoken < entry->nfield || ctx.ntoken > entry->nfield_max) {
        printf("invalid GPS format\n");
        return;
    }
    entry->func(ctx);
}
