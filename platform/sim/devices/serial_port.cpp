/*
 * Feeds a pseudo-terminal from a source of timed bytes, and does so only when a read asks for
 * them. Each read first fetches the bytes due since the last feed, writes them to the master side,
 * then reads the slave descriptor. A read that has to wait sleeps on the simulated clock in short
 * steps and feeds again after each. The mutex is not held during those sleeps, so other calls can
 * get in.
 */
#include "devices/serial_port.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr int64_t kPollUs = 10000;

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

}  // namespace

SerialPort::~SerialPort() { close_master(); }

void SerialPort::close_master()
{
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

int SerialPort::open(int flags)
{
    std::lock_guard lock(mutex_);
    close_master();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        close_master();
        errno = ENODEV;
        return -1;
    }
    // A full receive buffer loses the bytes that come next, as a UART's overrun does, rather
    // than stopping the reader that feeds it.
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Raw mode, because a line in its usual mode would hold input back until a newline and echo it
    // to the master.
    termios raw{};
    if (::tcgetattr(master_, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(master_, TCSANOW, &raw);
    }
    const int slave = ::open(::ptsname(master_), (flags & ~O_CREAT) | O_NOCTTY);
    if (slave < 0) close_master();
    // Feeding starts from this moment, so bytes due before the open are not delivered.
    fed_until_us_ = clock_.now_us();
    return slave;
}

void SerialPort::close(int fd)
{
    ::close(fd);
    std::lock_guard lock(mutex_);
    close_master();
}

void SerialPort::set_source(Source source)
{
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
}

void SerialPort::feed()
{
    std::lock_guard lock(mutex_);
    const int64_t now = clock_.now_us();
    if (master_ < 0 || !source_ || now <= fed_until_us_) return;
    const std::string bytes = source_(fed_until_us_, now);
    // The next range starts where this one ends, so no stretch is asked for twice, and time moves
    // on even when the write below drops bytes.
    fed_until_us_ = now;
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

ssize_t SerialPort::read(int fd, void* buf, size_t count)
{
    feed();
    const int flags = ::fcntl(fd, F_GETFL);
    if ((flags & O_NONBLOCK) || readable(fd)) return ::read(fd, buf, count);
    // Blocking read with nothing there: the line's VMIN/VTIME rules, in sim time.
    termios tio{};
    ::tcgetattr(fd, &tio);
    const int64_t vtime_us = static_cast<int64_t>(tio.c_cc[VTIME]) * 100000;
    if (tio.c_cc[VMIN] == 0) {
        if (vtime_us > 0) {
            const int64_t until = clock_.now_us() + vtime_us;
            while (clock_.now_us() < until && !readable(fd)) {
                // With VTIME 5 the wait is 500000 us in steps of at most 10000; the min keeps the
                // last step from passing the end.
                clock_.sleep_until(std::min(until, clock_.now_us() + kPollUs));
                feed();
            }
        }
        if (!readable(fd)) return 0;
        return ::read(fd, buf, count);
    }
    while (!readable(fd)) {
        clock_.sleep_for(kPollUs);
        feed();
    }
    return ::read(fd, buf, count);
}

ssize_t SerialPort::write(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }

}  // namespace sim
