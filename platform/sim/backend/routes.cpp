/*
 * Resolves a path, as the unit's code names it, to an area and, for files, to a host path. Exact
 * device names are compared first, then the numbered GPIO lines, then the two mount points, and a
 * path that matches none of them gives Area::None. The work is purely on the text of the path: the
 * disk is not consulted, so a result may name a file that does not exist.
 */
#include "backend/routes.h"

#include <charconv>

#include "plat/board.h"

namespace sim {
namespace {

// "/mnt/mmc/a/b" under the mount point "/mnt/mmc" gives "a/b"; false when the path is not
// under it or climbs out of it.
bool under(const std::filesystem::path& path, std::string_view mount, std::filesystem::path& rest)
{
    const std::filesystem::path m(mount);
    auto pi = path.begin();
    // Whole components are compared, so "/mnt/mmcx/a" is not taken to be under "/mnt/mmc".
    for (auto mi = m.begin(); mi != m.end(); ++mi, ++pi)
        if (pi == path.end() || *pi != *mi) return false;
    rest.clear();
    for (; pi != path.end(); ++pi) {
        // Any ".." after the mount is refused, even in "a/../b", which would stay inside.
        if (*pi == "..") return false;
        if (pi->empty() || *pi == ".") continue;
        rest /= *pi;
    }
    return true;
}

int gpio_line(std::string_view path)
{
    // The line's file is the format's text with the number in place of its "%d".
    constexpr std::string_view format = board::kGpioPathFormat;
    constexpr std::string_view prefix = format.substr(0, format.find("%d"));
    if (!path.starts_with(prefix)) return -1;
    const auto digits = path.substr(prefix.size());
    int line = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), line);
    // The number must run to the end of the path: "12x" stops at the "x" and is refused.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return -1;
    return line >= 0 && line < board::kGpioLines ? line : -1;
}

}  // namespace

Route route(std::string_view unit_path, const std::filesystem::path& card_dir,
            const std::filesystem::path& usr_dir)
{
    if (unit_path == board::kControlDevice) return {Area::Control};
    if (unit_path == board::kAudioDevice) return {Area::Audio};
    if (unit_path == board::kGpsPort) return {Area::Serial};
    if (unit_path == board::kWatchdogDevice) return {Area::Watchdog};
    if (unit_path == board::kMemDevice) return {Area::Mem};
    if (const int line = gpio_line(unit_path); line >= 0) return {Area::Gpio, {}, line};

    const std::filesystem::path path(unit_path);
    if (!path.is_absolute()) return {};
    std::filesystem::path rest;
    if (under(path, board::kCardMount, rest)) return {Area::Card, card_dir / rest};
    if (under(path, board::kUnitStorage, rest)) return {Area::Usr, usr_dir / rest};
    return {};
}

}  // namespace sim
