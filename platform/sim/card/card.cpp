/*
 * Emulates a storage card on top of a host folder. An operation that changes files first tests the
 * card's state, then makes the real system call, then adjusts used_ by the bytes gained or freed;
 * refusals come back as -1 with errno set, as from the system call itself. mutex_ guards the
 * changing state, and used_ is a running total that recount() replaces with what the folder really
 * holds.
 */
#include "card/card.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sim {
namespace fs = std::filesystem;

namespace {

int fail(int error)
{
    errno = error;
    return -1;
}

// A descriptor that cannot be examined counts as an empty file.
off_t size_of(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : 0;
}

}  // namespace

// Files already in the folder count as used space from the start.
Card::Card(fs::path dir, const CardOptions& options)
    : dir_(std::move(dir)), capacity_(options.size_bytes), write_protected_(options.write_protected)
{
    fs::create_directories(dir_);
    recount();
}

// The path of an open card file as the card names it (under dir_, which may be relative).
fs::path Card::path_of(int fd) const
{
    std::error_code ec;
    const fs::path real = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    // The link in /proc gives a resolved absolute path, so dir_ must be made canonical before the
    // two are compared. With dir_ "card" lying at "/tmp/card", "/tmp/card/a.txt" becomes
    // "card/a.txt".
    return dir_ / real.lexically_relative(fs::canonical(dir_, ec));
}

// Lost chains live in a hidden folder of the card: they take space like any file until the
// check turns them into files.
fs::path Card::chains_dir() const { return dir_ / ".lost_chains"; }

uint64_t Card::used() const
{
    std::lock_guard lock(mutex_);
    return used_;
}

bool Card::removed() const
{
    std::lock_guard lock(mutex_);
    return removed_;
}

void Card::remove()
{
    std::lock_guard lock(mutex_);
    removed_ = true;
}

void Card::fail_writes(int count, int error)
{
    std::lock_guard lock(mutex_);
    faults_left_ = count;
    fault_errno_ = error;
}

// The result never exceeds count. For a write of 10 bytes with bytes set to 3, Half lands 5,
// AllBut lands 7 and Bytes lands 3.
size_t PowerCut::landed(size_t count) const
{
    switch (keep) {
    case Keep::Half: return count / 2;
    case Keep::AllBut: return count - std::min<size_t>(count, bytes);
    case Keep::Bytes: break;
    }
    return std::min<size_t>(count, bytes);
}

void Card::cut_power_at(const PowerCut& cut, CutHandler on_cut)
{
    std::lock_guard lock(mutex_);
    cut_ = cut;
    on_cut_ = std::move(on_cut);
}

uint64_t Card::writes() const
{
    std::lock_guard lock(mutex_);
    return writes_;
}

void Card::observe(ChangeObserver observer)
{
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

// The walk runs without the lock, which is taken only to store the sum. Lost chains still in their
// hidden folder are included.
void Card::recount()
{
    uint64_t sum = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) sum += it->file_size(ec);
    }
    std::lock_guard lock(mutex_);
    used_ = sum;
}

int Card::readable() const
{
    std::lock_guard lock(mutex_);
    return removed_ ? EIO : 0;
}

// Takes mutex_ itself, and that mutex is not recursive, so callers must ask before they lock it.
// Removal outranks write protection.
int Card::writable() const
{
    std::lock_guard lock(mutex_);
    if (removed_) return EIO;
    return write_protected_ ? EROFS : 0;
}

int Card::open(const fs::path& host, int flags, mode_t mode)
{
    const bool for_writing = (flags & O_ACCMODE) != O_RDONLY;
    std::error_code ec;
    const bool exists = fs::exists(host, ec);
    // Opening read-only with O_CREAT changes the card only when the file is missing, so only then
    // does it need a writable card.
    if (const int e = (for_writing || ((flags & O_CREAT) && !exists)) ? writable() : readable()) return fail(e);
    std::lock_guard lock(mutex_);
    // The size has to be read before the open, since O_TRUNC empties the file there.
    const uint64_t old_size = exists && fs::is_regular_file(host, ec) ? fs::file_size(host, ec) : 0;
    const int fd = ::open(host.c_str(), flags, mode);
    if (fd >= 0 && (flags & O_TRUNC) && for_writing) used_ -= std::min(used_, old_size);
    // The observer runs with mutex_ held, so it must not call back into methods that lock it.
    if (fd >= 0 && !exists && observer_) observer_("created", host, 0);
    return fd;
}

