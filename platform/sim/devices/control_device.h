// The control device "/dev/vorn": commands (logged), the picture counter, the key status
// word and the acceleration sensor's record.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

#include "devices/camera.h"
#include "devices/display.h"
#include "devices/sensor.h"
#include "unit/event_log.h"
#include "unit/world_state.h"

namespace sim {

class ControlDevice {
public:
    ControlDevice(EventLog& log, WorldState& world, Camera& camera, Display& display, Sensor& sensor);
    int command(unsigned long code);
    int request(unsigned long code, void* record);

private:
    uint32_t key_status_word();

    EventLog& log_;
    WorldState& world_;
    Camera& camera_;
    Display& display_;
    Sensor& sensor_;
    std::mutex mutex_;
    // Keys and the card signal already reported during the press that is still held.
    uint32_t reported_ = 0;
};

}  // namespace sim
