// The GPS receiver's sentence assembler and NMEA decoder: exact figures of the fix, talkers,
// forms and field counts, checksums, lines split between reads, stray bytes and over-long
// lines.
#include <atomic>
#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "gio/gps.h"
#include "gio/keys_leds.h"
#include "sensors_fixture.h"
#include "video/capture.h"
#include "vorn.h"

namespace {

using sensorstest::sentence;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const std::string kRmc = sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230310,003.1,W,A");
const std::string kGga = sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
constexpr uint32_t kRmcUtc = 1269347719;  // 2010-03-23 12:35:19

class Nmea : public sensorstest::SensorsFixture {
protected:
    static GPS fix()
    {
        GPS g;
        GetGPS(&g);
        return g;
    }
};

TEST_F(Nmea, RmcGivesTheExactFigures)
{
    for (const int zone : {0, 2, -5}) {
        SCOPED_TRACE(zone);
        g_system.timeZone = zone;
        feed(kRmc);
        const GPS g = fix();
        EXPECT_EQ(g.valid, 1);
        EXPECT_EQ(g.latitude, 48070379);  // the double product lies just below 48070380
        EXPECT_EQ(g.longitude, 11310000);
        EXPECT_EQ(g.speed, 4148U);
        EXPECT_EQ(g.course, 8440U);
        EXPECT_EQ(g.time, kRmcUtc + static_cast<uint32_t>(zone * 3600));
    }
}

// Receivers name their sentences after their satellite systems and speak NMEA 2.2 (RMC
// without the mode field), 2.3 (mode) or 4.1 (mode and navigational status): each form from
// each talker gives the same fix, and the status alone decides whether it is one.
TEST_F(Nmea, RmcAndGgaOfEveryTalkerAndFormGiveTheSameFix)
{
    struct Form {
        const char* name;
        const char* rmc_tail;  // the fields after the magnetic variation
    };
    const Form forms[] = {{"2.2", ""}, {"2.3", ",A"}, {"4.1", ",A,V"}};
    for (const char* talker : {"GP", "GN", "GL", "GA", "GB", "BD", "IN", "QZ"}) {
        for (const Form& form : forms) {
            SCOPED_TRACE(std::string(talker) + " " + form.name);
            gps_clear();
            nFlag = 1;
            g_gpsReStart = 0;
            const std::string t(talker);
            CaptureStdout();
            feed(sentence(t + "RMC,123519,V,,,,,,,230310,003.1,W" + form.rmc_tail));
            EXPECT_EQ(fix().valid, 0);
            EXPECT_EQ(fix().time, kRmcUtc) << "a void fix still carries the time";
            feed(sentence(t + "RMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230310,003.1,W" + form.rmc_tail));
            feed(sentence(t + "GGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"));
            EXPECT_EQ(GetCapturedStdout(), "");
            const GPS g = fix();
            EXPECT_EQ(g.valid, 1);
            EXPECT_EQ(g.latitude, 48070379);
            EXPECT_EQ(g.longitude, 11310000);
            EXPECT_EQ(g.speed, 4148U);
            EXPECT_EQ(g.course, 8440U);
            EXPECT_EQ(g.time, kRmcUtc);
            EXPECT_EQ(g.altitude, 5454);
            EXPECT_EQ(g.satellites, 8);
            EXPECT_EQ(g_gpsReStart, 1);
        }
    }
}

// The 2.3 sentence without its checksum has the token count of the 2.2 form and decodes as
// one; an RMC of 12 or 16 tokens, or a GGA of other than 16, is no form of either.
TEST_F(Nmea, FieldCountsOutsideTheFormsAreRejected)
{
    const std::string no_checksum = kRmc.substr(0, kRmc.find('*')) + "\r\n";
    feed(no_checksum);
    EXPECT_EQ(fix().valid, 1);
    gps_clear();
    for (const char* body : {"GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230310,003.1",
                             "GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230310,003.1,W,A,V,X",
                             "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,",
                             "GNGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,,"}) {
        SCOPED_TRACE(body);
        CaptureStdout();
        feed(sentence(body));
        EXPECT_EQ(GetCapturedStdout(), "invalid GPS format\n");
        EXPECT_EQ(fix().valid, 0);
        EXPECT_EQ(fix().time, 0U);
        EXPECT_EQ(fix().satellites, 0);
    }
}

// One corrupted character under a good field count: the sentence is dropped whole, so a wrong
// time never sets the clock or names a file. A checksum in small letters is still one.
TEST_F(Nmea, SentenceWithAWrongChecksumIsDroppedWhole)
{
    const auto corrupt = [](std::string s, const std::string& from, const std::string& to) {
        return s.replace(s.find(from), from.size(), to);
    };
    std::string wrong_digit = kRmc;
    const size_t last_digit = wrong_digit.find('*') + 2;
    wrong_digit[last_digit] = wrong_digit[last_digit] == '0' ? '1' : '0';
    std::string lower = kRmc;
    for (size_t i = lower.find('*'); i < lower.size(); ++i) lower[i] = static_cast<char>(std::tolower(lower[i]));
    struct Case {
        const char* what;
        std::string line;
        bool taken;
    };
    const Case cases[] = {
        {"time digit", corrupt(kRmc, "123519", "123619"), false},
        {"date digit", corrupt(kRmc, "230310", "280310"), false},
        {"status", corrupt(kRmc, ",A,4807", ",V,4807"), false},
        {"checksum digit", wrong_digit, false},
        {"checksum not hex", corrupt(kRmc, kRmc.substr(kRmc.find('*'), 3), "*G1"), false},
        {"checksum cut short", corrupt(kRmc, kRmc.substr(kRmc.find('*'), 3), "*4"), false},
        {"talker", corrupt(kRmc, "$GPRMC", "$GNRMC"), false},
        {"checksum in small letters", lower, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gps_clear();
        nFlag = 1;
        g_gpsReStart = 0;
        CaptureStdout();
        feed(c.line);
        EXPECT_EQ(GetCapturedStdout(), "");
        EXPECT_EQ(fix().valid, c.taken ? 1 : 0);
        EXPECT_EQ(fix().time, c.taken ? kRmcUtc : 0U);
        EXPECT_EQ(g_gpsReStart, c.taken ? 1 : 0);
    }
    gps_clear();
    feed(kGga);
    feed(corrupt(kGga, ",08,", ",09,"));
    EXPECT_EQ(fix().satellites, 8);
}

TEST_F(Nmea, GgaCountsItsEmptyFieldsAndTakesHeightOnlyWithAFix)
{
    CaptureStdout();
    feed(kGga);
    GPS g = fix();
    EXPECT_EQ(g.quality, 1);
    EXPECT_EQ(g.satellites, 8);
    EXPECT_EQ(g.hdop, 9U);
    EXPECT_EQ(g.altitude, 0);
    EXPECT_EQ(g.geoid, 0);

    feed(kRmc);
    feed(kGga);
    g = fix();
    EXPECT_EQ(g.altitude, 5454);
    EXPECT_EQ(g.geoid, 469);
    EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(Nmea, VoidRmcUpdatesTimeButKeepsPositionAndHeight)
{
    feed(kRmc);
    feed(kGga);
    feed(sentence("GPRMC,000001,V,1111.111,S,02222.222,W,099.9,001.0,010111,,,N"));
    feed(sentence("GPGGA,000001,1111.111,S,02222.222,W,0,00,9.9,999.9,M,99.9,M,,"));
    const GPS g = fix();
    EXPECT_EQ(g.valid, 0);
    EXPECT_EQ(g.time, 1293840001U);  // 2011-01-01 00:00:01
    EXPECT_EQ(g.latitude, 48070379);
    EXPECT_EQ(g.longitude, 11310000);
    EXPECT_EQ(g.speed, 4148U);
    EXPECT_EQ(g.course, 8440U);
    EXPECT_EQ(g.altitude, 5454);
    EXPECT_EQ(g.geoid, 469);
    EXPECT_EQ(g.quality, 0);
    EXPECT_EQ(g.hdop, 99U);
}

TEST_F(Nmea, HemispheresOtherThanNorthAndEastAreNegative)
{
    struct Case {
        const char* ns;
        const char* ew;
        int32_t lat;
        int32_t lon;
    };
    for (const Case c : {Case{"N", "E", 48070379, 11310000}, Case{"S", "W", -48070379, -11310000},
                         Case{"", "", -48070379, -11310000}, Case{"N", "", 48070379, -11310000}}) {
        SCOPED_TRACE(std::string(c.ns) + "/" + c.ew);
        feed(sentence(std::string("GPRMC,123519,A,4807.038,") + c.ns + ",01131.000," + c.ew +
                      ",022.4,084.4,230310,003.1,W,A"));
        EXPECT_EQ(fix().latitude, c.lat);
        EXPECT_EQ(fix().longitude, c.lon);
    }
}

TEST_F(Nmea, ASentenceSplitAnywhereDecodesOnceComplete)
{
    // Every cut, the one between CR and LF included.
    for (size_t cut = 1; cut < kRmc.size(); ++cut) {
        SCOPED_TRACE(cut);
        gps_clear();
        feed(kRmc.substr(0, cut));
        EXPECT_EQ(fix().valid, 0);
        feed(kRmc.substr(cut));
        EXPECT_EQ(fix().valid, 1);
    }
}

TEST_F(Nmea, OneStrayByteBeforeTheDollarIsToleratedTwoAreNot)
{
    struct Case {
        std::string prefix;
        bool decoded;
    };
    for (const auto& c : {Case{"", true}, Case{"x", true}, Case{std::string(1, '\0'), true}, Case{"xy", false},
                          Case{"\r", true}, Case{"\r\r", false}}) {
        SCOPED_TRACE(c.prefix.size());
        gps_clear();
        feed(c.prefix + kRmc);
        EXPECT_EQ(fix().valid, c.decoded ? 1 : 0);
    }
}

TEST_F(Nmea, OnlyTableSentencesOfATalkerAreDecoded)
{
    CaptureStdout();
    for (const char* body : {"GPGSA,A,3,04,05,,,,,,,,,,,1.8,0.9,1.6", "GPVTG,084.4,T,,M,022.4,N,041.5,K,A",
                             "PGRME,15.0,M,45.0,M,25.0,M",
                             // A maker's own sentence whose name happens to end in RMC.
                             "PGRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230310,003.1,W,A",
                             // Talkers are two capital letters.
                             "gpRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230310,003.1,W,A",
                             "G1RMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230310,003.1,W,A", "GPRM"})
        feed(sentence(body));
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(fix().valid, 0);
}

// The buffer holds 2048 bytes: a line of up to 2046 bytes, CR LF included, is decoded, a longer
// one is dropped, and the line after it is decoded again.
TEST_F(Nmea, LinesLongerThan2046BytesAreDropped)
{
    const std::string body = kRmc.substr(0, kRmc.size() - 2);
    for (const size_t length : {size_t{2046}, size_t{2047}, size_t{5000}}) {
        SCOPED_TRACE(length);
        gps_clear();
        // Spaces after the checksum are no token, so the padded sentence stays valid.
        feed(body + std::string(length - body.size() - 2, ' ') + "\r\n");
        EXPECT_EQ(fix().valid, length <= 2046 ? 1 : 0);
        feed(kRmc);
        EXPECT_EQ(fix().valid, 1);
    }
}

TEST_F(Nmea, FirstFixOfTheRunReportsGpsTimeOnce)
{
    feed(sentence("GPRMC,123519,V,,,,,,,230310,,,N"));
    EXPECT_EQ(g_gpsReStart, 0);
    feed(kRmc);
    EXPECT_EQ(g_gpsReStart, 1);
    EXPECT_EQ(nFlag, 0);
    g_gpsReStart = 0;
    feed(kRmc);
    EXPECT_EQ(g_gpsReStart, 0);
}

TEST_F(Nmea, GpsLedFollowsEveryRmc)
{
    feed(kRmc);
    EXPECT_EQ(unit().gpio_level(board::kGioGpsLedFix), 1);
    EXPECT_EQ(unit().gpio_level(board::kGioGpsLedNoFix), 0);
    feed(sentence("GPRMC,123520,V,,,,,,,230310,,,N"));
    EXPECT_EQ(unit().gpio_level(board::kGioGpsLedFix), 0);
    EXPECT_EQ(unit().gpio_level(board::kGioGpsLedNoFix), 1);
}

// A receiver without time sends empty time and date fields; the time then stays as it was
// instead of being read from beyond the field.
TEST_F(Nmea, ShortTimeOrDateFieldsLeaveTheTimeAlone)
{
    feed(kRmc);
    for (const char* body : {"GPRMC,,V,,,,,,,,,,N", "GPRMC,12351,V,,,,,,,230310,,,N", "GPRMC,123519,V,,,,,,,2303,,,N"}) {
        SCOPED_TRACE(body);
        feed(sentence(body));
        EXPECT_EQ(fix().time, kRmcUtc);
        EXPECT_EQ(fix().valid, 0);
    }
}

// Fields are not checked: out-of-range digits carry over as a calendar would, numbers too big
// for their field saturate and words count as 0.
TEST_F(Nmea, FieldsOutOfRangeGiveDefinedValues)
{
    feed(sentence("GPRMC,240000,A,1e300,N,-1e300,W,-5,nan,320210,,,A"));
    const GPS g = fix();
    EXPECT_EQ(g.time, 1267747200U);  // 32 February 2010 at 24:00 is 5 March 2010 00:00
    EXPECT_EQ(g.latitude, INT32_MAX);
    EXPECT_EQ(g.longitude, INT32_MAX);  // a saturated negative value negated
    EXPECT_EQ(g.speed, 0U);
    EXPECT_EQ(g.course, 0U);
    feed(sentence("GPGGA,123519,x,N,y,E,q,w,e,r,M,t,M,,"));
    EXPECT_EQ(fix().quality, 0);
    EXPECT_EQ(fix().hdop, 0U);
    EXPECT_EQ(fix().altitude, 0);
}

TEST_F(Nmea, SettingTheClockNeedsAFix)
{
    g_system.timeZone = 1;
    feed(sentence("GPRMC,123519,V,,,,,,,230310,,,N"));
    const int64_t before = unit().wall_us();
    GPSSetTime();
    EXPECT_EQ(unit().wall_us(), before);
    feed(kRmc);
    GPSSetTime();
    EXPECT_EQ(unit().wall_us(), int64_t{kRmcUtc + 3600} * 1000000);
    EXPECT_EQ(g_system.time, kRmcUtc + 3600);
}

TEST(StrToken, SkipsLeadingBlanksAndCutsAtTheFirstDelimiter)
{
    char text[] = "  \r\nab,,c*7\r\n";
    char* cursor = text;
    std::vector<std::string> tokens;
    while (char* t = _strtoken(&cursor, " \r\n", ",*\r\n")) tokens.emplace_back(t);
    EXPECT_EQ(tokens, (std::vector<std::string>{"ab", "", "c", "7"}));
}

}  // namespace
