/*
 * Keeps the card's files as byte strings in one map keyed by path, and backs the plat calls with
 * it. Opening a path copies its bytes into a fresh anonymous memory file, so the descriptor is a
 * real one and read, write, lseek, ftruncate and close go straight to the system. Writes through a
 * descriptor therefore never reach the map, and the next open starts again from the bytes last
 * put. The remaining calls answer with fixed results.
 */
#include "card_in_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <vector>

#include "plat/plat.h"

namespace fuzzcard {

namespace {

std::map<std::string, std::vector<uint8_t>>& files()
{
    // Built on first use and shared by both namespaces here. It outlives a single input, so a
    // target calls clear() before the next one.
    static std::map<std::string, std::vector<uint8_t>> all;
    return all;
}

// A descriptor of an anonymous memory file holding the bytes, at offset 0.
int memory_file(const std::vector<uint8_t>& bytes)
{
    const int fd = ::memfd_create("card-file", 0);
    if (fd < 0) return -1;
    // A write may take fewer bytes than asked, so the loop goes on from `done`. Empty input skips
    // it and gives an empty file.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

}  // namespace

void put_file(const std::string& path, std::span<const uint8_t> bytes) { files()[path].assign(bytes.begin(), bytes.end()); }

void clear() { files().clear(); }

}  // namespace fuzzcard

namespace plat {

// Flags and mode are ignored: a path that was not put fails with ENOENT even when the caller asks
// to create it.
int open(const char* path, int, mode_t)
{
    const auto it = fuzzcard::files().find(path);
    if (it == fuzzcard::files().end()) {
        errno = ENOENT;
        return -1;
    }
    return fuzzcard::memory_file(it->second);
}
int close(int fd) { return ::close(fd); }
ssize_t read(int fd, void* buf, size_t count) { return ::read(fd, buf, count); }
ssize_t write(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }
off_t lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int ioctl(int, unsigned long) { return 0; }
int ioctl(int, unsigned long, void*) { return 0; }
int ioctl(int, unsigned long, long) { return 0; }
void* mmap(void*, size_t, int, int, int, off_t) { return MAP_FAILED; }
int munmap(void*, size_t) { return 0; }

FILE* fopen(const char* path, const char* mode)
{
    const int fd = open(path, 0, 0);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, mode);
    // On success the stream owns the descriptor and fclose closes it; only a failed fdopen leaves
    // it to be closed here.
    if (f == nullptr) ::close(fd);
    return f;
}

int stat(const char* path, struct stat* st)
{
    const auto it = fuzzcard::files().find(path);
    if (it == fuzzcard::files().end()) {
        errno = ENOENT;
        return -1;
    }
    *st = {};
    st->st_mode = S_IFREG | 0644;
    // The size comes from the map, so writes through an open descriptor don't change it.
    st->st_size = static_cast<off_t>(it->second.size());
    return 0;
}
int unlink(const char*) { return 0; }
int rename(const char*, const char*) { return 0; }
int mkdir(const char*, mode_t) { return 0; }
// An empty folder: no entries, and no list for the caller to free.
int scandir(const char*, struct dirent*** namelist)
{
    *namelist = nullptr;
    return 0;
}
void sync() {}
int system(const char*) { return 0; }
int tcgetattr(int, struct termios* tio)
{
    *tio = {};
    return 0;
}
int tcsetattr(int, int, const struct termios*) { return 0; }
int tcflush(int, int) { return 0; }
int gettimeofday(struct timeval* tv)
{
    *tv = {};
    return 0;
}
int settimeofday(const struct timeval*) { return 0; }
int usleep(useconds_t) { return 0; }
unsigned sleep(unsigned) { return 0; }
// No thread starts and the start routine never runs; the caller gets the error for lack of
// resources.
int thread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }
int thread_join(pthread_t, void**) { return 0; }
int thread_tryjoin(pthread_t, void**) { return 0; }
int thread_cancel(pthread_t) { return 0; }
void thread_allow_async_cancel() {}

}  // namespace plat
