// The 16 MiB window of physical memory that capture and display share with the firmware,
// reached through "/dev/mem". Its pages are the host's zero pages until something writes
// them, so the window costs resident memory only for the areas in use (at 640 x 480 the
// capture slots use less than half of theirs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <sys/types.h>

namespace sim {

class MemoryWindow {
public:
    MemoryWindow();
    // mmap of "/dev/mem": the physical range must lie inside the window.
    void* map(size_t length, off_t physical_offset);
    std::span<uint8_t> bytes() { return {data_.get(), size_}; }
    std::span<uint8_t> area(size_t offset, size_t length);

private:
    struct Unmap {
        size_t size;
        void operator()(uint8_t* p) const;
    };
    size_t size_;
    std::unique_ptr<uint8_t[], Unmap> data_;
};

}  // namespace sim
