// qrtool cfg: create, show and edit the unit's 92-byte configuration file. Every write goes
// through the format library's encoding, so the bytes are the ones the unit reads.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cfg_fields.h"
#include "commands.h"
#include "json.h"

namespace qrtool {

namespace fs = std::filesystem;

// Gives the decoded settings, or nothing with the reason in `error`. The reason leaves out the
// file name, which fail() puts in front; on success `error` is not touched.
std::optional<SYSCFG> read_cfg(const fs::path& file, std::string& error)
{
    std::error_code ec;
    // With an error code this does not throw, so a missing file becomes an ordinary message.
    const auto size = fs::file_size(file, ec);
    if (ec) {
        error = ec.message();
        return std::nullopt;
    }
    // Shorter and longer files are both refused before any byte is decoded.
    if (size != qrf::kSysCfgSize) {
        error = "a configuration file is " + std::to_string(qrf::kSysCfgSize) + " bytes, this one " + std::to_string(size);
        return std::nullopt;
    }
    std::array<uint8_t, qrf::kSysCfgSize> bytes{};
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    // The stream does not throw, so this count catches a file that could not be opened as well as
    // one that ended early.
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) {
        error = "cannot be read";
        return std::nullopt;
    }
    return qrf::decode_syscfg(bytes);
}

namespace {

// Writes beside the file and renames, so a failed write leaves the old file as it was.
std::string write_cfg(const fs::path& file, const SYSCFG& cfg)
{
    std::array<uint8_t, qrf::kSysCfgSize> bytes{};
    qrf::encode(cfg, bytes);
    // concat() changes the path it is called on, hence the copy. The temporary file gets the full
    // name plus ".tmp" in the same directory, so the rename does not have to cross file systems.
    const fs::path tmp = fs::path(file).concat(".tmp");
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // A failed open or write leaves the stream in a failed state, so this one test covers both
        // as well as the flush. The block closes the stream before the rename.
        if (!out.flush()) {
            std::error_code ignored;
            fs::remove(tmp, ignored);
            return "cannot be written";
        }
    }
    std::error_code ec;
    fs::rename(tmp, file, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return ec.message();
    }
    // An empty string means success; callers test for it with empty().
    return {};
}

// Both forms walk the same field table, so a field added to cfg_fields() shows up in text and JSON
// alike.
void print_cfg(const SYSCFG& cfg, bool json)
{
    if (json) {
        JsonWriter j;
        for (const auto& f : cfg_fields()) {
            if (f.is_text())
                j.field(f.name, cfg_text(f, cfg));
            else
                j.field(f.name, f.get(cfg));
        }
        std::cout << j.str();
        return;
    }
    for (const auto& f : cfg_fields()) {
        const std::string value = f.is_text() ? json_quote(cfg_text(f, cfg)) : std::to_string(f.get(cfg));
        std::printf("%-15s %s\n", std::string(f.name).c_str(), value.c_str());
    }
}

// Built from the table that `show` prints, so limits changed there reach the help text by
// themselves.
std::string fields_help()
{
    std::string help = "Fields (values accepted by set):\n";
    for (const auto& f : cfg_fields()) {
        // snprintf cuts a line after 199 characters, and the newline would go with the rest, so a
        // field's meaning has to stay short.
        char line[200];
        // For a text field `max` is a length in bytes; for a number it is the highest value.
        if (f.is_text())
            std::snprintf(line, sizeof line, "  %-15s text of at most %lld bytes: %s\n", std::string(f.name).c_str(),
                          static_cast<long long>(f.max), std::string(f.meaning).c_str());
        else
            std::snprintf(line, sizeof line, "  %-15s %lld to %lld: %s\n", std::string(f.name).c_str(),
                          static_cast<long long>(f.min), static_cast<long long>(f.max), std::string(f.meaning).c_str());
        help += line;
    }
    return help;
}

// Only reports and sets the status; it does not end the program. It returns void, so a callback
// can leave with `return fail(...)`.
void fail(int& status, const std::string& what, const std::string& file, const std::string& why)
{
    std::cerr << "qrtool cfg " << what << ": " << file << ": " << why << "\n";
    status = kExitBadInput;
}

}  // namespace

// The callbacks run while the command line is parsed, after this function has returned. Option
// values therefore live in shared pointers that the callbacks hold, and `status`, captured by
// reference, has to outlive the parsing.
void add_cfg_command(CLI::App& tool, int& status)
{
    auto* cfg = tool.add_subcommand("cfg", "Create, show and edit the unit's 92-byte configuration file (_qr.cfg).");
    cfg->require_subcommand(1, 1);
    cfg->footer("Exit status 0 on success, 1 when a file or value was bad (the file is then unchanged), 2 for a\n"
                "usage error.");

    auto* make = cfg->add_subcommand("new", "Write a configuration file with the default settings.");
    auto new_file = std::make_shared<std::string>();
    auto force = std::make_shared<bool>(false);
    make->add_option("FILE", *new_file, "the file to write")->required();
    make->add_flag("--force", *force, "replace a file that exists");
    make->footer("Defaults: videoRes 1 (1280 x 960), PostEventTime 1 (30 s), GSX/GSY/GSZ 10 (shock detection\n"
                 "off), alarm_speed 0 (off), sndFlag 1, sndVolume 3, EventVolume 1, timezone 12 (UTC),\n"
                 "summerTime 0, unitType 0 (km/h), carType 0, default_lcd_on 1, everything else 0 or empty.");
    make->callback([&status, new_file, force] {
        std::error_code ec;
        // Without --force an existing file ends the command before anything is written.
        if (!*force && fs::exists(*new_file, ec)) return fail(status, "new", *new_file, "exists (--force replaces it)");
        if (const auto why = write_cfg(*new_file, default_cfg()); !why.empty()) return fail(status, "new", *new_file, why);
        status = kExitOk;
    });

    auto* show = cfg->add_subcommand("show", "Print every field of a configuration file.");
    auto show_file = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    show->add_option("FILE", *show_file, "the configuration file")->required();
    show->add_flag("--json", *json, "print one JSON object instead of text");
    show->callback([&status, show_file, json] {
        std::string why;
        const auto c = read_cfg(*show_file, why);
        if (!c) return fail(status, "show", *show_file, why);
        print_cfg(*c, *json);
        status = kExitOk;
    });

    auto* set = cfg->add_subcommand("set", "Change fields of a configuration file.");
    auto set_file = std::make_shared<std::string>();
    auto assignments = std::make_shared<std::vector<std::string>>();
    set->add_option("FILE", *set_file, "the configuration file")->required();
    set->add_option("KEY=VALUE", *assignments, "fields to change")->required();
    set->footer(fields_help());
    // Assignments change only the copy in memory, in the order given. The first bad one returns
    // before write_cfg, so with three assignments and a bad third, the first two do not reach the
    // file either.
    set->callback([&status, set_file, assignments] {
        std::string why;
        auto c = read_cfg(*set_file, why);
        if (!c) return fail(status, "set", *set_file, why);
        for (const auto& a : *assignments)
            if (why = assign_cfg(*c, a); !why.empty()) return fail(status, "set", *set_file, why);
        if (why = write_cfg(*set_file, *c); !why.empty()) return fail(status, "set", *set_file, why);
        status = kExitOk;
    });
}

}  // namespace qrtool
