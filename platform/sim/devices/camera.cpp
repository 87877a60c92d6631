#include "devices/camera.h"

#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "plat/board.h"

namespace sim {

Camera::StripFile::StripFile(const PatternStrip& strip) : strip_(strip)
{
    const size_t line = strip.line_bytes();
    size_ = line * static_cast<size_t>(strip.rows());
    fd_ = ::memfd_create("camera pattern", MFD_CLOEXEC);
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(size_)) != 0) throw std::bad_alloc();
    // Written through the file, so that only the slots' mappings make the strip resident.
    std::vector<uint8_t> row(line);
    for (int r = 0; r < strip.rows(); ++r) {
        strip.render_row(r, row);
        if (::pwrite(fd_, row.data(), line, static_cast<off_t>(line * static_cast<size_t>(r))) != static_cast<ssize_t>(line))
            throw std::bad_alloc();
    }
    void* view = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
    if (view == MAP_FAILED) throw std::bad_alloc();
    view_ = static_cast<const uint8_t*>(view);
}

Camera::StripFile::~StripFile()
{
    ::munmap(const_cast<uint8_t*>(view_), size_);
    ::close(fd_);
}

Camera::Camera(MemoryWindow& window, std::function<int64_t()> now_us) : window_(window), now_us_(std::move(now_us)) {}

Camera::~Camera() = default;

void Camera::set_size(int width, int height)
{
    std::lock_guard lock(mutex_);
    width_ = width;
    height_ = height;
}

int Camera::width() const
{
    std::lock_guard lock(mutex_);
    return width_;
}

int Camera::height() const
{
    std::lock_guard lock(mutex_);
    return height_;
}

int64_t Camera::capture_time_us(int64_t number) { return number * 1000000 / board::kFramesPerSecond; }

void Camera::render(std::span<uint8_t> slot, size_t slot_offset, int64_t number)
{
    const auto capture_ms = static_cast<uint32_t>(capture_time_us(number) / 1000);
    if (width_ < kCodeWidth || height_ < kCodeBlock) return;
    if (!strip_ || strip_->strip().width != width_ || strip_->strip().height != height_)
        strip_.emplace(PatternStrip::of(width_, height_));
    const PatternStrip& strip = strip_->strip();
    const size_t code = strip.line_bytes() * kCodeBlock;
    const size_t body = slot.size() - code;
    const size_t from = strip.window_offset(number);
    if (!window_.map_pages(slot_offset + code, body, strip_->fd(), static_cast<off_t>(from)))
        std::memcpy(slot.data() + code, strip_->bytes().data() + from, body);
    render_code_rows(slot.first(code), width_, capture_ms);
}

int32_t Camera::picture_counter()
{
    const int64_t n = now_us_() * board::kFramesPerSecond / 1000000;
    std::lock_guard lock(mutex_);
    if (n > rendered_ && n > 0) {
        rendered_ = n;
        const size_t offset = board::kCaptureOffset + board::capture_slot_offset(n);
        const size_t bytes = static_cast<size_t>(width_) * height_ * 2;
        auto area = window_.area(offset, std::min<size_t>(bytes, board::kCaptureSlotSize));
        if (area.size() == bytes) render(area, offset, n);
    }
    return static_cast<int32_t>(n);
}

}  // namespace sim
