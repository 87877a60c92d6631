// The GPIO lines "/proc/gio/gio0" to "/proc/gio/gio103": one character "1" or "0" per read,
// levels set by writing "1" or "0" (changes logged). Line 20 reports the card: 1 when removed.
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <sys/types.h>
#include <vector>

#include "plat/board.h"
#include "unit/event_log.h"

namespace sim {

class Gpio {
public:
    static constexpr int kCardLine = 20;

    Gpio(EventLog& log, std::function<bool()> card_removed);
    ssize_t read(int line, void* buf, size_t count);
    ssize_t write(int line, const void* buf, size_t count);
    int level(int line) const;
    // Adds an observer of every line change.
    void on_change(std::function<void(int, int)> observer);

private:
    EventLog& log_;
    std::function<bool()> card_removed_;
    mutable std::mutex mutex_;
    std::array<int, board::kGpioLines> levels_{};
    std::vector<std::function<void(int, int)>> observers_;
};

}  // namespace sim
