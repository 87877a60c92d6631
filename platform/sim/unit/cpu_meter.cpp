/*
 * Charges CPU time to device models: a Scope reads the calling thread's clock when built and adds
 * the difference to its model's counter when destroyed, and the reading methods turn those
 * nanosecond counters into seconds.
 */
#include "unit/cpu_meter.h"

#include <cstdio>
#include <ctime>

namespace sim {
namespace {

constexpr std::array<const char*, kModels> kNames{"camera", "audio", "gps", "card", "other"};

int64_t clock_ns(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

CpuMeter::Scope::Scope(CpuMeter& meter, Model model) : meter_(meter), model_(model), start_ns_(thread_ns()) {}

CpuMeter::Scope::~Scope()
{
    // The start was read from the constructing thread's own clock, so a Scope must end on that
    // same thread. Relaxed order is enough because a counter is a plain sum that publishes no
    // other data.
    meter_.ns_[static_cast<size_t>(model_)].fetch_add(thread_ns() - start_ns_, std::memory_order_relaxed);
}

double CpuMeter::seconds(Model model) const
{
    return static_cast<double>(ns_[static_cast<size_t>(model)].load(std::memory_order_relaxed)) / 1e9;
}

double CpuMeter::models_seconds() const
{
    double sum = 0;
    for (size_t i = 0; i < kModels; ++i) sum += seconds(static_cast<Model>(i));
    return sum;
}

std::string CpuMeter::breakdown() const
{
    std::string out;
    for (size_t i = 0; i < kModels; ++i) {
        char part[48];
        std::snprintf(part, sizeof part, "%s%s %.3f s", i == 0 ? "" : ", ", kNames[i], seconds(static_cast<Model>(i)));
        out += part;
    }
    return out;
}

int64_t CpuMeter::thread_ns() { return clock_ns(CLOCK_THREAD_CPUTIME_ID); }
int64_t CpuMeter::process_ns() { return clock_ns(CLOCK_PROCESS_CPUTIME_ID); }

}  // namespace sim
