// The virtual unit's backend of the platform layer: device paths go to the device models, card
// and /usr paths to the sandbox (through the card model), time and threads to the sim clock.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "backend/routes.h"
#include "plat/board.h"
#include "plat/plat.h"
#include "shell/shell.h"
#include "unit/unit.h"
#include "unit/unit_impl.h"

namespace plat {
namespace {

using sim::Area;

sim::Unit::Impl& unit() { return sim::Unit::get().impl(); }

template <class T>
T fail(int error, T result)
{
    errno = error;
    return result;
}

sim::Route route(const char* path)
{
    auto& u = unit();
    return path ? sim::route(path, u.card_dir, u.usr_dir) : sim::Route{};
}

// The device calls in which a device model may wait in sim time, as a stall report names them.
const std::string kGpsRead = std::string("read of ") + board::kGpsPort;
const std::string kAudioWrite = std::string("write to ") + board::kAudioDevice;

bool is_host(Area area) { return area == Area::Card || area == Area::Usr || area == Area::Serial; }

// The device model a call of the firmware lands in, for the account of the models' CPU time.
sim::Model model_of(Area area)
{
    switch (area) {
    case Area::Card: return sim::Model::Card;
    case Area::Audio: return sim::Model::Audio;
    case Area::Serial: return sim::Model::Gps;
    default: return sim::Model::Other;
    }
}

// The requests the firmware polls every few milliseconds: the picture counter, the key word, a
// sensor sample, the sound codec's status, the watchdog's keep-alive. Each is answered from a
// word or two of a model's state in less time than one read of the thread's CPU clock, which is
// a system call (over a microsecond under some hypervisors): metered, they made most of the
// models' account and 1.6 % of a lockstep drive's CPU time. They count as the firmware's,
// as a driver call would on the board; the camera meters the drawing of a new picture itself.
bool polled(Area area, unsigned long request)
{
    switch (area) {
    case Area::Control:
        return request == board::kReqFrameCount || request == board::kReqKeyStatus || request == board::kReqSensor;
    case Area::Audio: return request == board::kAudioReqStatus;
    case Area::Watchdog: return request == board::kWatchdogKeepAlive;
    default: return false;
    }
}

int watchdog_request(sim::Unit::Impl& u, unsigned long request)
{
    if (request != board::kWatchdogKeepAlive) return fail(ENOTTY, -1);
    u.watchdog.keep_alive();
    return 0;
}

std::optional<sim::CpuMeter::Scope> in_model(Area area, unsigned long request = 0)
{
    if (polled(area, request)) return std::nullopt;
    return std::optional<sim::CpuMeter::Scope>(std::in_place, unit().meter, model_of(area));
}

}  // namespace

int open(const char* path, int flags, mode_t mode)
{
    auto& u = unit();
    const sim::Route r = route(path);
    int fd = -1;
    const auto metered = in_model(r.area);
    switch (r.area) {
    case Area::None: return fail(ENOENT, -1);
    case Area::Card: fd = u.card.open(r.host, flags, mode); break;
    case Area::Usr: fd = ::open(r.host.c_str(), flags, mode); break;
    case Area::Serial: fd = u.serial.open(flags); break;
    case Area::Audio: u.audio.open(); break;
    case Area::Watchdog: u.watchdog.open(); break;
    default: break;
    }
    if (!is_host(r.area)) return u.fds.add_fake({r.area, r.gpio_line});
    if (fd >= 0 && !u.fds.add_host(fd, {r.area, r.gpio_line})) {
        ::close(fd);
        return fail(EMFILE, -1);
    }
    return fd;
}

int close(int fd)
{
    auto& u = unit();
    const auto file = u.fds.remove(fd);
    if (!file) return fail(EBADF, -1);
    const auto metered = in_model(file->area);
    switch (file->area) {
    case Area::Card:
    case Area::Usr: return ::close(fd);
    case Area::Serial: u.serial.close(fd); return 0;
    case Area::Watchdog: u.watchdog.close(); return 0;
    default: return 0;
    }
}

ssize_t read(int fd, void* buf, size_t count)
{
    auto& u = unit();
    const auto file = u.fds.get(fd);
    if (!file) return fail(EBADF, ssize_t{-1});
    const auto metered = in_model(file->area);
    switch (file->area) {
    case Area::Card:
        if (const int e = u.card.readable()) return fail(e, ssize_t{-1});
        return ::read(fd, buf, count);
    case Area::Usr: return ::read(fd, buf, count);
    case Area::Serial: {
        const sim::SimClock::Call call(kGpsRead.c_str());
        return u.serial.read(fd, buf, count);
    }
    case Area::Audio: return u.audio.read(buf, count);
    case Area::Gpio: return u.gpio.read(file->gpio_line, buf, count);
    default: return fail(EINVAL, ssize_t{-1});
    }
}

ssize_t write(int fd, const void* buf, size_t count)
{
    auto& u = unit();
    const auto file = u.fds.get(fd);
    if (!file) return fail(EBADF, ssize_t{-1});
    const auto metered = in_model(file->area);
    switch (file->area) {
    case Area::Card: return u.card.write(fd, buf, count);
    case Area::Usr: return ::write(fd, buf, count);
    case Area::Serial: return u.serial.write(fd, buf, count);
    case Area::Audio: {
        const sim::SimClock::Call call(kAudioWrite.c_str());
        return u.audio.write(buf, count);
    }
    case Area::Gpio: return u.gpio.write(file->gpio_line, buf, count);
    case Area::Watchdog: u.watchdog.write(buf, count); return static_cast<ssize_t>(count);
    default: return fail(EINVAL, ssize_t{-1});
    }
}

off_t lseek(int fd, off_t offset, int whence)
{
    auto& u = unit();
    const auto file = u.fds.get(fd);
    if (!file) return fail(EBADF, off_t{-1});
    // Not metered: a seek moves a position the file table keeps and reaches no card, here as on
    // the board, and its system call costs less than two reads of the thread's CPU clock (the
    // recorder seeks before every record it writes).
    if (file->area == Area::Card) {
        if (const int e = u.card.readable()) return fail(e, off_t{-1});
        return ::lseek(fd, offset, whence);
    }
    if (file->area == Area::Usr) return ::lseek(fd, offset, whence);
    return fail(ESPIPE, off_t{-1});
}

int ftruncate(int fd, off_t length)
{
    auto& u = unit();
    const auto file = u.fds.get(fd);
    if (!file) return fail(EBADF, -1);
    const auto metered = in_model(file->area);
    if (file->area == Area::Card) return u.card.truncate(fd, length);
    if (file->area == Area::Usr) return ::ftruncate(fd, length);
    return fail(EINVAL, -1);
}

int ioctl(int fd, unsigned long request)
{
    auto& u = unit();
    const auto file = u.fds.get(fd);
    if (!file) return fail(EBADF, -1);
    const auto metered = in_model(file->area, request);
    switch (file->area) {
    case Area::Control: return u.control.command(request);
    case Area::Watchdog: return watchdog_request(u, request);
    default: return fail(ENOTTY, -1);
    }
}

int ioctl(int fd, unsigned long request, void* record)
{
    auto& u = unit();
    const auto file = u.fds.get(fd);
    if (!file) return fail(EBADF, -1);
    const auto metered = in_model(file->area, request);
    switch (file->area) {
    case Area::Control: return u.control.request(request, record);
    case Area::Audio:
        if (request == board::kAudioReqStatus) return u.audio.status(record);
        return u.audio.request(request, reinterpret_cast<long>(record));
    case Area::Watchdog: return watchdog_request(u, request);
    default: return fail(ENOTTY, -1);
    }
}

int ioctl(int fd, unsigned long request, long value)
{
    auto& u = unit();
    const auto file = u.fds.get(fd);
    if (!file) return fail(EBADF, -1);
    const auto metered = in_model(file->area, request);
    switch (file->area) {
    case Area::Audio: return u.audio.request(request, value);
    case Area::Control: return u.control.command(request);
    case Area::Watchdog: return watchdog_request(u, request);
    default: return fail(ENOTTY, -1);
    }
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    auto& u = unit();
    const auto file = u.fds.get(fd);
    if (!file) return fail(EBADF, MAP_FAILED);
    if (file->area == Area::Mem) return u.window.map(length, offset);
    if (is_host(file->area)) return ::mmap(addr, length, prot, flags, fd, offset);
    return fail(ENODEV, MAP_FAILED);
}

int munmap(void* addr, size_t length)
{
    auto window = unit().window.bytes();
    const auto* p = static_cast<const uint8_t*>(addr);
    if (p >= window.data() && p < window.data() + window.size()) return 0;
    return ::munmap(addr, length);
}

FILE* fopen(const char* path, const char* mode)
{
    auto& u = unit();
    const sim::Route r = route(path);
    const auto metered = in_model(r.area);
    if (r.area == Area::Usr) return std::fopen(r.host.c_str(), mode);
    if (r.area != Area::Card) return fail(ENOENT, static_cast<FILE*>(nullptr));
    const bool changes = mode && (mode[0] != 'r' || std::string_view(mode).find('+') != std::string_view::npos);
    if (const int e = changes ? u.card.writable() : u.card.readable()) return fail(e, static_cast<FILE*>(nullptr));
    return std::fopen(r.host.c_str(), mode);
}

int stat(const char* path, struct stat* st)
{
    auto& u = unit();
    const sim::Route r = route(path);
    const auto metered = in_model(r.area);
    switch (r.area) {
    case Area::None: return fail(ENOENT, -1);
    case Area::Card:
        if (const int e = u.card.readable()) return fail(e, -1);
        return ::stat(r.host.c_str(), st);
    case Area::Usr: return ::stat(r.host.c_str(), st);
    default:
        *st = {};
        st->st_mode = S_IFCHR | 0600;
        return 0;
    }
}

int unlink(const char* path)
{
    auto& u = unit();
    const sim::Route r = route(path);
    const auto metered = in_model(r.area);
    if (r.area == Area::Card) return u.card.unlink(r.host);
    if (r.area == Area::Usr) return ::unlink(r.host.c_str());
    return fail(r.area == Area::None ? ENOENT : EPERM, -1);
}

int rename(const char* from, const char* to)
{
    auto& u = unit();
    const sim::Route a = route(from);
    const sim::Route b = route(to);
    const auto metered = in_model(a.area);
    if (a.area == Area::None || b.area == Area::None) return fail(ENOENT, -1);
    if (a.area != b.area) return fail(EXDEV, -1);
    if (a.area == Area::Card) return u.card.rename(a.host, b.host);
    if (a.area == Area::Usr) return std::rename(a.host.c_str(), b.host.c_str());
    return fail(EPERM, -1);
}

int mkdir(const char* path, mode_t mode)
{
    auto& u = unit();
    const sim::Route r = route(path);
    const auto metered = in_model(r.area);
    if (r.area == Area::Card) return u.card.mkdir(r.host, mode);
    if (r.area == Area::Usr) return ::mkdir(r.host.c_str(), mode);
    return fail(r.area == Area::None ? ENOENT : EEXIST, -1);
}

int scandir(const char* dir, struct dirent*** namelist)
{
    auto& u = unit();
    const sim::Route r = route(dir);
    const auto metered = in_model(r.area);
    if (r.area == Area::Card) {
        if (const int e = u.card.readable()) return fail(e, -1);
    } else if (r.area != Area::Usr) {
        return fail(ENOENT, -1);
    }
    return ::scandir(r.host.c_str(), namelist, nullptr, alphasort);
}

void sync() {}

int system(const char* command)
{
    if (!command) return 1;  // a shell is available
    auto& u = unit();
    // The shell's tools work on the card.
    const auto metered = in_model(Area::Card);
    sim::ShellContext context{u.card, u.usr_dir, u.log, [&u](int64_t wall_s) { u.set_wall_us(wall_s * 1000000); }};
    return sim::run_shell(context, command);
}

int tcgetattr(int fd, struct termios* tio)
{
    const auto file = unit().fds.get(fd);
    if (!file || file->area != Area::Serial) return fail(file ? ENOTTY : EBADF, -1);
    return ::tcgetattr(fd, tio);
}

int tcsetattr(int fd, int actions, const struct termios* tio)
{
    const auto file = unit().fds.get(fd);
    if (!file || file->area != Area::Serial) return fail(file ? ENOTTY : EBADF, -1);
    return ::tcsetattr(fd, actions, tio);
}

int tcflush(int fd, int queue)
{
    const auto file = unit().fds.get(fd);
    if (!file || file->area != Area::Serial) return fail(file ? ENOTTY : EBADF, -1);
    return ::tcflush(fd, queue);
}

int gettimeofday(struct timeval* tv)
{
    const int64_t wall = unit().wall_us();
    tv->tv_sec = static_cast<time_t>(wall / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(wall % 1000000);
    return 0;
}

int settimeofday(const struct timeval* tv)
{
    if (!tv) return fail(EFAULT, -1);
    unit().set_wall_us(static_cast<int64_t>(tv->tv_sec) * 1000000 + tv->tv_usec);
    return 0;
}

int usleep(useconds_t usec)
{
    auto& clock = unit().clock;
    const sim::SimClock::Call call("usleep");
    if (usec == 0)
        clock.cancellation_point();
    else
        clock.sleep_for(usec, sim::SimClock::Cancel::Honoured);
    return 0;
}

unsigned sleep(unsigned seconds)
{
    auto& clock = unit().clock;
    const sim::SimClock::Call call("sleep");
    if (seconds == 0)
        clock.cancellation_point();
    else
        clock.sleep_for(static_cast<int64_t>(seconds) * 1000000, sim::SimClock::Cancel::Honoured);
    return 0;
}

int thread_create(pthread_t* thread, const pthread_attr_t*, void* (*body)(void*), void* arg)
{
    // The real-time attributes of the capture task are accepted but not applied: a spinning
    // real-time thread would starve a shared PC.
    return unit().clock.create_thread(thread, body, arg);
}

int thread_join(pthread_t thread, void** result) { return unit().clock.join(thread, result); }

int thread_tryjoin(pthread_t thread, void** result) { return unit().clock.tryjoin(thread, result); }

int thread_cancel(pthread_t thread) { return unit().clock.cancel(thread); }

}  // namespace plat
