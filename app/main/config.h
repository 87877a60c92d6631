// Configuration file and clock.
#pragma once

#include <cstdint>

inline constexpr const char* kConfigPath = "/mnt/mmc/_qr.cfg";

void loadconfig();
void SaveConfig();
uint32_t system_get_time();
void system_set_time(uint32_t ctime);
