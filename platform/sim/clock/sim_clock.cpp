/*
 * Keeps sim time and decides which registered thread may run. In lockstep, a participant that
 * stops lowers runnable_ and calls advance, which moves now_ to the earliest timer or deadline and
 * hands the turn to one thread, while the stopped thread sits in wait_for_turn until its own turn
 * comes. In paced mode the same sleeps are real timed waits, and a pacer thread runs the timers.
 * The registry, the runnable count and the timer map are shared under mutex_, and tl_current ties
 * a host thread to its registry entry.
 */
#include "clock/sim_clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "clock/host_view.h"
#include "clock/participant.h"

namespace sim {

struct SimClock::Start {
    SimClock* clock;
    std::shared_ptr<Participant> participant;
    void* (*body)(void*);
    void* arg;
};

namespace {

// Set on adoption or at the start of the trampoline, and moved out when the thread leaves. The
// owner check in current_is_participant keeps a thread of one clock from passing as a participant
// of another.
thread_local std::shared_ptr<SimClock::Participant> tl_current;

}  // namespace

// A speed of zero or less, or NaN, becomes 1.0, because paced sleeps divide by it. The pacer
// starts in the body, when the members it reads are already constructed.
SimClock::SimClock(bool lockstep, double speed)
    : lockstep_(lockstep), speed_(speed > 0 ? speed : 1.0), origin_(std::chrono::steady_clock::now())
{
    if (lockstep_)
        one_cpu_.emplace();
    else
        pacer_ = std::thread([this] { paced_timer_loop(); });
}

SimClock::~SimClock()
{
    // The watcher reads the registry and the time, so it is joined before anything else is torn
    // down.
    stop_watching();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Wakes the pacer and the outside threads that wait in a lockstep sleep. Setting stopping_
    // under the lock means neither can miss it between its check and its wait.
    time_moved_.notify_all();
    if (pacer_.joinable()) pacer_.join();
}

int64_t SimClock::paced_now_us() const
{
    const auto real = std::chrono::steady_clock::now() - origin_;
    // At speed 2, 3 s of real time since the origin give 6,000,000 us.
    return static_cast<int64_t>(std::chrono::duration<double, std::micro>(real).count() * speed_);
}

int64_t SimClock::now_us() const { return lockstep_ ? now_.load() : paced_now_us(); }

void SimClock::adopt_current_thread(std::string name)
{
    auto p = std::make_shared<Participant>();
    p->owner = this;
    p->id = pthread_self();
    p->has_id = true;
    p->name = std::move(name);
    p->tid = host_thread_id();
    p->started = true;
    if (one_cpu_) one_cpu_->keep_calling_thread(p->tid);
    std::lock_guard lock(mutex_);
    p->number = ++next_number_;
    participants_.push_back(p);
    // From here on lockstep time stands still until this thread sleeps, joins or leaves.
    ++runnable_;
    tl_current = p;
}

void SimClock::release_current_thread()
{
    if (!current_is_participant()) return;
    // The move empties tl_current, so the thread stops being a participant before unregister may
    // hand the turn to another.
    auto p = std::move(tl_current);
    if (one_cpu_) one_cpu_->release(p->tid);
    unregister(p);
}

bool SimClock::current_is_participant() const { return tl_current && tl_current->owner == this; }

int SimClock::other_participants() const
{
    std::lock_guard lock(mutex_);
    const int all = static_cast<int>(participants_.size());
    return current_is_participant() ? all - 1 : all;
}

// The caller holds mutex_. Entries without has_id are skipped, as their id is still a placeholder.
std::shared_ptr<SimClock::Participant> SimClock::find(pthread_t thread) const
{
    for (const auto& p : participants_)
        if (p->has_id && pthread_equal(p->id, thread)) return p;
    return nullptr;
}

void* SimClock::trampoline(void* raw)
{
    std::unique_ptr<Start> start(static_cast<Start*>(raw));
    SimClock* clock = start->clock;
    tl_current = start->participant;
    // Leaves the registry however the thread ends: return, pthread_exit or cancellation.
    struct Registration {
        SimClock* clock;
        ~Registration()
        {
            auto p = std::move(tl_current);
            clock->unregister(p);
        }
    } registration{clock};
    {
        // Blocks until create_thread lets go of the lock, so the id and the registry entry are
        // complete before the body runs. A paced participant is created Runnable and passes
        // wait_for_turn at once.
        Lock lock(clock->mutex_);
        auto& p = *start->participant;
        p.tid = host_thread_id();
        wait_for_turn(lock, p);
        p.started = true;
    }
    auto body = start->body;
    auto arg = start->arg;
    start.reset();
    return body(arg);
}

int SimClock::create_thread(pthread_t* thread, void* (*body)(void*), void* arg)
{
    auto p = std::make_shared<Participant>();
    p->owner = this;
    p->body = body;
    Lock lock(mutex_);
    p->number = ++next_number_;
    if (lockstep_) {
        // The new thread waits for its first turn: it runs once its creator waits.
        p->state = Participant::State::Waiting;
        // Due at the present instant, behind those already queued for it. With two threads created
        // at 5000 as numbers 8 and 9, a creator that then sleeps to 6000 lets 8 run first, then 9.
        p->deadline = now_.load();
        p->wait_seq = ++wait_seq_;
    } else {
        ++runnable_;
    }
    participants_.push_back(p);
    auto start = std::make_unique<Start>(Start{this, p, body, arg});
    pthread_t id{};
    const int rc = pthread_create(&id, nullptr, &SimClock::trampoline, start.get());
    if (rc != 0) {
        // Undoes the registration. In lockstep the entry was Waiting and never counted in
        // runnable_, so the count is lowered in paced mode alone.
        std::erase(participants_, p);
        if (!lockstep_) --runnable_;
        return rc;
    }
    start.release();
    p->id = id;
    p->has_id = true;
    if (thread) *thread = id;
    return 0;
}

// In lockstep a participant marks itself Blocked and calls advance, so that the others, the target
// included, can run on. A target no longer in the registry has already left the clock, so the
// caller stays runnable during the short host join.
int SimClock::join(pthread_t thread, void** result)
{
    std::shared_ptr<Participant> self = current_is_participant() ? tl_current : nullptr;
    std::shared_ptr<Participant> target;
    if (self && lockstep_) {
        Lock lock(mutex_);
        target = find(thread);
        if (target) {
            self->state = Participant::State::Blocked;
            self->joining = target;
            --runnable_;
            advance(lock);
        }
    }
    // Runs without the clock's lock, which the target needs in order to unregister.
    const int rc = pthread_join(thread, result);
    if (target) {
        // The target's exit made this thread runnable again (see unregister).
        std::lock_guard lock(mutex_);
        self->joining.reset();
    }
    return rc;
}

int SimClock::tryjoin(pthread_t thread, void** result)
{
    {
        std::lock_guard lock(mutex_);
        if (find(thread)) return EBUSY;
    }
    // Only the thread's last unwinding steps remain: the join returns at once.
    return pthread_join(thread, result);
}

int SimClock::cancel(pthread_t thread)
{
    Lock lock(mutex_);
    auto p = find(thread);
    if (!p) return 0;  // ended already: harmless
    p->cancel_requested = true;
    if (p->state == Participant::State::Waiting && p->cancellable_wait) {
        if (lockstep_) {
            // Ends in its turn, when the canceller waits (usually in the join that follows).
            p->deadline = now_.load();
            // A fresh number places the cancelled thread behind those already due at this instant.
            p->wait_seq = ++wait_seq_;
            advance(lock);
        } else {
            p->cv.notify_one();
        }
    }
    return 0;
}

void SimClock::exit_cancelled(Lock& lock)
{
    // The unwind runs cleanup handlers and the trampoline's Registration, which takes mutex_
    // again.
    lock.unlock();
    pthread_exit(PTHREAD_CANCELED);
}

void SimClock::cancellation_point()
{
    if (!current_is_participant()) return;
    Lock lock(mutex_);
    if (tl_current->cancel_requested) exit_cancelled(lock);
}

SimClock::Call::Call(const char* what)
{
    if (!tl_current) return;
    participant_ = tl_current.get();
    // Keeps the outer name so that nested calls restore it on the way out. The pointer is stored,
    // not the text, so `what` must outlive the Call.
    outer_ = participant_->call.exchange(what, std::memory_order_relaxed);
}

SimClock::Call::~Call()
{
    if (participant_) participant_->call.store(outer_, std::memory_order_relaxed);
}

void SimClock::sleep_for(int64_t us, Cancel cancel) { sleep_until(now_us() + std::max<int64_t>(us, 0), cancel); }

void SimClock::sleep_until(int64_t t_us, Cancel cancel)
{
    const std::shared_ptr<Participant> p = current_is_participant() ? tl_current : nullptr;
    const bool honoured = cancel == Cancel::Honoured;
    if (!lockstep_) {
        // The inverse of paced_now_us: at speed 2, sim time 6,000,000 us falls 3 s after the
        // origin.
        const auto real = origin_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double, std::micro>(t_us / speed_));
        if (!p) {
            std::this_thread::sleep_until(real);
            return;
        }
        Lock lock(mutex_);
        if (honoured && p->cancel_requested) exit_cancelled(lock);
        p->state = Participant::State::Waiting;
        p->cancellable_wait = honoured;
        // The predicate sends a spurious wake-up back to waiting; an honoured cancellation ends
        // the wait before its deadline.
        p->cv.wait_until(lock, real, [&] { return honoured && p->cancel_requested; });
        p->state = Participant::State::Runnable;
        p->cancellable_wait = false;
        if (honoured && p->cancel_requested) exit_cancelled(lock);
        return;
    }
    Lock lock(mutex_);
    if (!p) {
        // An outside thread is not counted in runnable_, so time does not wait for it and may be
        // past t_us when it returns.
        time_moved_.wait(lock, [&] { return now_.load() >= t_us || stopping_; });
        return;
    }
    if (honoured && p->cancel_requested) exit_cancelled(lock);
    // A time already reached returns without giving up the turn, so a zero-length sleep lets no
    // other participant run in lockstep.
    if (t_us <= now_.load()) return;
    p->state = Participant::State::Waiting;
    p->cancellable_wait = honoured;
    p->deadline = t_us;
    p->wait_seq = ++wait_seq_;
    --runnable_;
    advance(lock);
    wait_for_turn(lock, *p);
    p->cancellable_wait = false;
    if (honoured && p->cancel_requested) exit_cancelled(lock);
}

