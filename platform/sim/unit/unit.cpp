/*
 * Assembles the device models into one process-wide virtual unit and passes calls on to them. boot
 * builds the Impl, writes missing prompts, enters the calling thread in the sim clock and only
 * then publishes the unit through g_unit; get works from there until halt destroys it. Inputs such
 * as keys and power go into the shared world state, which the sensor and control models are given
 * too. The models take their time from the one sim clock, and their events go to one log stamped
 * with that time.
 */
#include "unit/unit.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <stdexcept>

#include "plat/board.h"
#include "unit/prompt_files.h"
#include "unit/unit_impl.h"

namespace sim {
namespace fs = std::filesystem;

namespace {

std::unique_ptr<Unit> g_unit;

fs::path prepared(const fs::path& dir)
{
    fs::create_directories(dir);
    return dir;
}

// A picture of the LCD every `period_us` of sim time, named by its sim time.
void picture_lcd(Unit::Impl& impl, int64_t period_us, int64_t t_us)
{
    // Each picture schedules the next from its own planned time, not from the time now, so the
    // period does not drift. The action holds impl by reference, so the Impl must stay in place
    // while the clock can run actions.
    impl.clock.at(t_us, [&impl, period_us, t_us] {
        char name[32];
        // Zero padding to ten characters makes the names sort by time: 1.5 s gives 000001.500.png.
        std::snprintf(name, sizeof name, "%010.3f.png", static_cast<double>(t_us) / 1e6);
        impl.display.write_png(impl.options.root / "lcd" / name);
        picture_lcd(impl, period_us, t_us + period_us);
    });
}

// Microseconds as seconds to the microsecond (a wall clock value has ten digits before the point).
Field seconds_field(std::string name, int64_t us)
{
    char text[40];
    // The general num helper keeps six significant digits, which would turn 1700000000.25 into
    // 1.7e+09.
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(us) / 1e6);
    return {std::move(name), text};
}

}  // namespace

// Several models keep callbacks that capture this, so an Impl must not be moved or copied; Unit
// holds it by pointer. Both directories are created while card_dir and usr_dir are initialised, so
// that the models given these paths find them on disk.
Unit::Impl::Impl(const UnitOptions& o)
    : options(o),
      card_dir(prepared(o.root / "card")),
      usr_dir(prepared(o.root / "usr")),
      clock(o.lockstep, o.speed),
      log(o.root / "events.jsonl", [this] { return static_cast<double>(clock.now_us()) / 1e6; }),
      card(card_dir, o.card),
      camera(window, [this] { return clock.now_us(); }, &meter),
      display(log, window, camera),
      sensor(world, [this] { return clock.now_us(); }),
      control(log, world, camera, display, sensor),
      audio(clock, log, o.root / "audio-out.wav", usr_dir, card_dir),
      watchdog(clock, log, o.watchdog_timeout_s),
      gpio(log, [this] { return card.removed(); }),
      serial(clock),
      gps([this] { return clock.now_us(); }),
      wall_base_us(o.wall_clock_start * 1000000)
{
    serial.set_source([this](int64_t from, int64_t to) { return gps.bytes(from, to); });
    // The files the card gains and loses, for checks of its quotas after a drive.
    card.observe([this](std::string_view change, const fs::path& file, uint64_t bytes) {
        log.log("card", {str("state", change), str("file", file.lexically_relative(card_dir).string()), num("bytes", bytes)});
    });
    gpio.on_change([this](int line, int value) {
        // Other lines are ignored here; any nonzero level on this one powers the GPS model.
        if (line == board::kGioGpsPower) gps.set_power(value != 0);
    });
}

int64_t Unit::Impl::wall_us() const
{
    std::lock_guard lock(wall_mutex);
    // The wall clock is a base plus the sim time since that base was set. Set to 1000 s at sim
    // time 5 s, it reads 1002 s at sim time 7 s. The lock makes base and mark a matching pair.
    return wall_base_us + (clock.now_us() - wall_mark_us);
}

void Unit::Impl::set_wall_us(int64_t wall)
{
    {
        std::lock_guard lock(wall_mutex);
        wall_base_us = wall;
        wall_mark_us = clock.now_us();
    }
    // Logged after the lock is released, so wall_mutex is never held while the event log is
    // written.
    log.log("clock", {seconds_field("wall", wall)});
}

Unit::Unit() = default;

Unit::~Unit()
{
    // A stall report writes to the event log, which goes before the clock.
    if (impl_) impl_->clock.stop_watching();
}

