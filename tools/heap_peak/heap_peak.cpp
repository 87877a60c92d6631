// Preloaded into a program (LD_PRELOAD) to measure its heap high-water mark: the largest sum
// of live allocations (usable sizes, as the allocator hands them out) over the whole run,
// written to standard error at exit (also when the program ends with _Exit). Every allocation, new and delete included, ends in the
// C library's malloc family, which this wraps through glibc's own entry points.
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

void* counted(void* p)
{
    if (p == nullptr) return p;
    const std::size_t size = malloc_usable_size(p);
    const std::size_t now = live.fetch_add(size) + size;
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}

void uncount(void* p)
{
    if (p != nullptr) live.fetch_sub(malloc_usable_size(p));
}

void report() { std::fprintf(stderr, "heap peak: %zu bytes\n", peak.load()); }

struct ReportAtExit {
    ~ReportAtExit() { report(); }
} report_at_exit;

}  // namespace

extern "C" {

void* malloc(std::size_t n) { return counted(__libc_malloc(n)); }
void* calloc(std::size_t n, std::size_t size) { return counted(__libc_calloc(n, size)); }
void free(void* p)
{
    uncount(p);
    __libc_free(p);
}
void* realloc(void* p, std::size_t n)
{
    const std::size_t old = p != nullptr ? malloc_usable_size(p) : 0;
    void* q = __libc_realloc(p, n);
    if (q == nullptr && n != 0) return nullptr;  // the old block stays, and stays counted
    live.fetch_sub(old);
    return counted(q);
}
void* memalign(std::size_t align, std::size_t n) { return counted(__libc_memalign(align, n)); }
void* aligned_alloc(std::size_t align, std::size_t n) { return counted(__libc_memalign(align, n)); }
// A program may end without running destructors (the virtual unit leaves its firmware threads
// running and ends with _Exit).
[[noreturn]] void _Exit(int status)
{
    report();
    std::fflush(stderr);
    syscall(SYS_exit_group, status);
    __builtin_unreachable();
}

int posix_memalign(void** out, std::size_t align, std::size_t n)
{
    void* p = __libc_memalign(align, n);
    if (p == nullptr) return ENOMEM;
    *out = counted(p);
    return 0;
}

}  // extern "C"
