/*
 * Reads the file information from the last bytes of a recording and prepares the one a new
 * recording starts with. Between the two sit the mapping from resolution codes to picture sizes,
 * the search back from a size to a code, and the time zone worked out from the configuration.
 */
#include "qrformat/file_info.h"

#include <array>
#include <cstring>

namespace qrf {

std::variant<FILEINFO, FileInfoError> read_fileinfo(std::istream& in, uint64_t length)
{
    if (length < kFileInfoSize) return FileInfoError::TooSmall;
    std::array<uint8_t, kFileInfoSize> bytes{};
    // An earlier read may have run into the end, and a seek on a stream in a failed state does
    // nothing.
    in.clear();
    in.seekg(static_cast<std::streamoff>(length - kFileInfoSize));
    in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return FileInfoError::TooSmall;
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return FileInfoError::NotValid;
    return decode_fileinfo(bytes);
}

std::optional<VideoSize> video_size(uint8_t video_res)
{
    switch (video_res) {
    case 0:
    case 2:
    case 4: return VideoSize{640, 480};
    case 1:
    case 3:
    case 5: return VideoSize{1280, 960};
    default: return std::nullopt;
    }
}

uint8_t video_res_for(const std::optional<VideoSize>& pictures, uint8_t configured)
{
    if (!pictures) return configured;
    // Several codes name the same size, so a configured code that fits is kept: for 640 x 480
    // pictures 4 stays 4, while 1 becomes 0, the first match.
    const auto wanted = video_size(configured);
    if (wanted && wanted->width == pictures->width && wanted->height == pictures->height) return configured;
    for (uint8_t res = 0; res <= kMaxVideoRes; ++res) {
        const auto size = video_size(res);
        if (size->width == pictures->width && size->height == pictures->height) return res;
    }
    return configured;
}

int time_zone_of(const SYSCFG& config)
{
    // A setting of 21 gives 9, or 8 when summerTime is 1.
    return config.timezone - (config.summerTime == 1 ? 13 : 12);
}

FILEINFO opened_fileinfo(uint8_t video_res, uint16_t event, uint32_t event_time)
{
    FILEINFO fi{};
    std::memcpy(fi.magic, kMagic, sizeof kMagic);
    fi.model_id = kModelId;
    fi.sys_serial = kSysSerial;
    fi.hw_version = kHwVersion;
    fi.sw_version = kSwVersion;
    fi.sys_lang = kSysLang;
    fi.video_res = video_res;
    fi.event = event;
    fi.eventTime = event != 0 ? event_time : 0;
    return fi;
}

}  // namespace qrf
