// Card preparation: file-system check and repair, card size, recording directories and the
// next file number. The shell tools do the work; their output comes back through files
// under "/usr".
#include "main/card_check.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "main/card_repair.h"
#include "plat/plat.h"
#include "qrformat/names.h"
#include "sdrec/quota.h"
#include "shell_report.h"
#include "vorn.h"

namespace {

inline constexpr const char* kDfLog = "/usr/tmp1.log";
inline constexpr const char* kListingLog = "/usr/tmp2.log";
inline constexpr uint32_t kWorkerDone = 255;

void worker_done(void* arg)
{
    static_cast<std::atomic<int>*>(arg)->store(kWorkerDone);
}

}  // namespace

uint32_t dfCardSize(FILE* fp)
{
    char line[kReportLineLimit];
    if (!readReportLine(fp, line) || !readReportLine(fp, line)) return 0;
    char* rest = nullptr;
    const char* separators = " ,\t\n";
    if (strtok_r(line, separators, &rest) == nullptr) return 0;
    const char* size = strtok_r(nullptr, separators, &rest);
    return size == nullptr ? 0 : reportNumber(size);
}

uint32_t listingFileNumber(FILE* fp)
{
    // Names that are no recording's ("lost+found", a stray file) sort after the digits in a
    // reverse listing; the first recording name below them carries the highest number.
    char line[kReportLineLimit];
    while (readReportLine(fp, line)) {
        if (const auto number = qrf::recording_number(line)) return *number;
    }
    return 0;
}

uint32_t getSDSize()
{
    plat::system("df /mnt/mmc/ > /usr/tmp1.log");
    FILE* fp = plat::fopen(kDfLog, "r");
    if (fp == nullptr) return 0;
    const uint32_t size = dfCardSize(fp);
    std::fclose(fp);
    return size;
}

void* check_filesystem_thread(void* arg)
{
    plat::system("/usr/dosfsck -a -w /dev/mmcblk0p1");
    plat::system("mount -o remount /mnt/mmc");
    // The repair leaves the chains it cut loose as files in the card's root.
    plat::system("rm -f /mnt/mmc/fsck*.rec");
    repairRecordings();
    g_system.disk_size = cardBudget(getSDSize());
    worker_done(arg);
    return nullptr;
}

void checkLastFileIndex()
{
    // Names begin with the file number in eight zero-padded digits, so the first name of a
    // reverse listing carries the directory's highest number.
    constexpr const char* kListings[] = {
        "ls -1 -r /mnt/mmc/data/normal > /usr/tmp2.log",
        "ls -1 -r /mnt/mmc/data/event > /usr/tmp2.log",
    };
    uint32_t highest = 0;
    for (const char* command : kListings) {
        plat::system(command);
        FILE* fp = plat::fopen(kListingLog, "r");
        if (fp == nullptr) continue;
        highest = std::max(highest, listingFileNumber(fp));
        std::fclose(fp);
    }
    g_system.nFileIndex = highest + 1;
    std::printf("++++ FileIndex = [%d] ++++\r\n", static_cast<int>(g_system.nFileIndex.load()));
}

void* checkLastFileIndex_thread(void* arg)
{
    checkLastFileIndex();
    worker_done(arg);
    return nullptr;
}

int CheckWriteProtect()
{
    constexpr const char* kDirectories[] = {
        "/mnt/mmc/data", "/mnt/mmc/data/event", "/mnt/mmc/data/normal"};
    int result = 0;
    for (const char* path : kDirectories) {
        struct stat st {};
        if (plat::stat(path, &st) != 0) result = plat::mkdir(path, 0777) == 0 ? 0 : -1;
    }
    return result;
}
