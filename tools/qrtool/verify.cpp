// qrtool verify: checks recordings, or every .qr file under folders, against the format's rules.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "qrformat/verify.h"
#include "recording_file.h"

namespace qrtool {

namespace {

namespace fs = std::filesystem;

// Prints one line per fault; returns whether the file holds.
bool verify_one(const fs::path& path)
{
    // A file that does not open gives one line without an offset and counts as not holding, the
    // same as one with faults.
    RecordingFile f = open_recording(path);
    if (!f.error.empty()) {
        std::printf("%s: %s\n", path.c_str(), f.error.c_str());
        return false;
    }
    // An empty list is the pass. Each fault gets its own line, but the file counts once in the
    // caller's total however many there are.
    const auto faults = qrf::verify_recording(f.in, f.length);
    for (const auto& fault : faults)
        std::printf("%s: offset %llu: %s\n", path.c_str(), static_cast<unsigned long long>(fault.offset),
                    fault.message.c_str());
    return faults.empty();
}

}  // namespace

void add_verify_command(CLI::App& tool, int& status)
{
    auto* cmd = tool.add_subcommand("verify", "Check recordings against every rule of the format.");
    cmd->footer("Folders are searched for .qr files. One line per fault: FILE: offset N: message.\n"
                "Exit status 0 when every recording holds, 1 when one does not, 2 for a usage error.");
    auto paths = std::make_shared<std::vector<std::string>>();
    cmd->add_option("PATH", *paths, "recordings or folders")->required();
    cmd->callback([&status, paths] {
        // checked counts files, while bad also takes in folders that could not be listed: one such
        // folder that yields no files gives 0 checked and 1 bad.
        std::size_t checked = 0;
        std::size_t bad = 0;
        for (const auto& p : *paths) {
            std::error_code ec;
            if (fs::is_directory(p, ec)) {
                const auto files = recordings_under(p, ec);
                if (ec) {
                    std::printf("%s: %s\n", p.c_str(), ec.message().c_str());
                    ++bad;
                }
                // Runs after a listing error as well, over the files that were found up to then.
                for (const auto& file : files) {
                    ++checked;
                    if (!verify_one(file)) ++bad;
                }
            } else {
                // Paths that do not exist land here too, since is_directory() is false for them,
                // and verify_one() reports the reason.
                ++checked;
                if (!verify_one(p)) ++bad;
            }
        }
        // Standard output is buffered when it goes to a file or pipe; flushing first puts the
        // fault lines ahead of the summary where both streams end in one place.
        std::fflush(stdout);
        std::cerr << checked << " recording(s) checked, " << bad << " with faults\n";
        status = bad == 0 ? kExitOk : kExitBadInput;
    });
}

}  // namespace qrtool
