/*
 * Keeps one process-wide set of trace settings and writes the lines that pass it to standard
 * error. Masks are split at commas and applied item by item, each changing the result of those
 * before it. Every module's levels are one byte, bit n standing for level n, and a module without
 * an entry uses the default byte. A single mutex guards the settings; print() holds it only to
 * test the level and to copy the line format, so formatting and output run unlocked.
 */
#include "codec/trace.h"

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unistd.h>


namespace qrcodec::trace {
namespace {

struct Settings {
    uint8_t defaultLevels = 0;                  // "*" and every module not named yet
    // The transparent comparator lets a string_view be looked up without building a string for
    // each trace call.
    std::map<std::string, uint8_t, std::less<>> modules;
    std::string prefix = "12";
    int timeUnit = 0;
};

std::mutex lock;
Settings settings;
const auto started = std::chrono::steady_clock::now();

// The caller must hold the lock when s is the shared settings.
uint8_t levelsOf(const Settings& s, std::string_view module)
{
    const auto it = s.modules.find(module);
    return it == s.modules.end() ? s.defaultLevels : it->second;
}

// With levels 6 and 7 on (0xC0), "+3" gives 0xC8, "-7" gives 0x40 and "=3" gives 0x08.
uint8_t apply(uint8_t levels, char op, uint8_t bits)
{
    switch (op) {
    case '+': return static_cast<uint8_t>(levels | bits);
    case '-': return static_cast<uint8_t>(levels & ~bits);
    default: return bits;
    }
}

// Empty text passes, so "CE=" turns every level of CE off and "GT_prefix=" removes all fields.
bool allDigits(std::string_view text, char highest)
{
    for (char c : text) {
        if (c < '0' || c > highest) return false;
    }
    return true;
}

void applyItem(Settings& s, std::string_view item)
{
    // The two GT_ settings must be recognised before the general form, which would take
    // "GT_prefix=12" for a module with levels 1 and 2.
    if (item.starts_with("GT_prefix=")) {
        const auto digits = item.substr(10);
        if (allDigits(digits, '9')) s.prefix = std::string(digits);
        return;
    }
    if (item.starts_with("GT_time=")) {
        const auto digit = item.substr(8);
        if (digit.size() == 1 && allDigits(digit, '3')) s.timeUnit = digit[0] - '0';
        return;
    }
    const auto at = item.find_first_of("+-=");
    if (at == 0 || at == std::string_view::npos) return;
    const auto levels = item.substr(at + 1);
    if (!allDigits(levels, '7')) return;
    uint8_t bits = 0;
    for (char c : levels) bits = static_cast<uint8_t>(bits | (1u << (c - '0')));

    const auto module = item.substr(0, at);
    const char op = item[at];
    if (module == "*") {
        s.defaultLevels = apply(s.defaultLevels, op, bits);
        // Modules already named change too, so "CE+2,*=7" leaves CE with level 7 alone.
        for (auto& [name, moduleLevels] : s.modules) moduleLevels = apply(moduleLevels, op, bits);
        return;
    }
    // A module named for the first time starts from the defaults of that moment; later only "*" or
    // its own items change it.
    const uint8_t current = levelsOf(s, module);
    s.modules.insert_or_assign(std::string(module), apply(current, op, bits));
}

}  // namespace

void reset()
{
    const std::scoped_lock guard(lock);
    settings = Settings{};
}

void set(std::string_view mask)
{
    const std::scoped_lock guard(lock);
    while (!mask.empty()) {
        const auto comma = mask.find(',');
        applyItem(settings, mask.substr(0, comma));
        mask = comma == std::string_view::npos ? std::string_view{} : mask.substr(comma + 1);
    }
}

bool enabled(std::string_view module, int level)
{
    // Keeps the shift below within the eight bits of the mask.
    if (level < 0 || level > 7) return false;
    const std::scoped_lock guard(lock);
    return (levelsOf(settings, module) >> level) & 1u;
}

void print(std::string_view module, int level, const char* format, ...)
{
    // enabled() releases the lock before returning; the mutex is not recursive, so it could not be
    // called with the lock held.
    if (!enabled(module, level)) return;
    std::string prefix;
    int timeUnit = 0;
    {
        const std::scoped_lock guard(lock);
        prefix = settings.prefix;
        timeUnit = settings.timeUnit;
    }

    std::string line;
    char field[64];
    for (char c : prefix) {
        switch (c) {
        case '1': line.append("[").append(module).append("] "); break;
        case '2': std::snprintf(field, sizeof field, "%d ", level); line += field; break;
        case '3':
            std::snprintf(field, sizeof field, "T:0x%lx ", static_cast<unsigned long>(pthread_self()));
            line += field;
            break;
        case '4': std::snprintf(field, sizeof field, "P:%d ", static_cast<int>(getpid())); line += field; break;
        case '5': {
            // Unit 3 has no entry in the tables below, so it must leave before they are indexed.
            if (timeUnit == 3) break;
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - started).count();
            static constexpr const char* units[] = {"us", "ms", "s"};
            static constexpr long long divisors[] = {1, 1000, 1000000};
            // Whole units only: 1,500,000 microseconds print as "@1500ms" or "@1s".
            std::snprintf(field, sizeof field, "@%lld%s ", us / divisors[timeUnit], units[timeUnit]);
            line += field;
            break;
        }
        default: break;
        }
    }

    char text[512];
    va_list args;
    va_start(args, format);
    // Messages longer than 511 characters are cut.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    line.append(text).push_back('\n');
    // The line goes out in one call, so that lines from different threads do not mix within it.
    std::fputs(line.c_str(), stderr);
}

}  // namespace qrcodec::trace

void GT_set(const char* mask)
{
    if (mask != nullptr) qrcodec::trace::set(mask);
}
