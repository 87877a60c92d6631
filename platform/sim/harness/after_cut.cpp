#include "harness/after_cut.h"

#include <algorithm>

#include "harness/recordings.h"

namespace harness {
namespace fs = std::filesystem;

std::vector<std::string> check_after_cut(const fs::path& before, const fs::path& after, const std::vector<fs::path>& configs)
{
    std::vector<std::string> faults;
    for (const auto& name : recordings_on(after)) {
        const auto f = verify_faults(after / name, name.string());
        faults.insert(faults.end(), f.begin(), f.end());
        if (!extent_of(after / name).closed) faults.push_back(name.string() + ": not closed after the next boot");
    }
    for (const auto& name : recordings_on(before)) {
        const Extent was = extent_of(before / name);
        if (!fs::exists(after / name)) {
            faults.push_back(name.string() + ": gone after the next boot");
            continue;
        }
        const std::string old_bytes = read_bytes(before / name);
        const std::string new_bytes = read_bytes(after / name);
        if (was.closed) {
            if (old_bytes != new_bytes) faults.push_back(name.string() + ": closed before the cut, changed after it");
        } else if (new_bytes.compare(0, was.complete_end, old_bytes, 0, was.complete_end) != 0) {
            faults.push_back(name.string() + ": records complete before the cut (" + std::to_string(was.complete_end) +
                             " bytes) changed by the repair");
        }
    }
    const std::string config = read_bytes(after / "_qr.cfg");
    if (!configs.empty() && std::none_of(configs.begin(), configs.end(), [&](const fs::path& c) { return read_bytes(c) == config; }))
        faults.push_back("_qr.cfg: " + std::to_string(config.size()) + " bytes, neither the old settings nor the new");
    return faults;
}

}  // namespace harness
