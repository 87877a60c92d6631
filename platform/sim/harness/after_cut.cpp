#include "harness/after_cut.h"

#include <algorithm>
#include <cstddef>

#include "harness/recordings.h"
#include "qrformat/records.h"

namespace harness {
namespace fs = std::filesystem;

namespace {
// The configuration's fields the unit itself changes: the sound flag and the LCD state. The
// record lies in the file as it does in memory.
constexpr size_t kSndFlag = offsetof(SYSCFG, sndFlag);
constexpr size_t kLcdOn = offsetof(SYSCFG, default_lcd_on);
}  // namespace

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
    if (!configs.empty()) {
        std::vector<std::string> known;
        for (const auto& c : configs) known.push_back(read_bytes(c));
        // Right after the cut the file holds the settings from before the save or after it.
        const std::string at_cut = read_bytes(before / "_qr.cfg");
        if (std::find(known.begin(), known.end(), at_cut) == known.end())
            faults.push_back("_qr.cfg at the cut: " + std::to_string(at_cut.size()) +
                             " bytes, neither the settings before the save nor after it");
        // The next boot saves again: only the sound flag and the LCD state may have changed.
        const std::string now = read_bytes(after / "_qr.cfg");
        const auto same_but_unit_fields = [&now](const std::string& k) {
            if (now.size() != k.size()) return false;
            for (size_t i = 0; i < k.size(); ++i)
                if (now[i] != k[i] && i != kSndFlag && i != kLcdOn) return false;
            return (now[kSndFlag] == 0 || now[kSndFlag] == 1) && (now[kLcdOn] == 0 || now[kLcdOn] == 1) &&
                   now[kSndFlag + 1] == 0 && now[kLcdOn + 1] == 0;
        };
        if (std::none_of(known.begin(), known.end(), same_but_unit_fields))
            faults.push_back("_qr.cfg after the next boot: " + std::to_string(now.size()) +
                             " bytes, not the settings with the unit's own sound flag and LCD state");
    }
    return faults;
}

}  // namespace harness
