// What the board's drivers speak: device paths, request codes, record layouts and the memory
// window. The firmware sends and reads these; the virtual unit's device models answer them.
#pragma once

#include <cstdint>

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

// Control device record requests (the driver fills the record the argument points to).
inline constexpr unsigned long kReqFrameCount = 6;  // int32: last completed capture picture
inline constexpr unsigned long kReqKeyStatus = 7;   // int32: key status word
inline constexpr unsigned long kReqSensor = 42;     // BMA150_DATA

// Key status word bits.
inline constexpr uint32_t kKeyPowerPresent = 0x40;
inline constexpr uint32_t kKeyCardSignal = 0x80;

// Audio codec device requests.
inline constexpr unsigned long kAudioReqLevel = 35;     // value: output level
inline constexpr unsigned long kAudioReqStatus = 36;    // uint32 status word
inline constexpr unsigned long kAudioReqMode = 0xFF04;  // value: 22 park start, 21 park end
inline constexpr uint32_t kAudioStatusCaptureMask = 0xFF;
inline constexpr int kAudioStatusQueueShift = 16;
inline constexpr uint32_t kAudioStatusQueueMask = 0xF;
// The codec's sample format: 16-bit signed little-endian mono at 44,100 Hz.
inline constexpr int kAudioRate = 44100;
inline constexpr int kAudioBytesPerSecond = kAudioRate * 2;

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
inline constexpr unsigned long kSilenceOffset = 0x880000;   // pFBuffer
inline constexpr unsigned long kDecodeOffset = 10240;       // decoded picture within pOrgVData

// The camera's picture rate.
inline constexpr int kFramesPerSecond = 30;

}  // namespace board
