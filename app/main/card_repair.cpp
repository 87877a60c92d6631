// Completing recordings that were never closed: after a power cut the file being written has
// no file information and the player would refuse it, losing up to five minutes of road.
#include "main/card_repair.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include "main/config.h"
#include "plat/plat.h"
#include "qrformat/repair.h"
#include "vorn.h"

namespace {

// A card file through the platform layer.
class CardFile : public qrf::RepairFile {
public:
    explicit CardFile(int fd) : fd_(fd) {}

    std::optional<uint64_t> length() override
    {
        const off_t end = plat::lseek(fd_, 0, SEEK_END);
        if (end < 0) return std::nullopt;
        return static_cast<uint64_t>(end);
    }

    std::size_t read_at(uint64_t offset, std::span<uint8_t> out) override
    {
        if (plat::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return 0;
        std::size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = plat::read(fd_, out.data() + got, out.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    }

    bool write_at(uint64_t offset, std::span<const uint8_t> bytes) override
    {
        if (plat::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
        return plat::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    bool truncate(uint64_t length) override { return plat::ftruncate(fd_, static_cast<off_t>(length)) == 0; }

private:
    int fd_;
};

bool is_recording_file(const char* name)
{
    const std::size_t n = std::strlen(name);
    return n > 3 && std::strcmp(name + n - 3, ".qr") == 0;
}

// Repairs the recordings of one directory; true when a file was changed.
bool repair_directory(const char* folder, const qrf::RepairSettings& settings)
{
    char dir[64];
    std::snprintf(dir, sizeof dir, "/mnt/mmc/data/%s", folder);
    struct dirent** list = nullptr;
    const int n = plat::scandir(dir, &list);
    if (n < 0) return false;
    bool changed = false;
    for (int i = 0; i < n; ++i) {
        const char* name = list[i]->d_name;
        if (is_recording_file(name)) {
            char path[512];
            std::snprintf(path, sizeof path, "%s/%s", dir, name);
            const int fd = plat::open(path, O_RDWR);
            if (fd >= 0) {
                CardFile file(fd);
                const auto report = qrf::repair_recording(file, qrf::name_info(folder, name), settings);
                plat::close(fd);
                if (report.state == qrf::RepairState::Repaired) {
                    std::printf("Repaired %s: %u records, %u bytes cut\n", path, report.records,
                                static_cast<unsigned>(report.cut));
                    changed = true;
                } else if (report.state == qrf::RepairState::Unrepairable) {
                    std::printf("!!!!  Cannot repair %s  !!!!\n", path);
                }
            }
        }
        std::free(list[i]);
    }
    std::free(list);
    return changed;
}

}  // namespace

void repairRecordings()
{
    // At boot the configuration has not been loaded yet: the file's own fields come from the
    // card's configuration file as the recorder had them when it opened the file.
    SYSCFG config = g_system.config;
    readConfigFile(config);
    const auto settings = qrf::repair_settings(config);
    const bool normal = repair_directory("normal", settings);
    const bool event = repair_directory("event", settings);
    if (normal || event) plat::sync();
}
