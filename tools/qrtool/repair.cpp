// qrtool repair: completes recordings that lost power before their close, with the same code
// the unit runs on its card at boot.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cfg_fields.h"
#include "commands.h"
#include "qrformat/repair.h"
#include "recording_file.h"

namespace qrtool {

namespace {

namespace fs = std::filesystem;

// Looked for at the card's root, which settings_for() reaches by three parent steps from the
// recording's path.
constexpr const char* kCardConfig = "_qr.cfg";

// A recording on this computer.
class HostFile : public qrf::RepairFile {
public:
    // path_ is declared before stream_, so it is already filled when stream_ opens from it.
    // Neither mode creates a missing file or empties an existing one, and a dry run needs no write
    // permission because it opens for reading only.
    HostFile(fs::path path, bool writable)
        : path_(std::move(path)),
          stream_(path_, writable ? std::ios::in | std::ios::out | std::ios::binary : std::ios::in | std::ios::binary)
    {
    }
    bool is_open() const { return stream_.is_open(); }

    // Asks the file system, not the stream, so the answer follows truncate() at once, and
    // write_at() too because that flushes before it returns. An empty optional means the size
    // could not be had, which is not the same as a length of 0.
    std::optional<uint64_t> length() override
    {
        std::error_code ec;
        const auto size = fs::file_size(path_, ec);
        if (ec) return std::nullopt;
        return size;
    }

    std::size_t read_at(uint64_t offset, std::span<uint8_t> out) override
    {
        // A read that ran into the end leaves failbit set, and with it the next seek and read
        // would do nothing, so the state is cleared first. The end shows as a short count: 100
        // bytes asked for with 30 left return 30.
        stream_.clear();
        stream_.seekg(static_cast<std::streamoff>(offset));
        stream_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
        return static_cast<std::size_t>(stream_.gcount());
    }

    bool write_at(uint64_t offset, std::span<const uint8_t> bytes) override
    {
        stream_.clear();
        stream_.seekp(static_cast<std::streamoff>(offset));
        stream_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // The flush brings out write errors now instead of at closing, and puts the bytes where
        // length() and truncate() find them, since both go by path_ and not through stream_.
        return static_cast<bool>(stream_.flush());
    }

    bool truncate(uint64_t length) override
    {
        std::error_code ec;
        fs::resize_file(path_, length, ec);
        return !ec;
    }

private:
    fs::path path_;
    std::fstream stream_;
};

// The configuration's fields: from --config, else from the card the recording lies on
// (CARD/data/normal/FILE.qr beside CARD/_qr.cfg), else zeros.
qrf::RepairSettings settings_for(const fs::path& recording, const std::optional<SYSCFG>& given)
{
    if (given) return qrf::repair_settings(*given);
    const fs::path card_config = recording.parent_path().parent_path().parent_path() / kCardConfig;
    std::error_code ec;
    std::string ignored;
    // The card's file is optional here: when it is missing or unreadable the error text is dropped
    // and the zeros serve. A bad --config, in contrast, ends the command before a recording is
    // opened.
    if (fs::is_regular_file(card_config, ec))
        if (const auto cfg = read_cfg(card_config, ignored)) return qrf::repair_settings(*cfg);
    return {};
}

// Prints one line; false when the recording could not be repaired.
bool repair_one(const fs::path& path, const std::optional<SYSCFG>& config, bool dry_run)
{
    HostFile file(path, !dry_run);
    if (!file.is_open()) {
        std::printf("%s: cannot be opened%s\n", path.c_str(), dry_run ? "" : " for writing");
        return false;
    }
    // The last folder counts as well as the file name: CARD/data/event/FILE.qr passes "event" and
    // "FILE.qr".
    const auto name = qrf::name_info(path.parent_path().filename().string(), path.filename().string());
    const auto report = qrf::repair_recording(file, name, settings_for(path, config), dry_run);
    switch (report.state) {
    case qrf::RepairState::Closed: std::printf("%s: closed, nothing to repair\n", path.c_str()); return true;
    // A dry run comes through here too and returns true, so files that merely need a repair do not
    // change the exit status.
    case qrf::RepairState::Repaired:
        std::printf("%s: %s: %u records kept, %llu bytes cut\n", path.c_str(), dry_run ? "would be repaired" : "repaired",
                    report.records, static_cast<unsigned long long>(report.cut));
        return true;
    case qrf::RepairState::Unrepairable: break;
    }
    std::printf("%s: cannot be repaired: it could not be read to its end or not be changed\n", path.c_str());
    return false;
}

}  // namespace

void add_repair_command(CLI::App& tool, int& status)
{
    auto* cmd = tool.add_subcommand("repair", "Complete recordings that lost power before they were closed.");
    cmd->footer("Keeps every complete record, cuts off a torn tail and appends the file information the\n"
                "recorder would have written. Closed recordings are left alone. The configuration's fields\n"
                "come from --config, else from the card's _qr.cfg two folders above the recording.\n"
                "Folders are searched for .qr files. Exit status 0 when every recording is closed or\n"
                "repaired, 1 when one could not be repaired, 2 for a usage error.");
    // The callback runs during parsing, after this function has returned. The option values
    // therefore live in shared pointers that the callback holds, while status is held by reference
    // and must outlive the parse.
    auto paths = std::make_shared<std::vector<std::string>>();
    auto dry_run = std::make_shared<bool>(false);
    auto config_file = std::make_shared<std::string>();
    cmd->add_option("PATH", *paths, "recordings or folders")->required();
    cmd->add_flag("--dry-run", *dry_run, "only report what would be repaired");
    cmd->add_option("--config", *config_file, "the unit's configuration file (92 bytes)");
    cmd->callback([&status, paths, dry_run, config_file] {
        std::optional<SYSCFG> config;
        if (!config_file->empty()) {
            std::string error;
            config = read_cfg(*config_file, error);
            if (!config) {
                std::cerr << "qrtool repair: " << *config_file << ": " << error << "\n";
                status = kExitBadInput;
                return;
            }
        }
        std::size_t bad = 0;
        for (const auto& p : *paths) {
            std::error_code ec;
            // A path that is not a folder stays as the single entry, even if nothing exists there;
            // repair_one() then reports that it cannot be opened.
            std::vector<fs::path> files{p};
            if (fs::is_directory(p, ec)) {
                // A listing error counts once for the folder, and the loop below still works
                // through the files that were returned.
                files = recordings_under(p, ec);
                if (ec) {
                    std::printf("%s: %s\n", p.c_str(), ec.message().c_str());
                    ++bad;
                }
            }
            for (const auto& file : files)
                if (!repair_one(file, config, *dry_run)) ++bad;
        }
        std::fflush(stdout);
        status = bad == 0 ? kExitOk : kExitBadInput;
    });
}

}  // namespace qrtool
