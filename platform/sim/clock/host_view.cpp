#include "clock/host_view.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <type_traits>

namespace sim {
namespace {

constexpr bool kElf64 = sizeof(void*) == 8;
using Ehdr = std::conditional_t<kElf64, Elf64_Ehdr, Elf32_Ehdr>;
using Shdr = std::conditional_t<kElf64, Elf64_Shdr, Elf32_Shdr>;
using Sym = std::conditional_t<kElf64, Elf64_Sym, Elf32_Sym>;

// A file mapped read-only for as long as it is looked at.
class MappedFile {
public:
    explicit MappedFile(const char* path)
    {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0) {
            void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) bytes_ = {static_cast<const uint8_t*>(p), static_cast<size_t>(st.st_size)};
        }
        ::close(fd);
    }
    ~MappedFile()
    {
        if (!bytes_.empty()) ::munmap(const_cast<uint8_t*>(bytes_.data()), bytes_.size());
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // The `count` records of type T at `offset`, or none when they do not lie in the file.
    template <class T>
    std::span<const T> records(uint64_t offset, uint64_t count) const
    {
        if (offset > bytes_.size() || count > (bytes_.size() - offset) / sizeof(T)) return {};
        return {reinterpret_cast<const T*>(bytes_.data() + offset), static_cast<size_t>(count)};
    }

private:
    std::span<const uint8_t> bytes_;
};

// The symbol of the object's full symbol table (.symtab: static names too) whose extent holds
// `address`; the object was loaded at `base`.
std::string symtab_name(const MappedFile& file, uintptr_t address, uintptr_t base)
{
    const auto header = file.records<Ehdr>(0, 1);
    if (header.empty() || std::memcmp(header[0].e_ident, ELFMAG, SELFMAG) != 0 ||
        header[0].e_ident[EI_CLASS] != (kElf64 ? ELFCLASS64 : ELFCLASS32))
        return {};
    // A position-independent object's symbols count from where it was loaded.
    const uintptr_t offset = header[0].e_type == ET_DYN ? address - base : address;
    const auto sections = file.records<Shdr>(header[0].e_shoff, header[0].e_shnum);
    for (const Shdr& section : sections) {
        if (section.sh_type != SHT_SYMTAB || section.sh_link >= sections.size() || section.sh_entsize != sizeof(Sym))
            continue;
        const Shdr& strings = sections[section.sh_link];
        const auto names = file.records<char>(strings.sh_offset, strings.sh_size);
        for (const Sym& sym : file.records<Sym>(section.sh_offset, section.sh_size / sizeof(Sym))) {
            const unsigned type = sym.st_info & 0xF;
            if (sym.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_OBJECT)) continue;
            const bool inside = sym.st_size == 0 ? offset == sym.st_value
                                                 : offset >= sym.st_value && offset - sym.st_value < sym.st_size;
            if (inside && sym.st_name < names.size())
                return std::string(names.data() + sym.st_name, strnlen(names.data() + sym.st_name, names.size() - sym.st_name));
        }
    }
    return {};
}

// "ns::video_task(void*)" -> "ns::video_task": the name without its parameter list.
std::string readable(const std::string& mangled)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                                            &std::free);
    std::string name = status == 0 && plain ? plain.get() : mangled;
    if (name.empty() || name.back() != ')') return name;
    int depth = 0;
    for (size_t i = name.size(); i-- > 0;) {
        if (name[i] == ')') ++depth;
        if (name[i] == '(' && --depth == 0) return name.substr(0, i);
    }
    return name;
}

std::string read_line(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool is_futex(long nr)
{
#ifdef SYS_futex_time64
    // 32-bit systems wait with 64-bit time values through a call of their own.
    if (nr == SYS_futex_time64) return true;
#endif
    return nr == SYS_futex;
}

// The system calls a stalled thread is likely to sleep in, by name.
std::string syscall_name(long nr)
{
    switch (nr) {
    case SYS_read: return "read";
    case SYS_write: return "write";
    case SYS_clock_nanosleep: return "clock_nanosleep";
    case SYS_wait4: return "wait4";
    default: return "system call " + std::to_string(nr);
    }
}

// The thread's state letter ('R' running or runnable, 'S' asleep, ...); 0 once it is gone.
char host_thread_state(pid_t tid)
{
    // "TID (COMM) S ...": the state follows the name, which may hold spaces and parentheses.
    const std::string stat = read_line("/proc/self/task/" + std::to_string(tid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

}  // namespace

pid_t host_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool host_thread_runs(pid_t tid) { return host_thread_state(tid) == 'R'; }

std::string host_thread_place(pid_t tid)
{
    const char state = host_thread_state(tid);
    if (state == 0) return "gone from the host";
    if (state == 'R') return "running on the host";
    // "NR ARG1 ARG2 ...", "running", or "-1 SP PC" outside a system call.
    std::istringstream call(read_line("/proc/self/task/" + std::to_string(tid) + "/syscall"));
    long nr = -1;
    std::string arg;
    const std::string how = state == 'T' || state == 't' ? "stopped on the host (by a signal or a debugger)"
                            : state == 'D'                 ? "in an uninterruptible wait on the host"
                                                           : "asleep on the host";
    if (!(call >> nr >> arg) || nr < 0) return how;
    if (is_futex(nr)) {
        const auto address = static_cast<uintptr_t>(std::strtoull(arg.c_str(), nullptr, 16));
        const std::string name = symbol_at(reinterpret_cast<const void*>(address));
        return how + " on a mutex or condition variable at " + arg + (name.empty() ? "" : " (" + name + ")");
    }
    return how + " in " + syscall_name(nr);
}

std::string symbol_at(const void* address)
{
    Dl_info info{};
    if (address == nullptr || ::dladdr(address, &info) == 0) return {};
    if (info.dli_sname && info.dli_saddr == address) return readable(info.dli_sname);
    // The exported names do not hold static functions or variables: the full table does.
    Dl_info program{};
    const bool main_program = ::dladdr(reinterpret_cast<const void*>(::getauxval(AT_PHDR)), &program) != 0 &&
                              program.dli_fbase == info.dli_fbase;
    const MappedFile object(main_program ? "/proc/self/exe" : info.dli_fname);
    const std::string name =
        symtab_name(object, reinterpret_cast<uintptr_t>(address), reinterpret_cast<uintptr_t>(info.dli_fbase));
    return name.empty() ? name : readable(name);
}

}  // namespace sim
