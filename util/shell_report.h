// The output files of the unit's shell tools (df, du, ls), read back line by line.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr int kReportLineLimit = 256;

// Reads one line of at most kReportLineLimit - 1 characters into `line`; the rest of a longer
// line is skipped so that the next read starts on the next line. False at the end of the file.
bool readReportLine(FILE* fp, char (&line)[kReportLineLimit]);

// The decimal number at the start of `text` (after blanks), saturating at the largest 32-bit
// value instead of overflowing; 0 when there is none.
uint32_t reportNumber(const char* text);
