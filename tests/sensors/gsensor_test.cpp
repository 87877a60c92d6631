// Impact detection and the acceleration history: sample conversion, thresholds, park mode,
// the switch that turns detection off, events and power-off readings, ring order.
#include <gtest/gtest.h>

#include "gio/gsensor.h"
#include "sensors_fixture.h"
#include "video/capture.h"
#include "vorn.h"

namespace {

// The detection tests set a reading with rest, take one sample with SetGData and look at what it
// left: an event in g_system.bEvent, the event time in sTime, or the history that GetGData copies
// out. Smoothed values carry over between samples, so a spike needs a baseline sample before it,
// and gsensor_reset separates independent cases.
class GSensor : public sensorstest::SensorsFixture {
protected:
    // A baseline at rest, then one reading `step` sample units off on `axis`.
    bool spike_triggers(int axis, int step)
    {
        gsensor_reset();
        g_system.bEvent = 0;
        rest(0, 0, 0);
        SetGData();
        int raw[3] = {0, 0, 0};
        // One raw count is 8 sample units, so step has to be a multiple of 8: 1008 becomes 126
        // counts, while 1001 would be cut to 125 and act as 1000.
        raw[axis] = step / 8;
        rest(raw[0], raw[1], raw[2]);
        SetGData();
        return g_system.bEvent != 0;
    }
    void set_sensitivity(int x, int y, int z)
    {
        g_system.config.GSX = static_cast<uint16_t>(x);
        g_system.config.GSY = static_cast<uint16_t>(y);
        g_system.config.GSZ = static_cast<uint16_t>(z);
    }
};

TEST_F(GSensor, TenBitFieldsAndTemperatureConvert)
{
    struct Case {
        int field;
        int value;
    };
    // The low ten bits are a signed count, times 8: 0x200 is -512 and gives -4096. Higher bits are
    // ignored, so 0xFC01 counts as 1.
    for (const Case c : {Case{0x1FF, 4088}, Case{0x200, -4096}, Case{0x3FF, -8}, Case{0, 0}, Case{0xFC01, 8}}) {
        SCOPED_TRACE(c.field);
        unit().set_sensor_rest(c.field, c.field, c.field, 110);
        int x = 0, y = 0, z = 0, te = 0;
        GetGDataSingle(&x, &y, &z, &te);
        EXPECT_EQ(x, c.value);
        EXPECT_EQ(y, c.value);
        EXPECT_EQ(z, c.value);
    }
    struct Temperature {
        int raw;
        int celsius;
    };
    // Half of raw - 60, with the fraction dropped toward zero: 61 gives 0 and -1 gives -30, not
    // -31.
    for (const Temperature t : {Temperature{60, 0}, Temperature{61, 0}, Temperature{-1, -30}, Temperature{110, 25}}) {
        SCOPED_TRACE(t.raw);
        unit().set_sensor_rest(0, 0, 0, t.raw);
        int x = 0, y = 0, z = 0, te = 99;
        GetGDataSingle(&x, &y, &z, &te);
        EXPECT_EQ(te, t.celsius);
        EXPECT_EQ(GetTempData(), t.celsius);
    }
}

// From rest a one-sample spike of D raises the smoothed deviation to D / 2, so it triggers
// exactly when D / 2 is over the threshold.
TEST_F(GSensor, ThresholdsFollowTheSensitivityAndParkMode)
{
    struct Case {
        const char* what;
        int gsx, gsy, gsz;
        int park;
        int axis;
        int step;
        bool triggers;
    };
    // Equality is not enough: 1008 / 2 = 504 passes 500, 1000 / 2 does not. An axis at 10 still
    // triggers above 1000 while another axis is lower. Three tens turn detection off in park mode
    // too, although 1408 / 2 = 704 is over 700.
    const Case cases[] = {
        {"x over 500", 5, 10, 10, 0, 0, 1008, true},
        {"x at 500", 5, 10, 10, 0, 0, 1000, false},
        {"y over 1000", 5, 10, 10, 0, 1, 2008, true},
        {"y at 1000", 5, 10, 10, 0, 1, 2000, false},
        {"z over 1000, downwards", 5, 10, 10, 0, 2, -2008, true},
        {"z at 1000", 5, 10, 10, 0, 2, -2000, false},
        {"all ten: off", 10, 10, 10, 0, 0, 4088, false},
        {"zero: any deviation", 0, 10, 10, 0, 0, 8, true},
        {"zero: steady input", 0, 0, 0, 0, 0, 0, false},
        {"park x over 80", 1, 1, 1, 1, 0, 168, true},
        {"park x at 80", 1, 1, 1, 1, 0, 160, false},
        {"park y over 80", 1, 1, 1, 1, 1, -168, true},
        {"park z over 700", 1, 1, 1, 1, 2, 1408, true},
        {"park z at 700", 1, 1, 1, 1, 2, 1400, false},
        {"park ignores all ten", 10, 10, 10, 1, 2, 1408, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_sensitivity(c.gsx, c.gsy, c.gsz);
        g_system.nModePark = c.park;
        EXPECT_EQ(spike_triggers(c.axis, c.step), c.triggers);
    }
}

TEST_F(GSensor, WithDetectionOffTheHistoryAndBaselinesKeepRunning)
{
    set_sensitivity(10, 10, 10);
    const int steps[] = {0, 100, 100, -200};
    for (const int s : steps) {
        rest(s, 0, 0);
        SetGData();
    }
    EXPECT_EQ(g_system.bEvent, 0);
    GDATA g;
    GetGData(&g);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g.data[0][i], steps[i] * 8) << i;
    // 0, then (0 + 800) / 2, (400 + 800) / 2, (600 - 1600) / 2.
    EXPECT_EQ(g.sum[0], -500);
}

TEST_F(GSensor, DuringAnEventEveryTriggerMovesTheEventTime)
{
    set_sensitivity(0, 0, 0);
    g_system.bEvent = 1;
    rest(0, 0, 0);
    SetGData();
    for (const long second : {1000L, 1005L, 1011L}) {
        // A trigger copies g_ctimeSec into sTime, so the second has to be set before the sample is
        // taken.
        g_ctimeSec = static_cast<uint32_t>(second);
        rest(100, 0, 0);
        SetGData();
        EXPECT_EQ(sTime, static_cast<uint32_t>(second));
        rest(0, 0, 0);
        g_ctimeSec = static_cast<uint32_t>(second + 1);
        SetGData();  // still over 0 while the deviation decays
        EXPECT_EQ(sTime, static_cast<uint32_t>(second + 1));
    }
    EXPECT_EQ(g_system.bEvent, 1);
}

TEST_F(GSensor, APowerOffReadingBlocksANewEventButNotARunningOne)
{
    set_sensitivity(5, 5, 5);
    for (const int power : {1, 2}) {
        SCOPED_TRACE(power);
        gVornPower = power;
        EXPECT_FALSE(spike_triggers(0, 4000));
    }
    gVornPower = 1;
    g_ctimeSec = 777;
    gsensor_reset();
    rest(0, 0, 0);
    SetGData();
    // With the baseline already taken, the event is running when the spike of 500 * 8 = 4000 units
    // arrives, so sTime moves to 777 despite the power reading.
    g_system.bEvent = 1;
    rest(500, 0, 0);
    SetGData();
    EXPECT_EQ(sTime, 777U);
}

TEST_F(GSensor, SnapshotAfter45SamplesHoldsTheLast40InRingOrder)
{
    for (int n = 1; n <= 45; ++n) {
        rest(n, -n, 125);
        SetGData();
    }
    GDATA g;
    GetGData(&g);
    EXPECT_EQ(nRecStatus, 1);
    for (int i = 0; i < 40; ++i) {
        // Sample n lands in slot (n - 1) % 40, so 41 to 45 overwrite slots 0 to 4 while slots 5 to
        // 39 keep 6 to 40. The snapshot holds the slots as they lie, not oldest first.
        const int sample = i < 5 ? 41 + i : 1 + i;
        EXPECT_EQ(g.data[0][i], 8 * sample) << i;
        EXPECT_EQ(g.data[1][i], -8 * sample) << i;
        EXPECT_EQ(g.data[2][i], 1000) << i;
    }
}

}  // namespace
