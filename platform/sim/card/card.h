// The SD card: a sandbox folder with a capacity, write protection, removal, scheduled write
// faults and a power cut that tears a write. Every card operation of the backend asks the card
// first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/types.h>

#include "unit/unit.h"

namespace sim {

class Card {
public:
    Card(std::filesystem::path dir, const CardOptions& options);

    const std::filesystem::path& dir() const { return dir_; }
    uint64_t capacity() const { return capacity_; }
    uint64_t used() const;
    bool write_protected() const { return write_protected_; }
    bool removed() const;

    void remove();
    void fail_writes(int count, int error);
    // At the write `cut.write` (or the next one, once passed) the bytes the cut keeps land and
    // `on_cut` is called with the write's number, the bytes landed and the bytes asked for.
    // It ends the process; should it return, the write fails with EIO.
    using CutHandler = std::function<void(uint64_t write, size_t landed, size_t count)>;
    void cut_power_at(const PowerCut& cut, CutHandler on_cut);
    uint64_t writes() const;
    // Told of every file the card gains ("created", bytes 0) or loses ("deleted", its bytes),
    // and of every write it fails as armed by fail_writes ("write fault", the bytes asked for),
    // by its host path.
    using ChangeObserver = std::function<void(std::string_view change, const std::filesystem::path& file, uint64_t bytes)>;
    void observe(ChangeObserver observer);
    // Sums the sizes of every file on the card (at boot, and after the shell changed files).
    void recount();

    // 0 when the card can be read, else the errno of the failure.
    int readable() const;
    // 0 when the card can be changed, else the errno (EIO removed, EROFS write-protected).
    int writable() const;

    // open() of a card file: the permission checks, and the space a truncation frees.
    int open(const std::filesystem::path& host, int flags, mode_t mode);
    ssize_t write(int fd, const void* buf, size_t count);
    int truncate(int fd, off_t length);
    int unlink(const std::filesystem::path& host);
    int mkdir(const std::filesystem::path& host, mode_t mode);
    // Replaces `to` by `from` in one step: a cut leaves one or the other.
    int rename(const std::filesystem::path& from, const std::filesystem::path& to);

    // Lost chains for the file-system check, and the check itself: turns them into
    // fsckNNNN.rec files in the card root and returns how many it recovered.
    void add_lost_chain(std::string_view bytes);
    int recover_lost_chains();
    int count_files() const;

private:
    std::filesystem::path chains_dir() const;
    std::filesystem::path path_of(int fd) const;

    const std::filesystem::path dir_;
    const uint64_t capacity_;
    const bool write_protected_;
    mutable std::mutex mutex_;
    uint64_t used_ = 0;
    bool removed_ = false;
    int faults_left_ = 0;
    int fault_errno_ = 0;
    int chains_ = 0;
    uint64_t writes_ = 0;
    std::optional<PowerCut> cut_;
    CutHandler on_cut_;
    ChangeObserver observer_;
};

}  // namespace sim
