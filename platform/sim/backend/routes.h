// Where a path of the unit leads: a device model, the card sandbox, the unit's own /usr, or
// nowhere.
#pragma once

#include <filesystem>
#include <string_view>

namespace sim {

enum class Area { None, Card, Usr, Control, Audio, Serial, Watchdog, Mem, Gpio };

struct Route {
    Area area = Area::None;
    std::filesystem::path host;  // Card and Usr: the sandbox file
    int gpio_line = -1;          // Gpio
};

// `card_dir` and `usr_dir` stand for "/mnt/mmc" and "/usr". A path that climbs out of them
// with ".." leads nowhere.
Route route(std::string_view unit_path, const std::filesystem::path& card_dir,
            const std::filesystem::path& usr_dir);

}  // namespace sim
