// The one thin layer between the firmware and the unit.
//
// Every device, file, shell, clock, sleep and thread call of the firmware goes through these
// functions, under the names and with the contracts of the POSIX calls they stand for. Two
// backends implement all of them: platform/linux passes them to the kernel unchanged (the
// board), platform/sim routes them to the virtual unit (device models, the card sandbox and
// the sim clock). The backend is chosen at link time; the firmware never asks which one it has.
#pragma once

#include <cstddef>
#include <cstdio>
#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <termios.h>

namespace plat {

// Files and devices. Paths are the unit's own ("/dev/vorn", "/mnt/mmc/...", "/usr/...").
int open(const char* path, int flags, mode_t mode = 0);
int close(int fd);
ssize_t read(int fd, void* buf, size_t count);
ssize_t write(int fd, const void* buf, size_t count);
off_t lseek(int fd, off_t offset, int whence);
int ftruncate(int fd, off_t length);
// A request without an argument, with a pointer to a record, or with a value.
int ioctl(int fd, unsigned long request);
int ioctl(int fd, unsigned long request, void* record);
int ioctl(int fd, unsigned long request, long value);
void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
int munmap(void* addr, size_t length);

// Text files written by shell commands, read line by line.
FILE* fopen(const char* path, const char* mode);

int stat(const char* path, struct stat* st);
int unlink(const char* path);
// Replaces `to` by `from` (same file system) in one step.
int rename(const char* from, const char* to);
int mkdir(const char* path, mode_t mode);
// Directory listing in alphabetical order (alphasort); the caller frees it as scandir's.
int scandir(const char* dir, struct dirent*** namelist);
void sync();

// A shell command line, as the unit's shell runs it.
int system(const char* command);

// Serial line settings.
int tcgetattr(int fd, struct termios* tio);
int tcsetattr(int fd, int actions, const struct termios* tio);
int tcflush(int fd, int queue);

// The system clock (wall time) and the sleeps. Every timed wait of the firmware is one of
// these sleeps, and they are the only points where a cancelled thread ends (both backends).
int gettimeofday(struct timeval* tv);
int settimeofday(const struct timeval* tv);
int usleep(useconds_t usec);
unsigned sleep(unsigned seconds);

// Threads. Bodies are plain thread entry functions. Cancellation is deferred to the
// thread's next sleep (usleep or sleep above) and runs its clean-up handlers
// (pthread_cleanup_push) as pthread_cancel does.
int thread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg);
int thread_join(pthread_t thread, void** result);
// Joins the thread if it has ended already: 0 when joined, EBUSY while it still runs.
int thread_tryjoin(pthread_t thread, void** result);
int thread_cancel(pthread_t thread);

}  // namespace plat