// Every call counts in writes_, including those that fail. A removed or protected card fails the
// write without using up an armed fault, and an armed fault comes before the test for space.
ssize_t Card::write(int fd, const void* buf, size_t count)
{
    std::unique_lock lock(mutex_);
    ++writes_;
    int error = removed_ ? EIO : write_protected_ ? EROFS : 0;
    if (!error && faults_left_ > 0) {
        --faults_left_;
        error = fault_errno_;
        // When a fault lands matters to the checks, not when it was armed: the writes it
        // fails may come long after, once playback has ended say.
        if (observer_) observer_("write fault", path_of(fd), count);
    }
    const off_t size = size_of(fd);
    // With O_APPEND the data goes to the end of the file, wherever the descriptor's position is.
    const off_t pos = (::fcntl(fd, F_GETFL) & O_APPEND) ? size : ::lseek(fd, 0, SEEK_CUR);
    const off_t end = pos + static_cast<off_t>(count);
    // Only bytes past the present end need space: 30 bytes at position 90 of a 100-byte file grow
    // it by 20, and overwriting inside the file costs nothing.
    const uint64_t growth = end > size ? static_cast<uint64_t>(end - size) : 0;
    // A write that does not fit is not done at all: the card reports it full.
    if (!error && used_ + growth > capacity_) error = ENOSPC;

    if (cut_ && writes_ >= cut_->write) {
        // A write that would have failed lands nothing; the power goes all the same.
        const size_t landed = error ? 0 : cut_->landed(count);
        const ssize_t n = landed > 0 ? ::write(fd, buf, landed) : 0;
        if (n > 0 && pos + n > size) used_ += static_cast<uint64_t>(pos + n - size);
        // The cut is disarmed before the lock is released, so it strikes only once, and the
        // handler can then use the card without a deadlock.
        const auto on_cut = std::move(on_cut_);
        const uint64_t number = writes_;
        cut_.reset();
        lock.unlock();
        on_cut(number, static_cast<size_t>(std::max<ssize_t>(n, 0)), count);
        return fail(EIO);
    }
    if (error) return fail(error);
    const ssize_t n = ::write(fd, buf, count);
    if (n > 0 && pos + n > size) used_ += static_cast<uint64_t>(pos + n - size);
    return n;
}

// Growth is charged in full and refused before the file is touched: going from 100 to 150 bytes
// takes 50, and going down to 40 frees 60.
int Card::truncate(int fd, off_t length)
{
    std::lock_guard lock(mutex_);
    if (removed_) return fail(EIO);
    if (write_protected_) return fail(EROFS);
    const off_t size = size_of(fd);
    if (length > size && used_ + static_cast<uint64_t>(length - size) > capacity_) return fail(ENOSPC);
    const int rc = ::ftruncate(fd, length);
    if (rc == 0 && length > size) used_ += static_cast<uint64_t>(length - size);
    if (rc == 0 && length < size) used_ -= std::min(used_, static_cast<uint64_t>(size - length));
    return rc;
}

int Card::unlink(const fs::path& host)
{
    if (const int e = writable()) return fail(e);
    std::lock_guard lock(mutex_);
    std::error_code ec;
    // Once the file is unlinked its size can no longer be looked up by path, and both used_ and
    // the observer need it.
    const uint64_t size = fs::is_regular_file(host, ec) ? fs::file_size(host, ec) : 0;
    const int rc = ::unlink(host.c_str());
    if (rc == 0) used_ -= std::min(used_, size);
    if (rc == 0 && observer_) observer_("deleted", host, size);
    return rc;
}

int Card::mkdir(const fs::path& host, mode_t mode)
{
    if (const int e = writable()) return fail(e);
    return ::mkdir(host.c_str(), mode);
}

int Card::rename(const fs::path& from, const fs::path& to)
{
    if (const int e = writable()) return fail(e);
    std::lock_guard lock(mutex_);
    std::error_code ec;
    // Moving a file leaves its own bytes on the card, so only the size of a file replaced at the
    // target is given back.
    const uint64_t replaced = fs::is_regular_file(to, ec) ? fs::file_size(to, ec) : 0;
    const int rc = ::rename(from.c_str(), to.c_str());
    if (rc == 0) used_ -= std::min(used_, replaced);
    return rc;
}

// The bytes are added without a test of capacity or write protection.
void Card::add_lost_chain(std::string_view bytes)
{
    fs::create_directories(chains_dir());
    std::lock_guard lock(mutex_);
    std::ofstream(chains_dir() / std::to_string(chains_++), std::ios::binary).write(bytes.data(),
                                                                                   static_cast<std::streamsize>(bytes.size()));
    used_ += bytes.size();
}

int Card::recover_lost_chains()
{
    std::error_code ec;
    if (!fs::is_directory(chains_dir(), ec)) return 0;
    std::vector<fs::path> chains;
    for (const auto& e : fs::directory_iterator(chains_dir(), ec)) chains.push_back(e.path());
    // Directory order is unspecified, so sorting keeps the numbering repeatable. Names compare as
    // text: chain "10" comes before "2".
    std::sort(chains.begin(), chains.end());
    int next = 0;
    int recovered = 0;
    for (const auto& chain : chains) {
        fs::path target;
        // Names already taken are skipped, so nothing is overwritten: if fsck0000.rec exists, the
        // first chain becomes fsck0001.rec. used_ stays as it is, because the chains were already
        // counted.
        do {
            char name[32];
            std::snprintf(name, sizeof name, "fsck%04d.rec", next++);
            target = dir_ / name;
        } while (fs::exists(target, ec));
        fs::rename(chain, target, ec);
        if (!ec) ++recovered;
    }
    // This removes the folder only when it is empty, so a chain that could not be moved stays in
    // place.
    fs::remove(chains_dir(), ec);
    return recovered;
}

// Chains not yet recovered are counted as files too.
int Card::count_files() const
{
    int n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec)) ++n;
    return n;
}

}  // namespace sim
