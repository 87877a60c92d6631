// The GPS record's units turned into the ones maps and players use.
#pragma once

#include <cstdint>
#include <string>

#include "qrformat/records.h"

namespace qrexport {

// A latitude or longitude stored as the receiver's ddmm.mmmm (or dddmm.mmmm) times 10000, in
// decimal degrees: 48070379 is 48 degrees 07.0379 minutes, 48.117298 degrees.
double decimal_degrees(int32_t ddmm_x10000);

// A valid fix whose position lies on the globe: a damaged record can hold a latitude above 90
// or a longitude beyond 180 degrees, which no map takes.
bool has_position(const GPS& fix);

// The fix's time in UTC: the unit stamps fixes with its clock's local time, which runs
// `time_zone` hours ahead of UTC.
int64_t utc_seconds(uint32_t local_time, int time_zone);

inline double speed_mps(uint32_t hundredths_kmh) { return hundredths_kmh / 360.0; }
inline double course_degrees(uint32_t hundredths) { return hundredths / 100.0; }
inline double tenths(int32_t v) { return v / 10.0; }

// Whole km/h, or whole miles per hour, as the unit's speed alarm computes them.
uint32_t display_speed(uint32_t hundredths_kmh, bool miles);

// "2010-03-23T12:35:19Z", or with milliseconds "2010-03-23T12:35:19.025Z".
std::string iso_utc(int64_t utc_ms, bool with_ms);

}  // namespace qrexport
