/*
 * Draws a scenario's text from a seed. A single Dice goes by reference through the helpers, and
 * every throw moves its one generator on, so the order and number of throws decide the result: a
 * throw added, dropped or moved changes all that follows it, for every seed. The fixed sections
 * are streamed as they are drawn; the timed actions are gathered first, then cut to the duration
 * and sorted, and written last.
 */
#include "harness/random_drive.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

namespace harness {
namespace {

// The sole source of chance here. Both bounds of between are included, while real leaves out its
// upper one.
class Dice {
public:
    explicit Dice(uint64_t seed) : gen_(seed) {}
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(gen_); }
    template <class T, size_t N>
    const T& pick(const std::array<T, N>& options)
    {
        // The last index is N - 1 because between includes its upper bound.
        return options[static_cast<size_t>(between(0, static_cast<int>(N) - 1))];
    }

private:
    std::mt19937_64 gen_;
};

// One [[at]] table of the scenario: action holds the finished TOML lines that follow its t.
struct Entry {
    double t;
    std::string action;
};

std::string seconds(double t)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", t);
    return buf;
}

// A configuration as the outside tool might leave it, now and then with values out of range.
void config(Dice& d, std::ostringstream& s)
{
    // Thrown once for the whole section. In an odd configuration videoRes, PostEventTime and the
    // axes still throw for themselves whether to go astray, while the later odd fields draw
    // straight from the wide range, which includes the ordinary values too.
    const bool odd = d.chance(0.2);
    s << "[config]\n";
    s << "videoRes = " << (odd && d.chance(0.5) ? d.between(6, 65535) : d.between(0, 5)) << "\n";
    s << "sndFlag = " << d.between(0, 1) << "\n";
    s << "PostEventTime = " << (odd && d.chance(0.5) ? d.between(4, 65535) : d.between(0, 3)) << "\n";
    for (const char* axis : {"GSX", "GSY", "GSZ"}) s << axis << " = " << (odd && d.chance(0.3) ? 0 : d.between(100, 3000)) << "\n";
    s << "alarm_speed = " << d.between(0, 150) << "\n";
    s << "sndVolume = " << (odd ? d.between(-32768, 32767) : d.between(0, 5)) << "\n";
    s << "EventVolume = " << (odd ? d.between(-32768, 32767) : d.between(0, 3)) << "\n";
    s << "timezone = " << (odd ? d.between(-32768, 32767) : d.between(0, 26)) << "\n";
    s << "summerTime = " << (odd ? d.between(0, 65535) : d.between(0, 1)) << "\n";
    s << "default_lcd_on = " << d.between(0, 1) << "\n";
    s << "memo = \"seed drive\"\n";
}

void gps(Dice& d, double duration, std::ostringstream& s)
{
    s << "[gps]\n";
    if (d.chance(0.75)) s << "fix_at = " << seconds(d.real(0, std::min(duration, 90.0))) << "\n";
    if (d.chance(0.5)) s << "extra_sentences = true\n";
    if (d.chance(0.3)) s << "stray_bytes = true\n";
    if (d.chance(0.3)) s << "flip_every = " << d.between(3, 60) << "\n";
    if (d.chance(0.3)) s << "truncate_every = " << d.between(3, 60) << "\n";
    if (d.chance(0.25)) s << "jump_every = " << d.between(5, 120) << "\n";
    // The spans are drawn independently, so they may overlap, come in any order or run past the
    // end of the drive.
    if (d.chance(0.3)) {
        s << "silent = [";
        const int n = d.between(1, 3);
        for (int i = 0; i < n; ++i) {
            const double from = d.real(0, duration);
            s << (i ? ", " : "") << "[" << seconds(from) << ", " << seconds(from + d.real(1, 20)) << "]";
        }
        s << "]\n";
    }
}

std::string axes(Dice& d, int lo, int hi)
{
    const auto one = [&] {
        const int sign = d.chance(0.5) ? 1 : -1;
        return sign * d.between(lo, hi);
    };
    // One throw after the other, in the order GCC took them when the operands of + were left
    // unordered: a seed must give the same drive whatever the compiler, and the drives it gave.
    const int z = one();
    const int y = one();
    const int x = one();
    return std::string("[").append(std::to_string(x)).append(", ").append(std::to_string(y)).append(", ")
        .append(std::to_string(z)).append("]");
}

