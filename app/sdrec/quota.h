// The card's recording budget and the quotas of the event and ordinary folders, worked out
// from the card's size and the event volume setting alone. Sizes are in KB as the card check
// (df's 1024-byte blocks) and disk space management (bytes / 1000) count them.
#pragma once

#include <cstdint>

// Card space kept free of the recording budget, in KiB.
inline constexpr uint32_t kCardReserveKiB = 300000;

// The event folder's quota by card class, indexed by the event volume setting.
inline constexpr uint32_t gEventVolume16G[4] = {1600000, 2400000, 3200000, 4800000};
inline constexpr uint32_t gEventVolume8G[4] = {800000, 1200000, 1600000, 2400000};
inline constexpr uint32_t gEventVolume4G[4] = {400000, 600000, 800000, 1200000};

struct QuotaLimits {
    uint32_t eventLimit;
    uint32_t normalLimit;
};

// The recording budget of a card df reports as `card_kib`. The subtraction is unsigned 32-bit:
// a card below the reserve, or one whose size could not be read (0), wraps to a huge budget.
inline uint32_t cardBudget(uint32_t card_kib) { return card_kib - kCardReserveKiB; }

// The folders' limits for a budget of `disk_size`. A budget above 3,300,000 KB takes the event
// quota from its class's table (a budget on a class boundary belongs to the smaller class) and
// leaves the rest to ordinary recordings; a smaller one gives each folder half. A setting outside
// the table takes its nearest entry.
inline QuotaLimits quotaLimits(uint32_t disk_size, int16_t event_volume)
{
    const int volume = event_volume < 0 ? 0 : event_volume > 3 ? 3 : event_volume;
    const uint32_t* table = nullptr;
    if (disk_size > 15300000U)
        table = gEventVolume16G;
    else if (disk_size > 7300000U)
        table = gEventVolume8G;
    else if (disk_size > 3300000U)
        table = gEventVolume4G;
    if (table == nullptr) return {disk_size / 2, disk_size / 2};
    return {table[volume], disk_size - table[volume]};
}
