// The board's backend: every call goes to the kernel unchanged.
#include "plat/plat.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace plat {

namespace {

struct ThreadStart {
    void* (*body)(void*);
    void* arg;
};

// A thread of the firmware can be cancelled only inside its sleeps: anywhere else it could be
// cut off inside the allocator, a printf, the codec or between taking a lock and recording
// its owner. Cancellation stays deferred and disabled outside the sleeps, so a clean-up
// handler pushed before the first sleep always runs.
void* start_thread(void* raw)
{
    ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
    return start->body(start->arg);
}

// Runs a sleep as the one place where a pending cancellation takes effect.
template <class Sleep>
auto cancellable(Sleep sleep)
{
    int state = 0;
    ::pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &state);
    ::pthread_testcancel();
    const auto result = sleep();
    ::pthread_setcancelstate(state, nullptr);
    return result;
}

}  // namespace

int open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int close(int fd) { return ::close(fd); }
ssize_t read(int fd, void* buf, size_t count) { return ::read(fd, buf, count); }
ssize_t write(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }
off_t lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int ioctl(int fd, unsigned long request) { return ::ioctl(fd, request); }
int ioctl(int fd, unsigned long request, void* record) { return ::ioctl(fd, request, record); }
int ioctl(int fd, unsigned long request, long value) { return ::ioctl(fd, request, value); }
void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    return ::mmap(addr, length, prot, flags, fd, offset);
}
int munmap(void* addr, size_t length) { return ::munmap(addr, length); }
FILE* fopen(const char* path, const char* mode) { return std::fopen(path, mode); }
int stat(const char* path, struct stat* st) { return ::stat(path, st); }
int unlink(const char* path) { return ::unlink(path); }
int rename(const char* from, const char* to) { return std::rename(from, to); }
int mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int scandir(const char* dir, struct dirent*** namelist)
{
    return ::scandir(dir, namelist, nullptr, alphasort);
}
void sync() { ::sync(); }
int system(const char* command) { return std::system(command); }
int tcgetattr(int fd, struct termios* tio) { return ::tcgetattr(fd, tio); }
int tcsetattr(int fd, int actions, const struct termios* tio) { return ::tcsetattr(fd, actions, tio); }
int tcflush(int fd, int queue) { return ::tcflush(fd, queue); }
int gettimeofday(struct timeval* tv) { return ::gettimeofday(tv, nullptr); }
int settimeofday(const struct timeval* tv) { return ::settimeofday(tv, nullptr); }
int usleep(useconds_t usec)
{
    return cancellable([usec] { return ::usleep(usec); });
}
unsigned sleep(unsigned seconds)
{
    return cancellable([seconds] { return ::sleep(seconds); });
}
int thread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg)
{
    auto start = std::make_unique<ThreadStart>(ThreadStart{body, arg});
    const int rc = ::pthread_create(thread, attr, start_thread, start.get());
    if (rc == 0) start.release();
    return rc;
}
int thread_join(pthread_t thread, void** result) { return ::pthread_join(thread, result); }
int thread_tryjoin(pthread_t thread, void** result) { return ::pthread_tryjoin_np(thread, result); }
int thread_cancel(pthread_t thread) { return ::pthread_cancel(thread); }

}  // namespace plat