Unit& Unit::boot(const UnitOptions& options)
{
    if (g_unit) throw std::logic_error("the virtual unit is already booted");
    fs::create_directories(options.root);
    std::unique_ptr<Unit> unit(new Unit());
    unit->impl_ = std::make_unique<Impl>(options);
    write_missing_prompts(unit->impl_->usr_dir, unit->impl_->card);
    unit->impl_->clock.adopt_current_thread();
    if (options.lcd_every_s > 0) {
        // Rounds to the nearest microsecond, so 0.5 s gives 500000. The floor of 1 matters for
        // tiny values: a period of 0 would make picture_lcd reschedule itself at the same sim time
        // without end.
        const auto period = std::max<int64_t>(1, static_cast<int64_t>(options.lcd_every_s * 1e6 + 0.5));
        fs::create_directories(options.root / "lcd");
        picture_lcd(*unit->impl_, period, period);
    }
    // Published last, so if an earlier step throws, g_unit stays empty and boot can be called
    // again.
    g_unit = std::move(unit);
    return *g_unit;
}

Unit& Unit::get()
{
    if (!g_unit) throw std::logic_error("the virtual unit has not been booted");
    return *g_unit;
}

bool Unit::booted() { return g_unit != nullptr; }

// Does nothing when no unit is booted. It belongs on the thread that called boot, which was
// entered in the clock there and is released here. Threads still running only cause a warning:
// halt does not wait for them, and the reset destroys the models they may be using.
void Unit::halt()
{
    if (!g_unit) return;
    auto& clock = g_unit->impl_->clock;
    if (const int left = clock.other_participants(); left > 0)
        std::fprintf(stderr, "sim: halted with %d thread(s) still running\n", left);
    clock.release_current_thread();
    g_unit->impl_->log.flush();
    g_unit.reset();
}

Unit::Impl& Unit::impl() { return *impl_; }
const UnitOptions& Unit::options() const { return impl_->options; }
int64_t Unit::now_us() const { return impl_->clock.now_us(); }
double Unit::now_s() const { return static_cast<double>(now_us()) / 1e6; }
void Unit::at(int64_t t_us, std::function<void()> action) { impl_->clock.at(t_us, std::move(action)); }
int64_t Unit::wall_us() const { return impl_->wall_us(); }

void Unit::set_power(bool present)
{
    // The exchange returns the old value in the same atomic step, so setting the state it already
    // has logs nothing.
    if (impl_->world.power.exchange(present) != present) log("power", {boolean("present", present)});
}

// The mask keeps callers from setting the power and card signal bits, which key_status adds from
// their own flags.
void Unit::set_keys(uint32_t bits) { impl_->world.keys = bits & board::kKeyFields; }

void Unit::set_card_signal(bool raised) { impl_->world.card_signal = raised; }

uint32_t Unit::key_status() const
{
    const auto& w = impl_->world;
    return (w.keys & board::kKeyFields) | (w.power ? board::kKeyPowerPresent : 0U) |
           (w.card_signal ? board::kKeyCardSignal : 0U);
}

void Unit::remove_card()
{
    impl_->card.remove();
    log("card", {str("state", "removed")});
}

bool Unit::card_removed() const { return impl_->card.removed(); }
void Unit::fail_card_writes(int count, int error) { impl_->card.fail_writes(count, error); }
// Arms a cut that ends the whole process from within the card write. The callback receives the
// number of the write, how many of its bytes landed and how many were asked for.
void Unit::cut_power_at(const PowerCut& cut)
{
    impl_->card.cut_power_at(cut, [this](uint64_t write, size_t landed, size_t count) {
        log("power", {str("cut", "torn write"), num("write", write), num("landed", landed), num("count", count)});
        impl_->log.flush();
        // What the console had printed was already on the line.
        std::fflush(stdout);
        std::fprintf(stderr, "qr5150-sim: power cut at t=%.3f s during card write %llu (%zu of %zu bytes landed)\n",
                     now_s(), static_cast<unsigned long long>(write), landed, count);
        std::fflush(stderr);
        // SIGKILL cannot be caught, and no destructor or exit handler runs after it, so everything
        // buffered has to be flushed before this point.
        std::raise(SIGKILL);
    });
}

uint64_t Unit::card_writes() const { return impl_->card.writes(); }
void Unit::add_lost_chain(std::string_view bytes) { impl_->card.add_lost_chain(bytes); }

void Unit::set_sensor_rest(int x, int y, int z, int temperature_raw)
{
    auto& w = impl_->world;
    w.sensor_x = x;
    w.sensor_y = y;
    w.sensor_z = z;
    w.sensor_temperature = temperature_raw;
}

void Unit::shock(int x, int y, int z, int samples)
{
    log("shock", {num("x", x), num("y", y), num("z", z), num("samples", samples)});
    impl_->sensor.shock({x, y, z}, samples);
}

