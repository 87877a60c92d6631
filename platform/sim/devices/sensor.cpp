#include "devices/sensor.h"

#include <algorithm>

namespace sim {
namespace {

constexpr int kUnitsPerStep = 8;
constexpr int kMinStep = -512;
constexpr int kMaxStep = 511;

// splitmix64: a well-mixed value for every (seed, time, axis), so the noise needs no state.
uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// The rest values are raw fields: a step from -512 to 511, or the 10-bit field itself (up to
// 1023). A value beyond that also sets upper bits, as a driver may leave them, and they reach
// the record unchanged.
int step_of(int raw) { return ((raw & 0x3FF) ^ 0x200) - 0x200; }

int16_t field(int raw, int step)
{
    const int upper = raw >= kMinStep && raw <= 0x3FF ? 0 : raw & ~0x3FF;
    return static_cast<int16_t>(upper | (std::clamp(step, kMinStep, kMaxStep) & 0x3FF));
}

}  // namespace

Sensor::Sensor(WorldState& world, std::function<int64_t()> now_us) : world_(world), now_us_(std::move(now_us)) {}

int Sensor::noise(int64_t t_us, int axis) const
{
    if (noise_steps_ == 0) return 0;
    const uint64_t r = mix(seed_ ^ mix(static_cast<uint64_t>(t_us) * 3 + static_cast<uint64_t>(axis)));
    return static_cast<int>(r % static_cast<uint64_t>(2 * noise_steps_ + 1)) - noise_steps_;
}

BMA150_DATA Sensor::sample()
{
    const int64_t now = now_us_();
    std::lock_guard lock(mutex_);
    const Axes raw{world_.sensor_x, world_.sensor_y, world_.sensor_z};
    Axes steps{step_of(raw[0]), step_of(raw[1]), step_of(raw[2])};
    if (tilt_ && now < tilt_->until_us) {
        for (size_t k = 0; k < 3; ++k) steps[k] = tilt_->reading[k] / kUnitsPerStep;
    } else {
        tilt_.reset();
    }
    for (auto& s : shocks_) {
        for (size_t k = 0; k < 3; ++k) steps[k] += s.add[k] / kUnitsPerStep;
        --s.left;
    }
    std::erase_if(shocks_, [](const Shock& s) { return s.left <= 0; });
    for (size_t k = 0; k < 3; ++k) steps[k] += noise(now, static_cast<int>(k));
    return {field(raw[0], steps[0]), field(raw[1], steps[1]), field(raw[2], steps[2]),
            static_cast<int16_t>(world_.sensor_temperature.load())};
}

void Sensor::shock(const Axes& add, int samples)
{
    std::lock_guard lock(mutex_);
    if (samples > 0) shocks_.push_back({add, samples});
}

void Sensor::tilt(const Axes& reading, int64_t until_us)
{
    std::lock_guard lock(mutex_);
    tilt_ = Tilt{reading, until_us};
}

void Sensor::set_noise(int amplitude, uint64_t seed)
{
    std::lock_guard lock(mutex_);
    noise_steps_ = std::max(0, amplitude / kUnitsPerStep);
    seed_ = seed;
}

}  // namespace sim
