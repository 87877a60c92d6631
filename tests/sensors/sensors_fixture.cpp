/*
 * Puts the firmware's globals and parsers into a known state on top of the simulated unit before
 * each test. Tests then push bytes into gps_parse, set the sensor's rest reading and collect GPIO
 * changes from the event log. The base fixture starts first and stops last, so gVornDev opens and
 * closes inside its lifetime.
 */
#include "sensors_fixture.h"

#include <fcntl.h>

#include "gio/gps.h"
#include "gio/gsensor.h"
#include "gio/keys_leds.h"
#include "plat/board.h"
#include "plat/plat.h"
#include "video/capture.h"
#include "vorn.h"

namespace sensorstest {

std::string sentence(std::string_view body)
{
    unsigned sum = 0;
    for (const char c : body) sum ^= static_cast<unsigned char>(c);
    // Five characters and the terminator fit: an XOR of bytes never exceeds FF.
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    // Appended, not "$" + string: GCC 12 at -O3 falsely reports an overlap there.
    return std::string("$").append(body).append(tail);
}

void SensorsFixture::SetUp()
{
    SimFixture::SetUp();
    system_clear();
    gVornPower = 0;
    flagMain = 1;
    recLED = board::kGioRecLed;
    gpsLED = board::kGioGpsLedNoFix;
    g_gpsReStart = 0;
    nFlag = 1;
    gps_clear();
    gsensor_reset();
    gps_parse(nullptr, 0, 1);
    gVornDev = plat::open(board::kControlDevice, O_RDWR | O_NONBLOCK);
    ASSERT_GT(gVornDev, 0);
}

void SensorsFixture::TearDown()
{
    plat::close(gVornDev);
    gVornDev = 0;
    SimFixture::TearDown();
}

void SensorsFixture::feed(std::string_view bytes)
{
    // gps_parse takes a mutable pointer, so it works on a copy.
    std::string copy(bytes);
    gps_parse(reinterpret_cast<uint8_t*>(copy.data()), static_cast<int>(copy.size()), 0);
}

void SensorsFixture::rest(int x, int y, int z) { unit().set_sensor_rest(x, y, z, 110); }

std::vector<std::pair<double, int>> SensorsFixture::line_changes(int line) const
{
    std::vector<std::pair<double, int>> out;
    for (const auto& e : simtest::events_of(events(), "gpio"))
        if (e.at("line") == std::to_string(line))
            out.emplace_back(simtest::number(e, "t"), static_cast<int>(simtest::number(e, "value")));
    return out;
}

}  // namespace sensorstest
