/*
 * Reads what a recording's file name tells: its number, its event kind and, for an event, the
 * time. The name is taken apart from both ends, the number and dash in front, the extension and
 * kind digit behind, and what is left is tried as a time. A name that does not fit falls back on
 * the folder for the kind, with time 0.
 */
#include "qrformat/names.h"

#include <ctime>

namespace qrf {

namespace {

constexpr std::size_t kNumberDigits = 8;

bool digits(std::string_view s)
{
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

// Expects digits only, which callers check first; the longest text passed, eight digits, fits in
// 32 bits.
uint32_t value_of(std::string_view s)
{
    uint32_t v = 0;
    for (const char c : s) v = v * 10 + static_cast<uint32_t>(c - '0');
    return v;
}

// The event kind of a name's suffix digit.
std::optional<uint16_t> kind_of(char suffix)
{
    switch (suffix) {
    case '1': return uint16_t{0};
    case '2': return uint16_t{1};
    case '3': return uint16_t{2};
    default: return std::nullopt;
    }
}

// "YYYYMMDD-HHMMSS" as the recorder wrote it from the broken-down clock.
std::optional<uint32_t> time_of(std::string_view t)
{
    if (t.size() != 15 || t[8] != '-' || !digits(t.substr(0, 8)) || !digits(t.substr(9))) return std::nullopt;
    std::tm tm{};
    tm.tm_year = static_cast<int>(value_of(t.substr(0, 4))) - 1900;
    tm.tm_mon = static_cast<int>(value_of(t.substr(4, 2))) - 1;
    tm.tm_mday = static_cast<int>(value_of(t.substr(6, 2)));
    tm.tm_hour = static_cast<int>(value_of(t.substr(9, 2)));
    tm.tm_min = static_cast<int>(value_of(t.substr(11, 2)));
    tm.tm_sec = static_cast<int>(value_of(t.substr(13, 2)));
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 60)
        return std::nullopt;
    // timegm takes the fields as UTC, so the result does not depend on the computer's time zone.
    const time_t secs = timegm(&tm);
    if (secs < 0 || secs > static_cast<time_t>(UINT32_MAX)) return std::nullopt;
    return static_cast<uint32_t>(secs);
}

}  // namespace

std::optional<uint32_t> recording_number(std::string_view name)
{
    if (name.size() <= kNumberDigits || name[kNumberDigits] != '-' || !digits(name.substr(0, kNumberDigits)))
        return std::nullopt;
    return value_of(name.substr(0, kNumberDigits));
}

NameInfo name_info(std::string_view folder, std::string_view file_name)
{
    NameInfo from_folder{static_cast<uint16_t>(folder == "event" ? 1 : 0), 0};
    constexpr std::string_view kExtension = ".qr";
    if (!recording_number(file_name) || !file_name.ends_with(kExtension)) return from_folder;
    // The lengths cannot wrap below zero: the dash at index 8 is not part of ".qr", so the
    // extension lies wholly behind it. "00000123-YYYYMMDD-HHMMSS-2.qr" leaves "YYYYMMDD-HHMMSS-2",
    // which is kind 1.
    std::string_view rest = file_name.substr(kNumberDigits + 1, file_name.size() - kNumberDigits - 1 - kExtension.size());
    // rest: "YYYYMMDD-HHMMSS-K" or "NOGPSNNNNNNNN-K"
    if (rest.size() < 2 || rest[rest.size() - 2] != '-') return from_folder;
    const auto kind = kind_of(rest.back());
    if (!kind) return from_folder;
    const std::string_view when = rest.substr(0, rest.size() - 2);
    NameInfo info{*kind, 0};
    if (*kind != 0) {
        // A NOGPS name is no time and leaves event_time at 0, but the kind from its suffix still
        // counts.
        if (const auto t = time_of(when)) info.event_time = *t;
    }
    return info;
}

}  // namespace qrf
