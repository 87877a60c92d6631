// The parts of the virtual unit, as the platform backend and the Unit's own functions use them.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>

#include "backend/fd_table.h"
#include "card/card.h"
#include "clock/sim_clock.h"
#include "devices/audio_codec.h"
#include "devices/camera.h"
#include "devices/control_device.h"
#include "devices/display.h"
#include "devices/gpio.h"
#include "devices/gps_receiver.h"
#include "devices/memory_window.h"
#include "devices/sensor.h"
#include "devices/serial_port.h"
#include "devices/watchdog.h"
#include "unit/cpu_meter.h"
#include "unit/unit.h"
#include "unit/event_log.h"
#include "unit/world_state.h"

namespace sim {

struct Unit::Impl {
    explicit Impl(const UnitOptions& options);

    UnitOptions options;
    std::filesystem::path card_dir;
    std::filesystem::path usr_dir;
    SimClock clock;
    CpuMeter meter;
    EventLog log;
    WorldState world;
    Card card;
    MemoryWindow window;
    Camera camera;
    Display display;
    Sensor sensor;
    ControlDevice control;
    AudioCodec audio;
    Watchdog watchdog;
    Gpio gpio;
    SerialPort serial;
    GpsReceiver gps;
    FdTable fds;
    // Process CPU time when the firmware started: what the unit spent booting is not the firmware's.
    int64_t firmware_start_ns = 0;
    std::function<double()> encoder_cpu_s;

    // The wall clock: `wall_base_us` at sim time `wall_mark_us`.
    int64_t wall_us() const;
    void set_wall_us(int64_t wall);
    mutable std::mutex wall_mutex;
    int64_t wall_base_us = 0;
    int64_t wall_mark_us = 0;
};

}  // namespace sim
