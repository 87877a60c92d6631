// Configuration file and clock.
#pragma once

#include <cstdint>

#include "qrformat/records.h"

inline constexpr const char* kConfigPath = "/mnt/mmc/_qr.cfg";

void loadconfig();
void SaveConfig();
// Time-zone offset in hours of a configuration: timezone is hours + 12, one hour less in
// summer time.
int timeZoneOf(const SYSCFG& config);
uint32_t system_get_time();
void system_set_time(uint32_t ctime);
