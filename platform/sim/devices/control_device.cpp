/*
 * Gives the firmware's commands their effect on the display and the camera, and fills in the
 * records it requests. A command is logged before it acts, and a code without an effect still
 * returns 0. A request copies one fixed-size record into the caller's buffer, or sets errno and
 * returns -1. Reading the key status changes state here, so the number of reads matters as well as
 * their timing.
 */
#include "devices/control_device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "plat/board.h"

namespace sim {
namespace {

std::string_view meaning(unsigned long code)
{
    switch (code) {
    case board::kCmdDisplayOn: return "lcd on";
    case board::kCmdDisplayOff: return "lcd off";
    case board::kCmdSizeVga: return "picture size 640x480";
    case board::kCmdSizeQuadVga: return "picture size 1280x960";
    case board::kCmdCameraDay: return "camera day mode";
    case board::kCmdCameraNight: return "camera night mode";
    case board::kCmdPlaybackStart: return "playback start";
    case board::kCmdDisplayInit: return "display init";
    case board::kCmdShowBitmap: return "show bitmap";
    case board::kCmdShowDecoded: return "show decoded picture";
    case board::kCmdLivePictureOn: return "live picture on";
    case board::kCmdLivePictureOff: return "live picture off";
    default: break;
    }
    // The empty text stands for an unknown code and makes command() log the number alone.
    return std::ranges::find(board::kCmdStartUp, static_cast<int>(code)) != board::kCmdStartUp.end() ? "start-up" : "";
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
    // The display takes both halves of its state at once, so the half that stays is read and
    // passed back. Switching the panel on thus keeps its source.
    case board::kCmdDisplayOn: display_.set(true, display_.source()); break;
    case board::kCmdDisplayOff: display_.set(false, display_.source()); break;
    case board::kCmdSizeVga: camera_.set_size(640, 480); break;
    case board::kCmdSizeQuadVga: camera_.set_size(1280, 960); break;
    case board::kCmdPlaybackStart: display_.set(display_.lcd(), "playback"); break;
    case board::kCmdShowBitmap: display_.set(display_.lcd(), "bitmap"); break;
    case board::kCmdShowDecoded: display_.show_decoded(); break;
    case board::kCmdLivePictureOn: display_.set(true, "live"); break;
    case board::kCmdLivePictureOff: display_.set(display_.lcd(), "none"); break;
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
        // Copied bytewise, since a void pointer promises no alignment for the type.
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
    const uint32_t held = (world_.keys.load() & board::kKeyFields) | (world_.card_signal ? board::kKeyCardSignal : 0);
    ++world_.key_reads;
    std::lock_guard lock(mutex_);
    // Drops released keys from the reported set, so that their next press counts as new. With key
    // bits 1 and 2: held 1 reports 1, then held 3 reports 2, then held 3 reports 0. Held 0 clears
    // the set, and held 1 reports 1 again.
    reported_ &= held;
    const uint32_t fresh = held & ~reported_;
    reported_ |= fresh;
    return fresh | (world_.power ? board::kKeyPowerPresent : 0);
}

}  // namespace sim
