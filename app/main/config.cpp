// The configuration file, the settings derived from it, and the system clock.
#include "main/config.h"

#include <array>
#include <fcntl.h>

#include "plat/plat.h"
#include "qrformat/file_info.h"
#include "vorn.h"

namespace {

using ConfigBytes = std::array<uint8_t, qrf::kSysCfgSize>;

// Picture size and encoder bit rate of each recording quality.
struct Quality {
    int width;
    int height;
    uint32_t bit_rate;
};
inline constexpr std::array<Quality, 6> kQualities{{
    {640, 480, 5000000},
    {1280, 960, 6000000},
    {640, 480, 3400000},
    {1280, 960, 4000000},
    {640, 480, 1600000},
    {1280, 960, 2000000},
}};

}  // namespace

int readConfigFile(SYSCFG& config)
{
    // Read-only: a write-protected card still gives its settings.
    const int fd = plat::open(kConfigPath, O_RDONLY);
    if (fd < 0) return -1;
    // A short file leaves the fields it does not reach as they were: start from the record
    // already held and let the read overwrite what it can.
    ConfigBytes bytes;
    qrf::encode(config, std::span<uint8_t, qrf::kSysCfgSize>(bytes));
    plat::read(fd, bytes.data(), bytes.size());
    plat::close(fd);
    config = qrf::decode_syscfg(bytes);
    return 0;
}

void loadconfig()
{
    if (readConfigFile(g_system.config) != 0) {
        // A new card: the all-zero configuration's videoRes 0 sets the capture mode and the
        // picture size every file records, so the encoder takes that size too. The bit rate
        // stays 0, the codec layer's own for the size.
        DEFWIDTH = kQualities[0].width;
        DEFHEIGHT = kQualities[0].height;
        return;
    }

    g_system.timeZone = qrf::time_zone_of(g_system.config);
    const unsigned res = g_system.config.videoRes;
    if (res < kQualities.size()) {
        nBitRate = kQualities[res].bit_rate;
        DEFWIDTH = kQualities[res].width;
        DEFHEIGHT = kQualities[res].height;
    }
    g_system.nModePark = 0;
}

void SaveConfig()
{
    // Only an existing file is rewritten: the settings belong to the outside tool that made it.
    const int old_fd = plat::open(kConfigPath, O_RDONLY);
    if (old_fd < 0) return;
    // The new settings go into a file of their own that then takes the old one's place: a
    // power cut in the middle of rewriting the file in place would leave neither the old
    // settings nor the new ones on the card.
    const int fd = plat::open(kConfigSavePath, O_WRONLY | O_CREAT | O_TRUNC | O_SYNC, 0644);
    if (fd < 0) {
        plat::close(old_fd);
        return;
    }
    ConfigBytes bytes;
    qrf::encode(g_system.config, std::span<uint8_t, qrf::kSysCfgSize>(bytes));
    bool written = plat::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // Whatever the file holds behind the settings goes along unchanged.
    std::array<uint8_t, 512> rest;
    ssize_t n = 0;
    if (plat::lseek(old_fd, static_cast<off_t>(bytes.size()), SEEK_SET) >= 0)
        while (written && (n = plat::read(old_fd, rest.data(), rest.size())) > 0)
            written = plat::write(fd, rest.data(), static_cast<size_t>(n)) == n;
    plat::close(old_fd);
    plat::close(fd);
    if (written && n == 0 && plat::rename(kConfigSavePath, kConfigPath) == 0) return;
    plat::unlink(kConfigSavePath);
}

uint32_t system_get_time()
{
    struct timeval tv {};
    plat::gettimeofday(&tv);
    return static_cast<uint32_t>(tv.tv_sec);
}

void system_set_time(uint32_t ctime)
{
    g_system.time = ctime;
    const struct timeval tv{static_cast<time_t>(ctime), 0};
    plat::settimeofday(&tv);
}
