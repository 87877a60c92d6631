// Disk space management: quotas and relief of a full card.
#pragma once

#include <cstdint>

int CheckAndGetFreeDiskSize(const char* path, uint32_t nLimit);
int checkDiskSpace();
int wsk_remove_files(unsigned int reduce_size);
