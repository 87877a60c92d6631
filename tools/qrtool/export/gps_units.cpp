/*
 * Converts stored GPS values with whole-number arithmetic where rounding matters, widening to 64
 * bits before steps that could overflow 32.
 */
#include "export/gps_units.h"

#include <cstdio>
#include <ctime>

namespace qrexport {

double decimal_degrees(int32_t ddmm_x10000)
{
    // Widened before the sign change, because the lowest 32-bit value has no positive counterpart.
    const int64_t magnitude = ddmm_x10000 < 0 ? -int64_t{ddmm_x10000} : int64_t{ddmm_x10000};
    const int64_t degrees = magnitude / 1000000;
    const double minutes = static_cast<double>(magnitude % 1000000) / 10000.0;
    const double v = static_cast<double>(degrees) + minutes / 60.0;
    return ddmm_x10000 < 0 ? -v : v;
}

bool has_position(const GPS& fix)
{
    const double lat = decimal_degrees(fix.latitude);
    const double lon = decimal_degrees(fix.longitude);
    return fix.valid == 1 && lat >= -90.0 && lat <= 90.0 && lon >= -180.0 && lon <= 180.0;
}

int64_t utc_seconds(uint32_t local_time, int time_zone) { return int64_t{local_time} - int64_t{time_zone} * 3600; }

uint32_t display_speed(uint32_t hundredths_kmh, bool miles)
{
    // Hundredths of km/h times 10 are metres per hour, and a mile is taken as 1609 m: 6000 gives
    // 60000 / 1609 = 37 mph, rounded down.
    const uint64_t per_unit = miles ? 1609 : 1000;
    return static_cast<uint32_t>(uint64_t{hundredths_kmh} * 10 / per_unit);
}

std::string iso_utc(int64_t utc_ms, bool with_ms)
{
    // Keeps the milliseconds from 0 to 999 for times before 1970 too: -25 gives 975, and the
    // seconds become -1.
    const int64_t ms = ((utc_ms % 1000) + 1000) % 1000;
    const std::time_t t = static_cast<std::time_t>((utc_ms - ms) / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    if (with_ms) std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms));
    else std::snprintf(text + n, sizeof text - n, "Z");
    return text;
}

}  // namespace qrexport
