// Any bytes repaired as a recording that lost power, in memory: a repaired file verifies
// without a fault and is then closed.
#include <algorithm>
#include <vector>

#include "fuzz_input.h"
#include "qrformat/repair.h"
#include "qrformat/verify.h"

namespace {

// Backs the repair with a byte vector that can grow and shrink, so each input is changed in place
// in memory. The entry point copies the input into it, runs the repair and stops there unless the
// state is Repaired. Otherwise it hands the changed bytes to the checker through a stream, then
// repairs the same object again, so the second run starts from what the first one wrote.
class MemoryFile : public qrf::RepairFile {
public:
    explicit MemoryFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::optional<uint64_t> length() override { return bytes_.size(); }
    std::size_t read_at(uint64_t offset, std::span<uint8_t> out) override
    {
        // Returning here also keeps the unsigned subtraction below from wrapping; a read that
        // crosses the end is cut short.
        if (offset >= bytes_.size()) return 0;
        const auto n = std::min<uint64_t>(out.size(), bytes_.size() - offset);
        std::copy_n(bytes_.begin() + static_cast<long>(offset), n, out.begin());
        return static_cast<std::size_t>(n);
    }
    bool write_at(uint64_t offset, std::span<const uint8_t> bytes) override
    {
        // Growing first gives the copy room; a gap between the old end and the offset is filled
        // with zeros.
        if (offset + bytes.size() > bytes_.size()) bytes_.resize(offset + bytes.size());
        std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<long>(offset));
        return true;
    }
    bool truncate(uint64_t length) override
    {
        bytes_.resize(length);
        return true;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryFile file(std::vector<uint8_t>(data, data + size));
    const auto report = qrf::repair_recording(file, {}, {});
    if (report.state != qrf::RepairState::Repaired) return 0;
    const auto& repaired = file.bytes();
    auto in = fuzz::stream(repaired.data(), repaired.size());
    const auto faults = qrf::verify_recording(in, repaired.size());
    for (const auto& f : faults) std::fprintf(stderr, "offset %llu: %s\n", static_cast<unsigned long long>(f.offset), f.message.c_str());
    fuzz::require(faults.empty(), "a repaired recording verifies");
    fuzz::require(qrf::repair_recording(file, {}, {}).state == qrf::RepairState::Closed, "a repaired recording is closed");
    return 0;
}