void SimClock::at(int64_t t_us, std::function<void()> action)
{
    {
        std::lock_guard lock(mutex_);
        // The sequence number keeps timers for the same instant distinct and in the order they
        // were scheduled.
        timers_.emplace(std::make_pair(t_us, ++timer_seq_), std::move(action));
    }
    // The pacer may be sleeping towards a later timer and must look at the earliest one again.
    if (!lockstep_) time_moved_.notify_all();
}

// Called with the lock held, but drops it around actions and hand-offs, so callers must not rely
// on state read before the call. With A waiting for 2000, B for 1000 and a timer at 1000, time
// goes to 1000, the action runs, B gets its turn and the loop ends with A still waiting.
void SimClock::advance(Lock& lock)
{
    while (runnable_ == 0 && !advancing_) {
        std::shared_ptr<Participant> next;
        for (const auto& p : participants_) {
            if (p->state != Participant::State::Waiting) continue;
            if (!next || std::pair(p->deadline, p->wait_seq) < std::pair(next->deadline, next->wait_seq))
                next = p;
        }
        const auto timer = timers_.begin();
        const bool timer_first = timer != timers_.end() && (!next || timer->first.first <= next->deadline);
        if (timer_first) {
            // A timer may be set for a time already past; the maximum keeps sim time from going
            // back.
            now_ = std::max(now_.load(), timer->first.first);
            auto action = std::move(timer->second);
            // Removed before the lock is released, since the action may add timers to the same
            // map.
            timers_.erase(timer);
            // The token keeps every other thread from advancing while the action runs.
            advancing_ = true;
            ++runnable_;
            lock.unlock();
            time_moved_.notify_all();
            action();
            lock.lock();
            --runnable_;
            advancing_ = false;
            continue;
        }
        if (!next) return;  // nothing will ever wake: every participant is blocked
        now_ = std::max(now_.load(), next->deadline);
        next->state = Participant::State::Runnable;
        ++runnable_;
        if (one_cpu_ && one_cpu_->due()) {
            std::vector<pid_t> tids;
            for (const auto& p : participants_) tids.push_back(p->tid);
            one_cpu_->move(tids);
        }
        time_moved_.notify_all();
        // Woken while this thread holds the lock, it would only wake to wait for the lock again:
        // a second wake-up for every hand-off.
        lock.unlock();
        next->turn.give();
        lock.lock();
    }
}