std::vector<Entry> timeline(Dice& d, double duration)
{
    std::vector<Entry> out;
    // Counts throws, not entries: 300 s at a spacing of 10 gives 30, and 60 s at 30 gives 2,
    // raised to 3. A power loss adds two entries, and entries past the end are dropped below.
    const int count = std::max(3, static_cast<int>(duration / d.real(8, 30)));
    static const std::array<const char*, 5> keys{"event", "play", "preview", "sound", "park"};
    for (int i = 0; i < count; ++i) {
        const double t = d.real(0.5, duration);
        // The thresholds are cumulative: 40 in 100 are keys, and 12 each are power, shock, tilt,
        // GPS and failed writes.
        const int kind = d.between(0, 99);
        if (kind < 40) {
            const double hold = d.chance(0.8) ? d.real(0.05, 0.5) : d.real(0.5, 4);
            const std::string key = d.pick(keys);
            out.push_back({t, "key = \"" + key + "\"\nhold = " + seconds(hold)});
        } else if (kind < 52) {
            // Zero stands for a length still to be drawn, so half the losses are short dips of 1.5
            // or 2.5 s and half last 3 to 60 s.
            static const std::array<double, 4> dips{1.5, 2.5, 0, 0};
            double off = d.pick(dips);
            if (off == 0) off = d.real(3, 60);
            out.push_back({t, "power = false"});
            // The return may fall after the end and be erased below: off at 90 for 30 s in a drive
            // of 100 s leaves the power off to the end.
            out.push_back({t + off, "power = true"});
        } else if (kind < 64) {
            const int samples = d.between(1, 6);
            const std::string shock = axes(d, 200, 6000);
            out.push_back({t, "shock = " + shock + "\nsamples = " + std::to_string(samples)});
        } else if (kind < 76) {
            // Drawn into a variable before the axes, since operands joined by + have no fixed
            // order of evaluation.
            const double hold = d.real(0.2, 5);
            const std::string tilt = axes(d, 0, 1500);
            out.push_back({t, "tilt = " + tilt + "\nhold = " + seconds(hold)});
        } else if (kind < 88) {
            out.push_back({t, std::string("gps = \"") + (d.chance(0.5) ? "fix" : "nofix") + "\""});
        } else {
            const int writes = d.chance(0.7) ? d.between(1, 5) : d.between(6, 12);
            const char* error = d.chance(0.6) ? "EIO" : "ENOSPC";
            out.push_back({t, std::string("fail = { errno = \"") + error + "\", writes = " + std::to_string(writes) + " }"});
        }
    }
    // Now and then the card leaves its slot.
    if (d.chance(0.03)) out.push_back({d.real(5, duration), "card = \"removed\""});
    // The drive's end takes the power for good: nothing may give it back afterwards.
    std::erase_if(out, [duration](const Entry& e) { return e.t >= duration; });
    // Stable, so that entries with equal times keep the order they were drawn in.
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.t < b.t; });
    return out;
}

}  // namespace

std::string random_drive(uint64_t seed, bool long_drive)
{
    // The product wraps modulo 2^64, which is well defined for unsigned values; as the multiplier
    // is odd, different seeds still start the generator differently.
    Dice d(seed * 0x9E3779B97F4A7C15ULL + 5150);
    const double duration = long_drive ? d.real(1800, 3600) : d.real(60, 300);
    std::ostringstream s;
    s << "# random drive, seed " << seed << (long_drive ? " (long)" : "") << "\n";
    s << "duration = " << seconds(duration) << "\n";
    s << "[card]\nsize_mb = ";
    // One drive in ten gets the small card and one the middle size; the other eight take 8192
    // without a further throw.
    const int card = d.between(0, 9);
    // A small card fills within the drive; the firmware keeps 300,000 KiB of any card free.
    s << (card == 0 ? d.between(320, 420) : card == 1 ? d.between(1024, 4096) : 8192) << "\n";
    if (d.chance(0.85)) config(d, s);
    gps(d, duration, s);
    s << "[sensor]\nnoise = " << (d.chance(0.5) ? d.between(0, 40) : 0) << "\n";
    for (const auto& e : timeline(d, duration)) s << "[[at]]\nt = " << seconds(e.t) << "\n" << e.action << "\n";
    return s.str();
}

}  // namespace harness
