// Card preparation at boot and after write errors.
#pragma once

#include <cstdint>

void* check_filesystem_thread(void* arg);
uint32_t getSDSize();
void checkLastFileIndex();
void* checkLastFileIndex_thread(void* arg);
int CheckWriteProtect();
