#include "devices/control_device.h"

#include <cerrno>
#include <cstring>

#include "plat/board.h"

namespace sim {
namespace {

std::string_view meaning(unsigned long code)
{
    switch (code) {
    case 12: return "lcd on";
    case 13: return "lcd off";
    case 22: return "picture size 640x480";
    case 23: return "picture size 1280x960";
    case 24: return "camera day mode";
    case 25: return "camera night mode";
    case 51: return "playback start";
    case 80: return "display init";
    case 82: return "show bitmap";
    case 83: return "show decoded picture";
    case 84: return "live picture on";
    case 85: return "live picture off";
    case 70: case 60: case 50: case 20: case 16: case 40: return "start-up";
    default: return "";
    }
}

}  // namespace

ControlDevice::ControlDevice(EventLog& log, WorldState& world, Camera& camera, Display& display, Sensor& sensor)
    : log_(log), world_(world), camera_(camera), display_(display), sensor_(sensor)
{
}

int ControlDevice::command(unsigned long code)
{
    const auto what = meaning(code);
    if (what.empty())
        log_.log("command", {num("code", code)});
    else
        log_.log("command", {num("code", code), str("meaning", what)});
    switch (code) {
    case 12: display_.set(true, display_.source()); break;
    case 13: display_.set(false, display_.source()); break;
    case 22: camera_.set_size(640, 480); break;
    case 23: camera_.set_size(1280, 960); break;
    case 51: display_.set(display_.lcd(), "playback"); break;
    case 82: display_.set(display_.lcd(), "bitmap"); break;
    case 83: display_.show_decoded(); break;
    case 84: display_.set(true, "live"); break;
    case 85: display_.set(display_.lcd(), "none"); break;
    default: break;
    }
    return 0;
}

int ControlDevice::request(unsigned long code, void* record)
{
    if (!record) {
        errno = EFAULT;
        return -1;
    }
    switch (code) {
    case board::kReqFrameCount: {
        const int32_t n = camera_.picture_counter();
        std::memcpy(record, &n, sizeof n);
        return 0;
    }
    case board::kReqKeyStatus: {
        const auto word = static_cast<int32_t>(key_status_word());
        std::memcpy(record, &word, sizeof word);
        return 0;
    }
    case board::kReqSensor: {
        const BMA150_DATA sample = sensor_.sample();
        std::memcpy(record, &sample, sizeof sample);
        return 0;
    }
    default:
        log_.log("command", {num("code", code), boolean("record", true)});
        errno = EINVAL;
        return -1;
    }
}

// The driver debounces the panel: a key press, and a change reported by the card slot, shows in
// one reading however long it is held. External power is a level and shows in every reading.
uint32_t ControlDevice::key_status_word()
{
    const uint32_t held = (world_.keys.load() & 0x3F) | (world_.card_signal ? board::kKeyCardSignal : 0);
    ++world_.key_reads;
    std::lock_guard lock(mutex_);
    reported_ &= held;
    const uint32_t fresh = held & ~reported_;
    reported_ |= fresh;
    return fresh | (world_.power ? board::kKeyPowerPresent : 0);
}

}  // namespace sim
