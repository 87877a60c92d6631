// The records of the recording format and of the configuration file, as the firmware keeps
// them in memory, and their on-card byte encoding.
//
// In memory the records are plain structures; on the card every integer is little-endian and
// the fields follow each other at fixed offsets. The encode/decode functions go field by field,
// so the bytes on the card never depend on how a compiler lays out a structure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Header of one frame record (on the card: 28 bytes, payload right behind it).
struct FRAMEINFO {
    uint32_t size;        // payload bytes
    uint16_t type;        // record type (qrf::kType*)
    uint16_t event;       // low 16 bits of a control record's value, else 0
    uint32_t time_sec;    // capture time, seconds of the system clock
    uint32_t time_msec;   // microseconds within the second, cut to whole milliseconds
    uint32_t sequence;    // one counter shared by all record kinds
    uint32_t pPrevFrame;  // back-link in a file; the ring's own link in memory
    uint32_t checksum;    // record marker "WSK" + frame kind
};

// A frame record being built or read: header and a separate payload buffer.
struct FRAMEDATA {
    FRAMEINFO info;
    uint8_t* data;
};

// File information record, the last 112 bytes of a closed recording.
struct FILEINFO {
    char magic[8];
    uint16_t model_id;
    uint16_t sys_serial;
    uint16_t hw_version;
    uint16_t reserved_1;
    uint32_t sw_version;
    uint8_t sys_lang;
    uint8_t video_res;
    int16_t time_zone;
    uint8_t sys_carType;
    uint8_t sys_speedType;
    uint16_t reserved_2;
    uint32_t stime;
    uint32_t etime;
    uint32_t size;
    uint16_t event;
    uint16_t reserved_3;
    uint32_t pPrevGFrame;
    uint32_t pPrevVFrame;
    uint32_t eventTime;
    uint8_t pass[20];
    uint8_t memo[32];
    int32_t checksum;  // sensor temperature at close, degrees Celsius
};

// Decoded GPS fix (36 bytes on the card, the tail of a GPS payload).
struct GPS {
    uint32_t time;
    int32_t latitude;
    int32_t longitude;
    int32_t altitude;
    uint32_t speed;
    uint32_t course;
    int32_t geoid;
    uint32_t hdop;
    uint8_t satellites;
    uint8_t quality;
    uint8_t valid;
    uint8_t system;
};

// Acceleration history (492 bytes on the card, the head of a GPS payload).
struct GDATA {
    int32_t data[3][40];
    int32_t sum[3];
};

// Persistent settings: the 92-byte configuration file.
struct SYSCFG {
    uint16_t videoRes;
    uint16_t PostEventTime;
    uint16_t GSX;
    uint16_t GSY;
    uint16_t GSZ;
    uint16_t alarm_speed;
    uint16_t sndFlag;
    int16_t sndVolume;
    int16_t EventVolume;
    int16_t timezone;
    uint16_t summerTime;
    uint16_t unitType;
    uint16_t carType;
    uint16_t default_lcd_on;
    uint32_t options;
    uint16_t reserved_1;
    uint16_t reserved_2;
    uint16_t reserved_3;
    uint8_t pass[20];
    uint8_t memo[32];
    uint16_t reserved_4;
};

namespace qrf {

inline constexpr std::size_t kFrameInfoSize = 28;
inline constexpr std::size_t kFileInfoSize = 112;
inline constexpr std::size_t kGpsSize = 36;
inline constexpr std::size_t kGDataSize = 492;
inline constexpr std::size_t kGpsPayloadSize = kGDataSize + kGpsSize;  // 528
inline constexpr std::size_t kSysCfgSize = 92;
inline constexpr uint32_t kMaxPayload = 655360;
inline constexpr uint32_t kAudioBlock = 8192;

inline constexpr uint16_t kTypeIFrame = 0;
inline constexpr uint16_t kTypePFrame = 1;
inline constexpr uint16_t kTypeGps = 2;
inline constexpr uint16_t kTypeAudio = 4;
inline constexpr uint16_t kTypeControl = 16;
inline constexpr uint16_t kTypeStopDrain = 17;
inline constexpr uint16_t kTypeStopNow = 18;
inline constexpr uint16_t kTypeDelivered = 128;

inline constexpr uint32_t kMarkerMask = 0x00FFFFFF;
inline constexpr uint32_t kMarker = 0x004B5357;  // "WSK" in memory order
inline constexpr uint32_t kMarkerVideo = 0x014B5357;
inline constexpr uint32_t kMarkerAudio = 0x024B5357;
inline constexpr uint32_t kMarkerGps = 0x034B5357;
inline constexpr uint32_t kMarkerControl = 0x054B5357;

inline constexpr char kMagic[8] = {'T', 'r', 'a', 'm', 'e', 'l', 'o', 'k'};
inline constexpr uint32_t kNoIFrame = 0xFFFFFFFF;

void encode(const FRAMEINFO& in, std::span<uint8_t, kFrameInfoSize> out);
FRAMEINFO decode_frameinfo(std::span<const uint8_t, kFrameInfoSize> in);

void encode(const FILEINFO& in, std::span<uint8_t, kFileInfoSize> out);
FILEINFO decode_fileinfo(std::span<const uint8_t, kFileInfoSize> in);

void encode(const GPS& in, std::span<uint8_t, kGpsSize> out);
GPS decode_gps(std::span<const uint8_t, kGpsSize> in);

void encode(const GDATA& in, std::span<uint8_t, kGDataSize> out);
GDATA decode_gdata(std::span<const uint8_t, kGDataSize> in);

void encode(const SYSCFG& in, std::span<uint8_t, kSysCfgSize> out);
SYSCFG decode_syscfg(std::span<const uint8_t, kSysCfgSize> in);

// Little-endian access to single fields of a byte image.
uint16_t get_u16(const uint8_t* p);
uint32_t get_u32(const uint8_t* p);
void put_u16(uint8_t* p, uint16_t v);
void put_u32(uint8_t* p, uint32_t v);

}  // namespace qrf
