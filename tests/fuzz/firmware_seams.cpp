// What the GPS decoder reaches of the rest of the firmware, for the fuzz targets: the system
// record, the capture task's first-fix word, the GPS LED and the clock. The LED and the clock
// only remember their last setting.
#include <atomic>

#include "gio/keys_leds.h"
#include "main/config.h"
#include "video/capture.h"
#include "vorn.h"

SYSTEM g_system;
std::atomic<int> g_gpsReStart{0};
std::atomic<int> gpsLED{board::kGioGpsLedNoFix};

void SetGpsLED(int nType) { gpsLED = nType != 0 ? board::kGioGpsLedFix : board::kGioGpsLedNoFix; }

void system_set_time(uint32_t ctime) { g_system.time = ctime; }
