#include "clock/one_cpu.h"

namespace sim {

OneCpu::OneCpu(std::chrono::steady_clock::duration loosen_every)
    : loosen_every_(loosen_every), next_loosen_(std::chrono::steady_clock::now() + loosen_every)
{
    active_ = ::sched_getaffinity(0, sizeof allowed_, &allowed_) == 0 && CPU_COUNT(&allowed_) > 1;
}

OneCpu::~OneCpu()
{
    if (adopted_ != 0) release(adopted_);
}

void OneCpu::keep_calling_thread(pid_t tid)
{
    if (!active_) return;
    const int cpu = ::sched_getcpu();
    if (cpu < 0) return;
    adopted_ = tid;
    keep_on(std::span(&tid, 1), cpu);
}

void OneCpu::release(pid_t tid)
{
    // Once a thread has left, its id may come to name another thread.
    if (tid == adopted_) adopted_ = 0;
    if (active_) loosen(std::span(&tid, 1));
}

bool OneCpu::due() const { return active_ && (loose_ || std::chrono::steady_clock::now() >= next_loosen_); }

void OneCpu::move(std::span<const pid_t> tids)
{
    if (!active_) return;
    if (loose_) {
        // The thread handing off is one the scheduler placed while the threads were loose.
        const int cpu = ::sched_getcpu();
        if (cpu >= 0) keep_on(tids, cpu);
        loose_ = false;
        return;
    }
    next_loosen_ = std::chrono::steady_clock::now() + loosen_every_;
    loosen(tids);
    loose_ = true;
}

void OneCpu::keep_on(std::span<const pid_t> tids, int cpu) const
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    // A thread that has just ended is no error; a CPU taken away from the process is left to the
    // next chance to move.
    for (const pid_t tid : tids)
        if (tid != 0) ::sched_setaffinity(tid, sizeof one, &one);
}

void OneCpu::loosen(std::span<const pid_t> tids) const
{
    for (const pid_t tid : tids)
        if (tid != 0) ::sched_setaffinity(tid, sizeof allowed_, &allowed_);
}

}  // namespace sim
