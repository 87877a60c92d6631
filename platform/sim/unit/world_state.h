// What the world shows the unit's inputs: external power, the keys, the card slot's signal and
// the acceleration sensor at rest. Written by the scenario or a test, read by the devices.
#pragma once

#include <atomic>
#include <cstdint>

namespace sim {

struct WorldState {
    std::atomic<bool> power{true};
    std::atomic<uint32_t> keys{0};
    std::atomic<bool> card_signal{false};
    std::atomic<int> sensor_x{0};
    std::atomic<int> sensor_y{0};
    std::atomic<int> sensor_z{125};       // gravity on z: 8 x 125 = 1000
    std::atomic<int> sensor_temperature{110};  // 110 / 2 - 30 = 25 degrees
    // Readings of the key status word so far: a unit that keeps reading it is alive.
    std::atomic<uint64_t> key_reads{0};
};

}  // namespace sim
