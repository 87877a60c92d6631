// Card preparation at boot and after write errors.
#pragma once

#include <cstdint>
#include <cstdio>

void* check_filesystem_thread(void* arg);
uint32_t getSDSize();
void checkLastFileIndex();
void* checkLastFileIndex_thread(void* arg);
int CheckWriteProtect();

// Readers of the shell tools' output files. Lines are read with a limit of 256 characters
// (the rest of a longer line is skipped) and numbers saturate instead of overflowing.
// The size in KiB from df's output (second field of the second line); 0 when absent.
uint32_t dfCardSize(FILE* fp);
// The file number of the first recording name (8 digits and '-') of a reverse listing, from
// its first 8 characters; 0 when the listing holds none.
uint32_t listingFileNumber(FILE* fp);
