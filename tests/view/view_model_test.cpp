// What the view page is built from: strings made safe for the page, the tile address check,
// park stretches from picture times, the impact detector's replay and the event's mark.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "export/scan.h"
#include "view/model.h"
#include "view/page.h"

namespace {

using qrview::Span;

TEST(ViewPage, StringsFromACardCannotLeaveTheDataBlock)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a\"b\\c", R"("a\"b\\c")"},
        {"</script><script>x()</script>", R"("\u003c/script\u003e\u003cscript\u003ex()\u003c/script\u003e")"},
        {"&'", R"("\u0026\u0027")"},
        {"\x01\n\x7f", R"("\u0001\u000a\u007f")"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},  // UTF-8 passes through
        {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},               // line separators end a script line
        {"\xFF", R"("\ufffd")"},
        {"\xC0\xAF", R"("\ufffd\ufffd")"},              // an overlong "/"
        {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},    // a surrogate
        {"\xE2\x82", R"("\ufffd\ufffd")"},              // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(qrview::page_json_string(c.in), c.out) << c.in;
}

TEST(ViewPage, TileAddressIsAnHttpTemplateAndNothingElse)
{
    const struct {
        const char* url;
        bool valid;
    } cases[] = {
        {"https://tiles.example.org/{z}/{x}/{y}.png", true},
        {"http://10.0.0.2:8080/osm/{z}/{x}/{y}.png", true},
        {"https://tiles.example.org/{z}/{x}.png", false},
        {"javascript:alert(1)//{z}/{x}/{y}", false},
        {"file:///tiles/{z}/{x}/{y}.png", false},
        {"https://a/{z}/{x}/{y}\" onload=\"x()", false},
        {"https://a/{z}/{x}/{y}<b>", false},
        {"https://a/{z}/{x}/{y} .png", false},
    };
    for (const auto& c : cases) EXPECT_EQ(qrview::valid_tile_url(c.url), c.valid) << c.url;
}

std::vector<double> pictures(std::vector<std::pair<double, double>> runs)  // (interval, until)
{
    std::vector<double> t{0};
    for (const auto& [interval, until] : runs)
        while (t.back() + interval <= until + 1e-9) t.push_back(t.back() + interval);
    return t;
}

TEST(ViewModel, ParkStretchesAreRunsOfSlowPicturesOfTwoSecondsOrMore)
{
    EXPECT_TRUE(qrview::park_spans(pictures({{1.0 / 30, 10}})).empty());
    const auto one = qrview::park_spans(pictures({{1.0 / 30, 4}, {0.25, 10}, {1.0 / 30, 12}}));
    ASSERT_EQ(one.size(), 1U);
    EXPECT_NEAR(one[0].from, 4, 0.04);
    EXPECT_NEAR(one[0].to, 10, 0.04);
    EXPECT_TRUE(qrview::park_spans(pictures({{1.0 / 30, 4}, {0.25, 5.5}, {1.0 / 30, 8}})).empty());
    EXPECT_TRUE(qrview::mostly_park(one, 11));
    EXPECT_FALSE(qrview::mostly_park(one, 13));
}

// A GPS record whose 40 samples per axis are `samples` in time order (oldest at index 0), with
// the baselines the unit would have stored for them.
qrexport::GpsRecord record(int64_t ms, const std::array<std::array<int, 40>, 3>& samples)
{
    qrexport::GpsRecord r{ms, {}, {}};
    for (int k = 0; k < 3; ++k) {
        int baseline = samples[k][0];
        for (int j = 0; j < 40; ++j) {
            r.accel.data[k][j] = samples[k][j];
            if (j > 0) baseline = (baseline + samples[k][j]) / 2;
        }
        r.accel.sum[k] = baseline;
    }
    return r;
}

// Ten seconds at rest (z on gravity), with one sample of `spike` added to `axis` at 5.5 s.
qrexport::Scan resting_drive(int axis, int spike)
{
    qrexport::Scan scan;
    scan.pictures = 300;
    scan.first_picture_ms = 0;
    for (int s = 1; s <= 10; ++s) {
        std::array<std::array<int, 40>, 3> v{};
        v[2].fill(1000);
        if (s == 6) v[axis][19] += spike;  // 20 samples before the end of second 6: 5.5 s
        scan.gps.push_back(record(s * 1000, v));
    }
    return scan;
}