void SimClock::wait_for_turn(Lock& lock, Participant& p)
{
    // The state decides, not the turn. When advance picks the calling thread itself, its turn is
    // given but not awaited; a later wait then returns at once on that leftover, and the loop
    // waits again.
    while (p.state != Participant::State::Runnable) {
        lock.unlock();
        p.turn.wait();
        lock.lock();
    }
}

void SimClock::unregister(const std::shared_ptr<Participant>& p)
{
    Lock lock(mutex_);
    // An entry already gone means there is nothing left to count or hand on.
    if (std::erase(participants_, p) == 0) return;
    if (p->state == Participant::State::Runnable) --runnable_;
    for (const auto& q : participants_) {
        if (q->state == Participant::State::Blocked && q->joining == p) {
            // Joiners count as runnable before the host thread has fully ended, which holds time
            // still until their pthread_join returns.
            q->state = Participant::State::Runnable;
            ++runnable_;
        }
    }
    if (lockstep_) advance(lock);
}

void SimClock::paced_timer_loop()
{
    Lock lock(mutex_);
    while (!stopping_) {
        if (timers_.empty()) {
            time_moved_.wait(lock);
            continue;
        }
        // Looked up afresh after every wake-up, as an earlier timer may have been added meanwhile.
        const auto timer = timers_.begin();
        const int64_t due = timer->first.first;
        if (paced_now_us() < due) {
            const auto real = origin_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                            std::chrono::duration<double, std::micro>(due / speed_));
            time_moved_.wait_until(lock, real);
            continue;
        }
        auto action = std::move(timer->second);
        timers_.erase(timer);
        lock.unlock();
        action();
        lock.lock();
    }
}

}  // namespace sim
