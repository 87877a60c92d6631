// The screen bitmaps shown while the unit starts.
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>

#include "main/main.h"
#include "main/prompts.h"
#include "plat/board.h"
#include "plat/plat.h"
#include "vorn.h"

namespace {

// An uncompressed 24-bit bitmap of 320 x 240 pixels, rows bottom-up.
inline constexpr int kBitmapWidth = 320;
inline constexpr int kBitmapHeight = 240;
inline constexpr size_t kBitmapHeader = 54;
inline constexpr size_t kBitmapFileBytes = kBitmapHeader + kBitmapWidth * kBitmapHeight * 3;

constexpr const char* kBitmapFiles[] = {"/mnt/mmc/firm_up.bmp", "/mnt/mmc/diskcheck.bmp"};

// The display takes 4 bytes a pixel (blue, green, red, 0), top line first.
void copy_to_display(const uint8_t* file, uint8_t* area)
{
    const uint8_t* pixels = file + kBitmapHeader;
    for (int row = kBitmapHeight - 1; row >= 0; --row) {
        const uint8_t* in = pixels + static_cast<size_t>(row) * kBitmapWidth * 3;
        for (int x = 0; x < kBitmapWidth; ++x, in += 3, area += 4) {
            std::memcpy(area, in, 3);
            area[3] = 0;
        }
    }
}

}  // namespace

int load_bitmap(int index)
{
    if (index < 0 || index > 1) return -10;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kBitmapFileBytes]);
    // Without the memory window there is no display to write into either.
    if (!buffer || pOrgMMData == nullptr) return -4;
    // Read-only: the screen still shows from a write-protected card.
    const int fd = plat::open(kBitmapFiles[index], O_RDONLY);
    if (fd < 0) {
        std::printf("!!!!  Cannot open bitmap file #%d  !!!!\n", index);
        return -1;
    }
    const ssize_t got = plat::read(fd, buffer.get(), kBitmapFileBytes);
    plat::close(fd);
    if (got != static_cast<ssize_t>(kBitmapFileBytes)) return -5;
    if (buffer[0] != 'B' || buffer[1] != 'M') return -2;
    copy_to_display(buffer.get(), pOrgMMData + board::kBitmapOffset);
    driver_set(board::kCmdShowBitmap);
    return 0;
}
