// The play list: the recording names of one directory in creation order, loaded from the ls
// tool's output once per reset.
#include "play/playlist.h"

#include <cstdio>
#include <cstring>

#include "plat/plat.h"

namespace {

inline constexpr int kRows = 1024;
inline constexpr int kRowLength = 30;
inline constexpr int kNameLength = 29;
inline constexpr int kReadLimit = 256;  // 255 characters per read and the terminator
// A "NOGPS" name (27 characters) or a timed name (29), each with its newline.
inline constexpr size_t kNoGpsLine = 28;
inline constexpr size_t kTimedLine = 30;
// Every recording name has a '-' right after its eight-digit index.
inline constexpr int kIndexEnd = 8;

const char* const kListFile = "/usr/tmp2.txt";

char FileNameList[kRows][kRowLength];
int nIndexTotal = 0;
int nIndexPlayList = -1;

bool accepted(const char* line)
{
    const size_t length = std::strlen(line);
    return length == kNoGpsLine || length == kTimedLine || (length > kIndexEnd && line[kIndexEnd] == '-');
}

void add_row(const char* line)
{
    char* row = FileNameList[nIndexTotal];
    std::memset(row, 0, kRowLength);
    // A row is a fixed field, not a string: a name of 30 characters fills it without a
    // terminator, so the copy stops at the field's end or the line's, whichever comes first.
    std::memcpy(row, line, strnlen(line, kRowLength));
    for (int i = 0; i < kRowLength; ++i)
        if (row[i] == '\r' || row[i] == '\n') row[i] = '\0';
    ++nIndexTotal;
}

// Reads the names of the chosen directory; false when none was accepted.
bool load(int IsEvent)
{
    plat::system(IsEvent != 0 ? "ls -1 /mnt/mmc/data/event > /usr/tmp2.txt"
                              : "ls -1 /mnt/mmc/data/normal > /usr/tmp2.txt");
    FILE* fp = plat::fopen(kListFile, "r");
    if (fp == nullptr) return false;
    char line[kReadLimit];
    while (std::fgets(line, sizeof line, fp) != nullptr) {
        if (!accepted(line)) continue;
        if (nIndexTotal < kRows) add_row(line);
    }
    std::fclose(fp);
    if (nIndexTotal == 0) return false;
    nIndexPlayList = nIndexTotal - 1;
    return true;
}

}  // namespace

int getLastFileName(char* pName, int IsEvent)
{
    if (nIndexTotal < 1 && !load(IsEvent)) return 0;
    std::strncpy(pName, FileNameList[nIndexPlayList], kNameLength);
    return 1;
}

void NextPlyFileName()
{
    if (nIndexPlayList == 0)
        nIndexPlayList = nIndexTotal - 1;
    else
        --nIndexPlayList;
}

void PrevPlyFileName()
{
    if (nIndexPlayList == nIndexTotal - 1)
        nIndexPlayList = 0;
    else
        ++nIndexPlayList;
}

void ResetPlyFileName()
{
    nIndexTotal = 0;
    nIndexPlayList = -1;
}
