// The file information record at the end of a closed recording: finding it, and the values the
// recorder puts into it when a file is opened.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <variant>

#include "qrformat/records.h"

namespace qrf {

inline constexpr uint16_t kModelId = 4;
inline constexpr uint16_t kSysSerial = 19283;
inline constexpr uint16_t kHwVersion = 2;
inline constexpr uint32_t kSwVersion = 0x0101014B;
inline constexpr uint8_t kSysLang = 0x55;
inline constexpr uint8_t kMaxVideoRes = 5;
// Bytes of the configuration's pass that a file carries; the rest of its 20-byte field is 0.
inline constexpr std::size_t kPassCarried = 17;

enum class FileInfoError {
    TooSmall,  // fewer than 112 bytes
    NotValid,  // the last 112 bytes do not begin with the magic
};

// Reads the last 112 bytes of a stream of `length` bytes, as the player does before playing.
std::variant<FILEINFO, FileInfoError> read_fileinfo(std::istream& in, uint64_t length);

struct VideoSize {
    int width;
    int height;
};
// The size the unit records at until a videoRes that names one changes it.
inline constexpr VideoSize kDefaultVideoSize{1280, 960};
// Picture size that video_res selects; none for values the player leaves alone.
std::optional<VideoSize> video_size(uint8_t video_res);
// The video_res a file of `pictures` carries: the configured one when it selects that size,
// otherwise the first value that does (an unknown size keeps the configured one).
uint8_t video_res_for(const std::optional<VideoSize>& pictures, uint8_t configured);

// Time-zone offset in hours of a configuration, as the unit keeps it and files carry it: the
// stored timezone is hours + 12, one hour less in summer time.
int time_zone_of(const SYSCFG& config);

// The file information as the recorder fills it when it opens a file; `event` 0 makes an
// ordinary recording, whose eventTime stays 0.
FILEINFO opened_fileinfo(uint8_t video_res, uint16_t event, uint32_t event_time);

}  // namespace qrf
