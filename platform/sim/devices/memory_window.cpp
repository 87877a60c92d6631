#include "devices/memory_window.h"

#include <cerrno>
#include <sys/mman.h>

#include "plat/board.h"

namespace sim {

MemoryWindow::MemoryWindow() : size_(board::kWindowSize), data_(std::make_unique<uint8_t[]>(board::kWindowSize)) {}

void* MemoryWindow::map(size_t length, off_t physical_offset)
{
    const auto base = static_cast<unsigned long>(physical_offset);
    if (base < board::kWindowPhys || base - board::kWindowPhys + length > size_) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return data_.get() + (base - board::kWindowPhys);
}

std::span<uint8_t> MemoryWindow::area(size_t offset, size_t length)
{
    if (offset > size_ || length > size_ - offset) return {};
    return bytes().subspan(offset, length);
}

}  // namespace sim
