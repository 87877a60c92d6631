// Configuration file and clock.
#pragma once

#include <cstdint>

#include "qrformat/records.h"

inline constexpr const char* kConfigPath = "/mnt/mmc/_qr.cfg";
// Where SaveConfig writes the settings before they replace the file.
inline constexpr const char* kConfigSavePath = "/mnt/mmc/_qr.tmp";

// Reads the configuration file over `config` (fields a short file does not reach keep their
// values); -1 when the file cannot be opened.
int readConfigFile(SYSCFG& config);
void loadconfig();
void SaveConfig();
uint32_t system_get_time();
void system_set_time(uint32_t ctime);
