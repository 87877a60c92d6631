// The sim clock's stall watcher and its report.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "clock/host_view.h"
#include "clock/participant.h"
#include "clock/sim_clock.h"

namespace sim {
namespace {

// Turns 1500000 into "t=1.500000 s".
std::string seconds(int64_t us)
{
    char text[48];
    std::snprintf(text, sizeof text, "t=%.6f s", static_cast<double>(us) / 1e6);
    return text;
}

const char* state_name(SimClock::Participant::State state)
{
    switch (state) {
    case SimClock::Participant::State::Runnable: return "runnable";
    case SimClock::Participant::State::Waiting: return "waiting";
    case SimClock::Participant::State::Blocked: return "blocked";
    }
    return "?";
}

// Prefers the given name, then the symbol of the body, and falls back to "thread" when no symbol
// is found.
std::string name_of(const SimClock::Participant& p)
{
    if (!p.name.empty()) return p.name;
    std::string name = symbol_at(reinterpret_cast<const void*>(p.body));
    return name.empty() ? "thread" : name;
}

// What the participant waits on, as far as the clock and the host know, as a phrase.
std::string place_of(const SimClock::Participant& p)
{
    using State = SimClock::Participant::State;
    const char* call = p.call.load(std::memory_order_relaxed);
    switch (p.state) {
    case State::Blocked:
        return p.joining ? "in a join of #" + std::to_string(p.joining->number) + " " + name_of(*p.joining)
                         : "in a join";
    case State::Waiting:
        // In lockstep a new thread is Waiting from its creation, before it has made a call that
        // could be named.
        if (!p.started) return "before its first turn";
        return call ? std::string("in ") + call : "in a wait of the virtual unit";
    case State::Runnable: {
        // The clock counts it as running: the host tells where it is stuck instead.
        const std::string host = p.tid ? host_thread_place(p.tid) : "not yet started on the host";
        return call ? std::string("in ") + call + ", " + host : host;
    }
    }
    return "?";
}

}  // namespace

std::string SimClock::StalledThread::line() const
{
    // Appended piece by piece: GCC 12 at -O3 falsely reports an overlap in "literal" + string.
    std::string out = "#";
    out.append(std::to_string(number)).append(" ").append(name).append(": ").append(state).append(", ");
    out.append(deadline_us ? "deadline " : "no deadline");
    if (deadline_us) out.append(seconds(*deadline_us));
    return out.append(", ").append(place);
}

std::string SimClock::Stall::summary() const
{
    char host[32];
    std::snprintf(host, sizeof host, "%.1f", host_s);
    std::string text = "stalled at " + seconds(now_us) + ": sim time has not moved and no thread has run for " + host +
                       " s of host time; " + std::to_string(threads.size()) + " thread(s), " + std::to_string(timers) +
                       " timer(s) pending";
    if (next_timer_us) text += " (the next at " + seconds(*next_timer_us) + ")";
    return text;
}

void SimClock::watch_for_stalls(std::chrono::milliseconds after, std::function<void(const Stall&)> on_stall)
{
    // In paced mode, with a timeout of zero or less, or with a watcher already there, nothing
    // starts and on_stall is dropped.
    if (!lockstep_ || after <= std::chrono::milliseconds::zero() || watcher_.joinable()) return;
    watcher_ = std::thread([this, after, on_stall = std::move(on_stall)] { watch_loop(after, on_stall); });
}

// The flag is set under watch_mutex_, so the watcher cannot miss it between its check and its
// wait. The join waits for a running report, so on_stall must not call this itself: a thread
// cannot join itself.
void SimClock::stop_watching()
{
    {
        std::lock_guard lock(watch_mutex_);
        watch_stop_ = true;
    }
    watch_stop_cv_.notify_all();
    if (watcher_.joinable()) watcher_.join();
}

// Adds up the CPU time of the registered threads under the clock's lock. A thread without an id
// yet, or whose CPU clock cannot be read, adds nothing to the sum.
SimClock::Progress SimClock::progress() const
{
    std::lock_guard lock(mutex_);
    Progress progress{now_.load(), participants_.size(), 0};
    // Registered threads have not ended (they leave the clock first), so their ids are valid.
    for (const auto& p : participants_) {
        clockid_t cpu{};
        timespec used{};
        if (p->has_id && pthread_getcpuclockid(p->id, &cpu) == 0 && clock_gettime(cpu, &used) == 0)
            progress.cpu_ns += static_cast<int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
    }
    return progress;
}

bool SimClock::participant_runs_on_host() const
{
    std::lock_guard lock(mutex_);
    // A tid of 0 means the thread is registered but has not yet got far enough on the host to
    // record its id, so it counts as still to run.
    return std::ranges::any_of(participants_, [](const auto& p) { return p->tid == 0 || host_thread_runs(p->tid); });
}

SimClock::Stall SimClock::describe_stall(double host_s) const
{
    // One lock for the whole snapshot, so that the time, the timers and the thread states belong
    // to the same moment.
    std::lock_guard lock(mutex_);
    Stall stall;
    stall.now_us = now_.load();
    stall.host_s = host_s;
    stall.timers = timers_.size();
    if (!timers_.empty()) stall.next_timer_us = timers_.begin()->first.first;
    for (const auto& p : participants_) {
        StalledThread t;
        t.number = p->number;
        t.name = name_of(*p);
        t.state = state_name(p->state);
        // In the other states the field still holds the value of an earlier wait.
        if (p->state == Participant::State::Waiting) t.deadline_us = p->deadline;
        t.place = place_of(*p);
        stall.threads.push_back(std::move(t));
    }
    return stall;
}

// Compares a fresh Progress with the last one at each look, and reports once they have been equal
// for `after`. A timeout of 30 s would give looks 7.5 s apart and is capped to one a second; one
// of 2 ms divides to 0 and is raised to 1 ms.
void SimClock::watch_loop(std::chrono::milliseconds after, const std::function<void(const Stall&)>& on_stall)
{
    using std::chrono::steady_clock;
    // A few looks within the timeout; at most one a second, which costs nothing beside a drive.
    const auto every = std::clamp<std::chrono::milliseconds>(after / 4, std::chrono::milliseconds(1), std::chrono::seconds(1));
    std::unique_lock lock(watch_mutex_);
    Progress last = progress();
    auto since = steady_clock::now();
    bool reported = false;
    // Returns true when asked to stop, which ends the loop, and false when the interval has
    // passed.
    while (!watch_stop_cv_.wait_for(lock, every, [this] { return watch_stop_; })) {
        const Progress now = progress();
        const auto host_now = steady_clock::now();
        // Any difference counts, including a CPU sum that falls because a thread has left. A clock
        // without participants cannot stall, so it restarts the timing too.
        if (now != last || now.participants == 0) {
            last = now;
            since = host_now;
            reported = false;
            continue;
        }
        if (reported || host_now - since < after) continue;
        if (participant_runs_on_host()) {
            // A busy host starts the timeout over: the full `after` must pass again before the
            // next check of the host.
            since = host_now;
            continue;
        }
        // Stays set until Progress changes, which keeps one stall from being reported at every
        // look.
        reported = true;
        const Stall stall = describe_stall(std::chrono::duration<double>(host_now - since).count());
        // Released so that stop_watching can set its flag during a long report; the callback works
        // on a local copy of the state.
        lock.unlock();
        on_stall(stall);
        lock.lock();
    }
}

}  // namespace sim
