// Disk space management: quotas and relief of a full card.
#pragma once

#include <cstdint>
#include <cstdio>

int CheckAndGetFreeDiskSize(const char* path, uint32_t nLimit);
int checkDiskSpace();
int wsk_remove_files(unsigned int reduce_size);

// The KB in use at the start of du's report; 0 when the report is empty.
uint32_t duOccupied(FILE* fp);
