// The GPIO lines "/proc/gio/gio0" to "/proc/gio/gio103": one character "1" or "0" per read,
// levels set by writing "1" or "0" (changes logged). The card-detect line reports the card: 1
// when removed. A line the board wires as an input refuses writes (EPERM), and the refusal is
// logged with the line; lines the board leaves unused keep whatever level is written.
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
