/*
 * Keeps the level of the output lines and passes changes on to observers. A write is checked for
 * direction, then for its character, then against the stored level, and just a real change is
 * logged and reported. Card detect has no stored level to read: it is asked from the callback.
 */
#include "devices/gpio.h"

#include <cerrno>
#include <cstdio>

namespace sim {

Gpio::Gpio(EventLog& log, std::function<bool()> card_removed) : log_(log), card_removed_(std::move(card_removed)) {}

int Gpio::level(int line) const
{
    if (line == board::kGioCardDetect) return card_removed_() ? 1 : 0;
    std::lock_guard lock(mutex_);
    // at() throws for a line number outside the board's range.
    return levels_.at(static_cast<size_t>(line));
}

ssize_t Gpio::read(int line, void* buf, size_t count)
{
    if (count == 0) return 0;
    *static_cast<char*>(buf) = level(line) ? '1' : '0';
    return 1;
}

ssize_t Gpio::write(int line, const void* buf, size_t count)
{
    if (count == 0) return 0;
    if (board::gpio_direction(line) == board::GpioDirection::Input) {
        // The firmware's fault, not the board's: the write fails as the kernel's does, and the
        // unit names the line.
        log_.log("gpio", {num("line", line), str("error", "write to an input")});
        std::fprintf(stderr, "qr5150-sim: GPIO line %d is an input; the firmware wrote to it\n", line);
        errno = EPERM;
        return -1;
    }
    const char c = *static_cast<const char*>(buf);
    // Other characters count as written but change nothing; bytes after the first are ignored.
    if (c != '0' && c != '1') return static_cast<ssize_t>(count);
    const int value = c == '1' ? 1 : 0;
    std::vector<std::function<void(int, int)>> observers;
    {
        std::lock_guard lock(mutex_);
        if (levels_.at(static_cast<size_t>(line)) == value) return static_cast<ssize_t>(count);
        levels_[static_cast<size_t>(line)] = value;
        log_.log("gpio", {num("line", line), num("value", value)});
        // Copied so that observers run without the lock and may call level() or write()
        // themselves.
        observers = observers_;
    }
    for (const auto& observer : observers) observer(line, value);
    return static_cast<ssize_t>(count);
}

void Gpio::on_change(std::function<void(int, int)> observer)
{
    std::lock_guard lock(mutex_);
    observers_.push_back(std::move(observer));
}

}  // namespace sim
