// What the host can tell about this process's own threads and code: where a thread sleeps,
// and the name of the function or variable at an address. The sim clock's stall report uses
// it for what the clock itself cannot see (a thread asleep on a mutex, a body's name).
#pragma once

#include <string>
#include <sys/types.h>

namespace sim {

// The calling thread's id on the host (as /proc/self/task names it).
pid_t host_thread_id();

// Whether a thread of this process is on a CPU or waits for one (not asleep on the host).
bool host_thread_runs(pid_t tid);

// Where a thread of this process is on the host: "running on the host", or asleep in a system
// call (a futex: a mutex or condition variable, named when it is a global variable).
std::string host_thread_place(pid_t tid);

// The name of the function or global variable at `address` (demangled, without its parameter
// list), from the symbol table of the program or library that holds it; empty when it has none.
std::string symbol_at(const void* address);

}  // namespace sim
