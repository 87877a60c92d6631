/*
 * Reads text lines into a fixed buffer and turns their leading digits into numbers that cannot
 * wrap.
 */
#include "shell_report.h"

#include <cstring>
#include <limits>

bool readReportLine(FILE* fp, char (&line)[kReportLineLimit])
{
    if (std::fgets(line, kReportLineLimit, fp) == nullptr) return false;
    // No newline means a cut line or an unterminated last one.
    if (std::strchr(line, '\n') == nullptr) {
        for (int c = std::fgetc(fp); c != EOF && c != '\n'; c = std::fgetc(fp)) {
        }
    }
    return true;
}

uint32_t reportNumber(const char* text)
{
    while (*text == ' ' || *text == '\t') ++text;
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + static_cast<uint64_t>(*text - '0');
        // Tested after each digit, so the 64-bit value cannot overflow either.
        if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(value);
}
