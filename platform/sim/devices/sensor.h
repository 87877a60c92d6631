// The BMA150 acceleration sensor behind request 42: the reading at rest (gravity on one axis)
// from the world, plus noise, held tilts and shocks. Values given here are in the firmware's
// sample units (8 per step of the 10-bit field); the record carries whole steps.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "plat/board.h"
#include "unit/world_state.h"

namespace sim {

class Sensor {
public:
    using Axes = std::array<int, 3>;

    Sensor(WorldState& world, std::function<int64_t()> now_us);
    // One reading, as request 42 returns it.
    BMA150_DATA sample();
    // `add` on each of the next `samples` readings taken from now on.
    void shock(const Axes& add, int samples);
    // The reading is `reading` (noise on top) until sim time `until_us`.
    void tilt(const Axes& reading, int64_t until_us);
    // Noise of up to `amplitude` either way on every axis, the same for the same sim time.
    void set_noise(int amplitude, uint64_t seed);

private:
    struct Shock {
        Axes add;
        int left;
    };
    struct Tilt {
        Axes reading;
        int64_t until_us;
    };

    int noise(int64_t t_us, int axis) const;

    WorldState& world_;
    std::function<int64_t()> now_us_;
    std::mutex mutex_;
    std::vector<Shock> shocks_;
    std::optional<Tilt> tilt_;
    int noise_steps_ = 0;
    uint64_t seed_ = 0;
};

}  // namespace sim
