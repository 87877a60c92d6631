/*
 * Hands out pointers and spans into one anonymous mapping that the object owns, so none of them
 * may be used after it is destroyed.
 */
#include "devices/memory_window.h"

#include <cerrno>
#include <new>
#include <sys/mman.h>

#include "plat/board.h"

namespace sim {

namespace {

uint8_t* zero_pages(size_t size)
{
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<uint8_t*>(p);
}

}  // namespace

void MemoryWindow::Unmap::operator()(uint8_t* p) const { ::munmap(p, size); }

MemoryWindow::MemoryWindow() : size_(board::kWindowSize), data_(zero_pages(board::kWindowSize), Unmap{board::kWindowSize}) {}

void* MemoryWindow::map(size_t length, off_t physical_offset)
{
    const auto base = static_cast<unsigned long>(physical_offset);
    // A base below the window is refused first, because the unsigned subtraction after it would
    // wrap.
    if (base < board::kWindowPhys || base - board::kWindowPhys + length > size_) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return data_.get() + (base - board::kWindowPhys);
}

std::span<uint8_t> MemoryWindow::area(size_t offset, size_t length)
{
    // Testing the offset first keeps size_ - offset from wrapping; an offset equal to size_ passes
    // only with length 0.
    if (offset > size_ || length > size_ - offset) return {};
    return bytes().subspan(offset, length);
}

}  // namespace sim
