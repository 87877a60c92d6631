// The card's recording budget and the two folders' quotas, from the size df reports for the
// card: each edge where the reserve wraps or the card changes class, and settings outside the
// event volume table.
#include <gtest/gtest.h>

#include <cstdint>

#include "sdrec/quota.h"

namespace {

struct CardCase {
    uint32_t card_kib;  // as df reports the card
    int16_t event_volume;
    uint32_t budget;
    uint32_t event_limit;
    uint32_t normal_limit;
};

TEST(Quota, LimitsChangeOnlyWhereTheCardChangesClass)
{
    const CardCase cases[] = {
        // A card no larger than the reserve, or one whose size could not be read, wraps around
        // to the largest class.
        {0, 0, 4294667296u, 1600000, 4293067296u},
        {299999, 1, 4294967295u, 2400000, 4292567295u},
        {300000, 0, 0, 0, 0},
        {300001, 3, 1, 0, 0},
        {300003, 3, 3, 1, 1},  // half, rounded down
        {3600000, 3, 3300000, 1650000, 1650000},
        {3600001, 0, 3300001, 400000, 2900001},
        {3600001, 3, 3300001, 1200000, 2100001},
        {7600000, 2, 7300000, 800000, 6500000},
        {7600001, 2, 7300001, 1600000, 5700001},
        {7948800, 1, 7648800, 1200000, 6448800},
        {15600000, 3, 15300000, 2400000, 12900000},
        {15600001, 3, 15300001, 4800000, 10500001},
        {15600001, 0, 15300001, 1600000, 13700001},
        {4294967295u, 2, 4294667295u, 3200000, 4291467295u},  // df's figure saturates
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "card " << c.card_kib << " KiB, EventVolume " << c.event_volume);
        const uint32_t budget = cardBudget(c.card_kib);
        EXPECT_EQ(budget, c.budget);
        const QuotaLimits limits = quotaLimits(budget, c.event_volume);
        EXPECT_EQ(limits.eventLimit, c.event_limit);
        EXPECT_EQ(limits.normalLimit, c.normal_limit);
    }
}

TEST(Quota, AVolumeOutsideTheTableTakesItsNearestEntry)
{
    struct VolumeCase {
        int16_t event_volume;
        uint32_t event_limit;
    };
    const VolumeCase cases[] = {{-32768, 400000}, {-1, 400000}, {0, 400000}, {3, 1200000}, {4, 1200000}, {32767, 1200000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "EventVolume " << c.event_volume);
        const QuotaLimits limits = quotaLimits(5000000, c.event_volume);
        EXPECT_EQ(limits.eventLimit, c.event_limit);
        EXPECT_EQ(limits.normalLimit, 5000000 - c.event_limit);
    }
    // Below the classes the setting plays no part.
    for (const int16_t volume : {int16_t{-1}, int16_t{0}, int16_t{3}, int16_t{99}})
        EXPECT_EQ(quotaLimits(3300000, volume).eventLimit, 1650000u) << volume;
}

}  // namespace
