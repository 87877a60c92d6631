#include "backend/fd_table.h"

namespace sim {

int FdTable::add_fake(OpenFile file)
{
    std::lock_guard lock(mutex_);
    // The lowest free number, so that descriptors stay small however many opens a run makes.
    int fd = kFirstFake;
    while (files_.contains(fd)) ++fd;
    files_[fd] = file;
    return fd;
}

bool FdTable::add_host(int fd, OpenFile file)
{
    std::lock_guard lock(mutex_);
    if (files_.contains(fd)) return false;
    files_[fd] = file;
    return true;
}

std::optional<OpenFile> FdTable::get(int fd) const
{
    std::lock_guard lock(mutex_);
    const auto it = files_.find(fd);
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

std::optional<OpenFile> FdTable::remove(int fd)
{
    std::lock_guard lock(mutex_);
    const auto it = files_.find(fd);
    if (it == files_.end()) return std::nullopt;
    auto file = it->second;
    files_.erase(it);
    return file;
}

}  // namespace sim
