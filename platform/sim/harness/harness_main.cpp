// qr5150-harness: the checks the power-cut sweep and the random drives run on what a run of
// qr5150-sim left, and the random drive generator.
//
//   qr5150-harness after-cut BEFORE AFTER [--config FILE]...
//   qr5150-harness random SEED [--long]
//   qr5150-harness check ROOT SCENARIO STATUS
//
// Exit status 0 when everything holds, 1 with one line per fault, 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "harness/after_cut.h"
#include "harness/drive_check.h"
#include "harness/random_drive.h"

namespace {

constexpr int kUsage = 2;

int usage()
{
    std::fprintf(stderr,
                 "usage: qr5150-harness after-cut BEFORE AFTER [--config FILE]...\n"
                 "       qr5150-harness random SEED [--long]\n"
                 "       qr5150-harness check ROOT SCENARIO STATUS\n");
    return kUsage;
}

int report(const std::vector<std::string>& faults)
{
    for (const auto& f : faults) std::printf("%s\n", f.c_str());
    return faults.empty() ? 0 : 1;
}

bool to_number(const std::string& text, unsigned long long& out)
{
    char* end = nullptr;
    out = std::strtoull(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0';
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    try {
        if (args[0] == "after-cut" && args.size() >= 3) {
            std::vector<std::filesystem::path> configs;
            for (size_t i = 3; i < args.size(); i += 2) {
                if (args[i] != "--config" || i + 1 >= args.size()) return usage();
                configs.emplace_back(args[i + 1]);
            }
            return report(harness::check_after_cut(args[1], args[2], configs));
        }
        if (args[0] == "random" && (args.size() == 2 || (args.size() == 3 && args[2] == "--long"))) {
            unsigned long long seed = 0;
            if (!to_number(args[1], seed)) return usage();
            std::fputs(harness::random_drive(seed, args.size() == 3).c_str(), stdout);
            return 0;
        }
        if (args[0] == "check" && args.size() == 4) {
            unsigned long long status = 0;
            if (!to_number(args[3], status)) return usage();
            return report(harness::check_drive(args[1], args[2], static_cast<int>(status)));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qr5150-harness: %s\n", e.what());
        return kUsage;
    }
    return usage();
}
