// What the board's drivers speak and how the board is wired: device paths, command and request
// codes, record layouts, key bits, GPIO lines, the memory window and the voice prompt files. The
// firmware sends and reads these; the virtual unit's device models answer them. Each fact lives
// here only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// Record of control-device request 42: one sample of the three-axis acceleration sensor.
struct BMA150_DATA {
    int16_t acc_x;        // low 10 bits: two's-complement sample
    int16_t acc_y;
    int16_t acc_z;
    int16_t temperature;  // value / 2 - 30 is degrees Celsius
};

namespace board {

inline constexpr const char* kControlDevice = "/dev/vorn";
inline constexpr const char* kAudioDevice = "/dev/tlv320aic23b";
inline constexpr const char* kGpsPort = "/dev/ttyS1";
inline constexpr const char* kWatchdogDevice = "/dev/watchdog";
inline constexpr const char* kMemDevice = "/dev/mem";
inline constexpr const char* kGpioPathFormat = "/proc/gio/gio%d";
inline constexpr int kGpioLines = 104;
// Where the unit mounts the SD card, and its own storage (voice prompts, the shell's files).
inline constexpr const char* kCardMount = "/mnt/mmc";
inline constexpr const char* kUnitStorage = "/usr";

// GPIO lines in use.
inline constexpr int kGioRecLed = 16;       // REC LED, normal colour
inline constexpr int kGioRecLedEvent = 31;  // REC LED, event colour
inline constexpr int kGioGpsLedFix = 17;    // GPS LED, fix colour
inline constexpr int kGioGpsLedNoFix = 30;  // GPS LED, no-fix colour
inline constexpr int kGioCardDetect = 20;   // 1: no card in the slot
inline constexpr int kGioGpsPower = 95;     // 1: GPS receiver powered

// Each line in use as the firmware drives it. An input is only read; an output is set, and may be
// read back for the level last set.
enum class GpioDirection { Input, Output };
struct GpioLine {
    int line;
    GpioDirection direction;
};
inline constexpr std::array kGpioTable{
    GpioLine{kGioRecLed, GpioDirection::Output},      GpioLine{kGioRecLedEvent, GpioDirection::Output},
    GpioLine{kGioGpsLedFix, GpioDirection::Output},   GpioLine{kGioGpsLedNoFix, GpioDirection::Output},
    GpioLine{kGioCardDetect, GpioDirection::Input},   GpioLine{kGioGpsPower, GpioDirection::Output},
};
// The direction the board wires `line` for; nothing for a line the board leaves unused.
constexpr std::optional<GpioDirection> gpio_direction(int line)
{
    for (const auto& entry : kGpioTable)
        if (entry.line == line) return entry.direction;
    return std::nullopt;
}

// Control device commands (the request number alone, no argument).
inline constexpr std::array<int, 6> kCmdStartUp{70, 60, 50, 20, 16, 40};  // in this order
inline constexpr int kCmdDisplayOn = 12;
inline constexpr int kCmdDisplayOff = 13;
inline constexpr int kCmdSizeVga = 22;      // 640 x 480
inline constexpr int kCmdSizeQuadVga = 23;  // 1280 x 960
inline constexpr int kCmdCameraDay = 24;
inline constexpr int kCmdCameraNight = 25;
inline constexpr int kCmdPlaybackStart = 51;
inline constexpr int kCmdDisplayInit = 80;
inline constexpr int kCmdShowBitmap = 82;
inline constexpr int kCmdShowDecoded = 83;
inline constexpr int kCmdLivePictureOn = 84;
inline constexpr int kCmdLivePictureOff = 85;

// Control device record requests (the driver fills the record the argument points to).
inline constexpr unsigned long kReqFrameCount = 6;  // int32: last completed capture picture
inline constexpr unsigned long kReqKeyStatus = 7;   // int32: key status word
inline constexpr unsigned long kReqSensor = 42;     // BMA150_DATA

// Key status word. The panel's keys share three two-bit fields: one bit of a field set is the
// field's first key, both bits its second. (The firmware decodes the word into key codes of its
// own.)
inline constexpr uint32_t kKeyFieldEventSound = 0x03;
inline constexpr uint32_t kKeyFieldPlayPark = 0x0C;
inline constexpr uint32_t kKeyFieldPreview = 0x30;
inline constexpr uint32_t kKeyFields = kKeyFieldEventSound | kKeyFieldPlayPark | kKeyFieldPreview;
inline constexpr uint32_t kKeyEvent = 0x01;
inline constexpr uint32_t kKeySound = kKeyFieldEventSound;
inline constexpr uint32_t kKeyPlay = 0x04;
inline constexpr uint32_t kKeyPark = kKeyFieldPlayPark;
inline constexpr uint32_t kKeyPreview = 0x10;
inline constexpr uint32_t kKeyPowerPresent = 0x40;
inline constexpr uint32_t kKeyCardSignal = 0x80;

// Audio codec device requests.
inline constexpr unsigned long kAudioReqLevel = 35;     // value: output level
inline constexpr unsigned long kAudioReqStatus = 36;    // uint32 status word
inline constexpr unsigned long kAudioReqMode = 0xFF04;  // value: one of the two below
inline constexpr long kAudioModeParkStart = 22;
inline constexpr long kAudioModeParkEnd = 21;
inline constexpr uint32_t kAudioStatusCaptureMask = 0xFF;
inline constexpr int kAudioStatusQueueShift = 16;
inline constexpr uint32_t kAudioStatusQueueMask = 0xF;
// The codec's sample format: 16-bit signed little-endian mono at 44,100 Hz.
inline constexpr int kAudioRate = 44100;
inline constexpr int kAudioBytesPerSecond = kAudioRate * 2;
// A capture read yields one block of this many bytes.
inline constexpr uint32_t kAudioBlock = 8192;

// Linux watchdog keep-alive (WDIOC_KEEPALIVE).
inline constexpr unsigned long kWatchdogKeepAlive = 0x80045705;

// The memory window: 16 MiB of physical memory shared with capture and display.
inline constexpr unsigned long kWindowPhys = 0x87000000;
inline constexpr unsigned long kWindowSize = 16UL * 1024 * 1024;
inline constexpr unsigned long kLcdFrameOffset = 0x4C000;
inline constexpr unsigned long kLcdFrameSize = 307200;
inline constexpr unsigned long kBitmapOffset = 0x98000;
inline constexpr unsigned long kCaptureOffset = 0x100000;   // pOrgVData, also the display memory
inline constexpr unsigned long kCaptureSlotSize = 0x280000;
inline constexpr int kCaptureSlots = 4;
// Picture n (the camera counts from 1) lies in slot (n - 1) mod kCaptureSlots: its offset from
// the first slot.
constexpr size_t capture_slot_offset(int64_t number)
{
    return static_cast<size_t>((number - 1) % kCaptureSlots) * kCaptureSlotSize;
}
inline constexpr unsigned long kSilenceOffset = 0x880000;   // pFBuffer
inline constexpr unsigned long kDecodeOffset = 10240;       // decoded picture within pOrgVData

// The camera's picture rate.
inline constexpr int kFramesPerSecond = 30;

// Voice prompt files by slot (the unit's paths); nullptr: the slot has no prompt.
inline constexpr int kPromptSlots = 16;
inline constexpr std::array<const char*, kPromptSlots> kPromptFiles{
    "/mnt/mmc/open.raw",      // 0 opening, and after a file-system repair
    "/usr/event.raw",         // 1 event beep
    "/usr/soundOn.raw",       // 2
    "/usr/soundOff.raw",      // 3
    "/mnt/mmc/sp.raw",        // 4 park mode starts
    "/mnt/mmc/sn.raw",        // 5 park mode ends
    "/mnt/mmc/pm.raw",        // 6 park reminder
    "/usr/sdlock.raw",        // 7 card write-protected
    nullptr,
    "/usr/sd_change.raw",     // 9
    nullptr,
    "/mnt/mmc/beepbeep.raw",  // 11 card removed, speed alarm
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace board
