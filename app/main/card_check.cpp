// Card preparation: file-system check and repair, card size, recording directories and the
// next file number. The shell tools do the work; their output comes back through files
// under "/usr".
#include "main/card_check.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "plat/plat.h"
#include "vorn.h"

namespace {

inline constexpr int kLineLimit = 256;
inline constexpr size_t kFileNumberDigits = 8;
inline constexpr const char* kDfLog = "/usr/tmp1.log";
inline constexpr const char* kListingLog = "/usr/tmp2.log";
inline constexpr uint32_t kWorkerDone = 255;

// Reads one line of at most kLineLimit - 1 characters into `line`; the rest of a longer line
// is skipped so that the next read starts on the next line. False at the end of the file.
bool read_line(FILE* fp, char (&line)[kLineLimit])
{
    if (std::fgets(line, kLineLimit, fp) == nullptr) return false;
    if (std::strchr(line, '\n') == nullptr) {
        for (int c = std::fgetc(fp); c != EOF && c != '\n'; c = std::fgetc(fp)) {
        }
    }
    return true;
}

// Leading decimal digits of `text` (after blanks), at most `max_digits` of them, saturating
// at the largest 32-bit value. Anything else gives 0.
uint32_t leading_number(const char* text, size_t max_digits)
{
    while (*text == ' ' || *text == '\t') ++text;
    uint64_t value = 0;
    for (size_t i = 0; i < max_digits && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(value);
}

void worker_done(void* arg)
{
    static_cast<std::atomic<int>*>(arg)->store(kWorkerDone);
}

}  // namespace

uint32_t dfCardSize(FILE* fp)
{
    char line[kLineLimit];
    if (!read_line(fp, line) || !read_line(fp, line)) return 0;
    char* rest = nullptr;
    const char* separators = " ,\t\n";
    if (strtok_r(line, separators, &rest) == nullptr) return 0;
    const char* size = strtok_r(nullptr, separators, &rest);
    return size == nullptr ? 0 : leading_number(size, std::numeric_limits<size_t>::max());
}

uint32_t listingFileNumber(FILE* fp)
{
    char line[kLineLimit];
    if (!read_line(fp, line)) return 0;
    return leading_number(line, kFileNumberDigits);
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
    g_system.disk_size = getSDSize() - kCardReserveKiB;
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
