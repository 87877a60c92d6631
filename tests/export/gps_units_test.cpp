// The GPS record's units as maps read them: degrees from ddmm.mmmm, UTC from the unit's local
// clock, speeds in the unit's own rounding.
#include <gtest/gtest.h>

#include "export/gps_units.h"

namespace {

using namespace qrexport;

TEST(GpsUnits, DecimalDegreesFromReceiverMinutes)
{
    struct Case {
        int32_t stored;
        double degrees;
    };
    const Case cases[] = {
        {48070379, 48.1172983},    // 48 deg 07.0379 min
        {11310000, 11.5166667},    // 011 deg 31.000 min
        {-48070379, -48.1172983},  // south
        {-310000, -0.5166667},     // west, under one degree: the sign is not lost
        {0, 0.0},
        {179599999, 179.9999983},  // 179 deg 59.9999 min
        {90000000, 90.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(decimal_degrees(c.stored), c.degrees, 5e-8) << c.stored;
}

TEST(GpsUnits, UtcIsTheLocalClockLessTheTimeZone)
{
    // 23 March 2010 12:35:19 UTC stamped by a unit nine hours ahead, one at UTC, one behind.
    EXPECT_EQ(utc_seconds(1269347719 + 9 * 3600, 9), 1269347719);
    EXPECT_EQ(utc_seconds(1269347719, 0), 1269347719);
    EXPECT_EQ(utc_seconds(1269347719 - 12 * 3600, -12), 1269347719);
    EXPECT_EQ(iso_utc(1269347719000LL, false), "2010-03-23T12:35:19Z");
    EXPECT_EQ(iso_utc(1269347719000LL - 25, true), "2010-03-23T12:35:18.975Z");
}

TEST(GpsUnits, SpeedsAsTheUnitShowsThem)
{
    EXPECT_EQ(display_speed(10000, false), 100U);  // 100 km/h
    EXPECT_EQ(display_speed(16090, true), 100U);   // 100 mph
    EXPECT_EQ(display_speed(16089, true), 99U);
    EXPECT_NEAR(speed_mps(4148), 11.522, 0.001);   // 41.48 km/h
}

}  // namespace