void Unit::tilt(int x, int y, int z, double hold_s)
{
    log("tilt", {num("x", x), num("y", y), num("z", z), num("hold", hold_s)});
    // The model is given an absolute end time: a hold of 0.25 s called at sim time 2 s ends at
    // 2250000 us. The added 0.5 rounds to the nearest microsecond.
    impl_->sensor.tilt({x, y, z}, now_us() + static_cast<int64_t>(hold_s * 1e6 + 0.5));
}

void Unit::set_sensor_noise(int amplitude) { impl_->sensor.set_noise(amplitude, 0x5EED); }

void Unit::set_gps(GpsOptions options) { impl_->gps.configure(std::move(options)); }

void Unit::set_gps_fix(bool fixed)
{
    log("gps", {boolean("fix", fixed)});
    impl_->gps.set_fix(fixed);
}

void Unit::set_serial_source(std::function<std::string(int64_t, int64_t)> source)
{
    impl_->serial.set_source(std::move(source));
}

void Unit::on_gpio_change(std::function<void(int, int)> observer) { impl_->gpio.on_change(std::move(observer)); }
void Unit::on_restart(std::function<void()> observer) { impl_->watchdog.on_restart(std::move(observer)); }

void Unit::log(std::string_view kind, std::vector<Field> fields) { impl_->log.log(kind, fields); }
fs::path Unit::card_dir() const { return impl_->card_dir; }
fs::path Unit::usr_dir() const { return impl_->usr_dir; }
int Unit::gpio_level(int line) const { return impl_->gpio.level(line); }
uint64_t Unit::card_used_bytes() const { return impl_->card.used(); }
uint64_t Unit::key_reads() const { return impl_->world.key_reads; }
double Unit::longest_watchdog_gap_s() const { return impl_->watchdog.longest_gap_s(); }
bool Unit::restarted() const { return impl_->watchdog.restarted(); }

// Turns a stall found by the clock into events and text: one "stall" event, then a "stall_thread"
// event for each thread. on_stall receives the summary as the first line and one line per thread
// after it. The callback captures this, which is why the destructor stops the watching first.
void Unit::watch_for_stalls(double after_s, std::function<void(const std::vector<std::string>&)> on_stall)
{
    // Beyond a few years no run lasts: the cap keeps the count of milliseconds in range.
    const auto after = std::chrono::milliseconds(static_cast<int64_t>(std::min(after_s, 1e8) * 1000 + 0.5));
    impl_->clock.watch_for_stalls(after, [this, on_stall = std::move(on_stall)](const SimClock::Stall& stall) {
        std::vector<Field> summary{num("host_s", stall.host_s), num("threads", stall.threads.size()),
                                   num("timers", stall.timers)};
        // The optional times are left out of the event when they have no value, so a reader must
        // not expect these fields.
        if (stall.next_timer_us) summary.push_back(seconds_field("next_timer", *stall.next_timer_us));
        log("stall", std::move(summary));
        std::vector<std::string> lines{stall.summary()};
        for (const auto& t : stall.threads) {
            std::vector<Field> fields{num("thread", t.number), str("name", t.name), str("state", t.state)};
            if (t.deadline_us) fields.push_back(seconds_field("deadline", *t.deadline_us));
            fields.push_back(str("place", t.place));
            log("stall_thread", std::move(fields));
            lines.push_back(t.line());
        }
        // The log is flushed before on_stall runs, so the events are on file even if that callback
        // ends the process.
        impl_->log.flush();
        on_stall(lines);
    });
}

void Unit::firmware_ended(int status) { log("note", {str("text", "firmware ended"), num("status", status)}); }

// Sets the zero point for cpu_report, so process CPU time spent before this call stays out of its
// total.
void Unit::firmware_starting() { impl_->firmware_start_ns = CpuMeter::process_ns(); }

void Unit::count_encoder(std::function<double()> cpu_seconds) { impl_->encoder_cpu_s = std::move(cpu_seconds); }

// The firmware's share is not measured but is what remains of the process total after the models'
// time: 10 s in all with 4 s in models reports 6 s. CPU time that no Scope has metered therefore
// counts as firmware, and so does the encoder's, which is shown in brackets without being
// subtracted.
std::string Unit::cpu_report() const
{
    const auto& meter = impl_->meter;
    const double total = static_cast<double>(CpuMeter::process_ns() - impl_->firmware_start_ns) / 1e9;
    const double models = meter.models_seconds();
    char head[200];
    int n = std::snprintf(head, sizeof head, "CPU %.3f s since the firmware started: firmware %.3f s", total,
                          total - models);
    if (impl_->encoder_cpu_s)
        n += std::snprintf(head + n, sizeof head - static_cast<size_t>(n), " (video encoder %.3f s)",
                           impl_->encoder_cpu_s());
    std::snprintf(head + n, sizeof head - static_cast<size_t>(n), ", device models %.3f s (", models);
    return head + meter.breakdown() + ")";
}

}  // namespace sim
