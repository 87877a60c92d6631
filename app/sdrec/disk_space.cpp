// Disk space management: the event and ordinary directories are kept within their quotas by
// deleting their oldest recordings, and a full card is relieved the same way.
#include "sdrec/disk_space.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>

#include "plat/plat.h"
#include "sdrec/files.h"
#include "sdrec/quota.h"
#include "shell_report.h"
#include "vorn.h"

static constexpr const char* kNormalDir = "/mnt/mmc/data/normal";
static constexpr const char* kEventDir = "/mnt/mmc/data/event";

// Size of one directory entry in the unit of the quotas (bytes / 1000); an entry whose size
// cannot be read counts nothing.
static uint32_t entry_size(const char* dir, const char* name)
{
    char path[512];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    struct stat st {};
    if (plat::stat(path, &st) != 0) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) / 1000);
}

int CheckAndGetFreeDiskSize(const char* path, uint32_t nLimit)
{
    struct dirent** list = nullptr;
    const int n = plat::scandir(path, &list);
    if (n < 0) {
        printf("!!!!  scandir error.  !!!!\n");
        return -1;
    }
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i) sum += entry_size(path, list[i]->d_name);
    printf("Disk Space: Occupy=%9u\t\tLimit=%9u\n", sum, nLimit);

    // The listing is alphabetical, which is the order of creation; "." and ".." come first.
    for (int i = 2; i < n && sum >= nLimit; ++i) {
        char file[512];
        snprintf(file, sizeof file, "%s/%s", path, list[i]->d_name);
        const uint32_t nSize = entry_size(path, list[i]->d_name);
        if (plat::unlink(file) != 0) {
            printf("!!!!  File removal error, %s  !!!!\n", file);
            continue;
        }
        printf("Remove file %s (size=%u)\tOccupy=%u\tLimit=%u)\n", file, nSize, sum, nLimit);
        sum -= nSize;
    }
    for (int i = 0; i < n; ++i) std::free(list[i]);
    std::free(list);
    return 0;
}

int checkDiskSpace()
{
    const QuotaLimits limits = quotaLimits(g_system.disk_size, g_system.config.EventVolume);
    CheckAndGetFreeDiskSize(kEventDir, limits.eventLimit);
    CheckAndGetFreeDiskSize(kNormalDir, limits.normalLimit);
    wsk_sync();
    return 0;
}

uint32_t duOccupied(FILE* fp)
{
    char line[kReportLineLimit];
    return readReportLine(fp, line) ? reportNumber(line) : 0;
}

int wsk_remove_files(unsigned int reduce_size)
{
    plat::system("du /mnt/mmc/data/normal > /usr/tmp3.log");
    FILE* report = plat::fopen("/usr/tmp3.log", "r");
    if (report == nullptr) return -1;
    const uint32_t occupied_size = duOccupied(report);
    std::fclose(report);
    if (occupied_size < reduce_size) return -1;
    const uint32_t limit = occupied_size - reduce_size;
    printf("Remove normal files not to exceed %dKB.\n", static_cast<int>(limit));
    CheckAndGetFreeDiskSize(kNormalDir, limit);
    return static_cast<int>(limit);
}
