// The descriptors the firmware holds: real host descriptors for sandbox files and the serial
// line, made-up ones (from 1000 up) for the other devices.
#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "backend/routes.h"

namespace sim {

struct OpenFile {
    Area area = Area::None;
    int gpio_line = -1;
};

class FdTable {
public:
    static constexpr int kFirstFake = 1000;

    int add_fake(OpenFile file);
    // A host descriptor; false when its number collides with a made-up one.
    bool add_host(int fd, OpenFile file);
    std::optional<OpenFile> get(int fd) const;
    std::optional<OpenFile> remove(int fd);

private:
    mutable std::mutex mutex_;
    std::map<int, OpenFile> files_;
};

}  // namespace sim