SYSCFG sensitivities(uint16_t x, uint16_t y, uint16_t z)
{
    SYSCFG c{};
    c.GSX = x;
    c.GSY = y;
    c.GSZ = z;
    return c;
}

TEST(ViewModel, ShocksAreWhereTheUnitsMeasureRisesAboveTheThreshold)
{
    const auto thresholds = qrview::Thresholds::from_config(sensitivities(5, 5, 5));
    const std::vector<Span> no_park;
    // A one-sample spike raises the measure to half its height; the test is strict.
    const struct {
        int axis;
        int spike;
        bool shock;
    } cases[] = {{2, 1000, false}, {2, 1008, true}, {0, -1008, true}, {1, 600, false}};
    for (const auto& c : cases) {
        const auto impact = qrview::impact_of(resting_drive(c.axis, c.spike), thresholds, no_park);
        ASSERT_EQ(impact.t.size(), 400U);
        EXPECT_NEAR(impact.t.front(), 0.025, 1e-9);
        EXPECT_NEAR(impact.t.back(), 10, 1e-9);
        ASSERT_EQ(impact.shocks.size(), c.shock ? 1U : 0U) << c.axis << " " << c.spike;
        if (c.shock) {
            EXPECT_NEAR(impact.shocks[0].t, 5.5, 1e-9);
            EXPECT_EQ(impact.shocks[0].axis, c.axis);
        }
        ASSERT_EQ(impact.thresholds.size(), 1U);
        EXPECT_EQ(impact.thresholds[0].value, (std::array<int, 3>{500, 500, 500}));
    }
}

TEST(ViewModel, ParkThresholdsInsideParkStretchesAndNoneWhenDetectionIsOff)
{
    const auto scan = resting_drive(0, 200);
    const auto normal = qrview::Thresholds::from_config(sensitivities(5, 5, 5));
    const std::vector<Span> park{{5, 6}};
    const auto parked = qrview::impact_of(scan, normal, park);
    ASSERT_EQ(parked.shocks.size(), 1U);  // 100 is above park's 80, not the normal 500
    ASSERT_EQ(parked.thresholds.size(), 3U);
    EXPECT_EQ(parked.thresholds[1].value, qrview::kParkThresholds);
    EXPECT_TRUE(qrview::impact_of(scan, normal, {}).shocks.empty());

    const auto off = qrview::impact_of(resting_drive(2, 4000), qrview::Thresholds::from_config(sensitivities(10, 10, 10)), park);
    EXPECT_TRUE(off.shocks.empty());
    EXPECT_TRUE(off.thresholds.empty());
    EXPECT_EQ(off.measure[2].size(), 400U);  // the measure is still shown
    EXPECT_TRUE(qrview::impact_of(scan, std::nullopt, park).thresholds.empty());
}

TEST(ViewModel, EventMarkIsTheFirstShockOfTheEventsSecondElseThatSecond)
{
    qrexport::Scan scan;
    scan.first_picture_ms = 100'000;
    scan.info = FILEINFO{};
    scan.info->event = 1;
    scan.info->eventTime = 112;  // 12 s into the video
    qrview::Impact impact;
    impact.shocks = {{3.0, 2}, {11.7, 0}, {12.2, 2}};
    auto mark = qrview::event_mark(scan, impact);
    ASSERT_TRUE(mark);
    EXPECT_TRUE(mark->shock);
    EXPECT_DOUBLE_EQ(mark->t, 11.7);

    impact.shocks = {{3.0, 2}, {14.0, 2}};  // only shocks of the history and after: the event key
    mark = qrview::event_mark(scan, impact);
    ASSERT_TRUE(mark);
    EXPECT_FALSE(mark->shock);
    EXPECT_DOUBLE_EQ(mark->t, 12);

    scan.info->event = 0;
    EXPECT_FALSE(qrview::event_mark(scan, impact));
    scan.info.reset();
    EXPECT_FALSE(qrview::event_mark(scan, impact));
}

}  // namespace
