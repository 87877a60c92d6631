/*
 * Carries out a small set of shell command lines inside the simulation, without starting a
 * process. run_shell splits the line, takes off a trailing redirection, finds the program in a
 * table and calls it; the program works on the card or the /usr folder and leaves its text in the
 * Command's streams. Only after it returns does that text go to the file or the console, and the
 * line is logged with its exit code. Paths pass through where, and card access is preceded by a
 * check that the card can be read or written.
 */
#include "shell/shell.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fnmatch.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "backend/routes.h"
#include "plat/board.h"

namespace sim {
namespace fs = std::filesystem;

namespace {

// The status a shell gives for a command it cannot find.
constexpr int kUnknown = 127;

// The form of a wait status, as system() returns it, with the exit code in the second byte: 1
// becomes 256.
int status(int exit_code) { return exit_code << 8; }

// Splits at white space only: quotes mean nothing and wildcards stay as they are, so rm matches
// its patterns itself.
std::vector<std::string> split(std::string_view line)
{
    std::vector<std::string> words;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

struct Command {
    std::vector<std::string> args;  // args[0] is the program
    std::string output;             // the target of "> FILE", empty for the console
    std::ostringstream out;
    std::ostringstream err;
};

// Rounds up: 1 byte and 1024 bytes both give 1, 1025 gives 2.
uint64_t kib(uint64_t bytes) { return (bytes + 1023) / 1024; }

// Maps a unit path to the sandbox; commands only ever act on the card and /usr.
Route where(ShellContext& c, const std::string& path) { return route(path, c.card.dir(), c.usr_dir); }

// Sets the simulated clock from MMDDhhmmYYYY: 010203042015 is 2 January 2015, 03:04.
int date(ShellContext& c, Command& cmd)
{
    const std::string& arg = cmd.args.size() == 2 ? cmd.args[1] : std::string();
    // Twelve digits are made sure of first, so that neither substr nor stoi below can throw.
    if (arg.size() != 12 || !std::all_of(arg.begin(), arg.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        cmd.err << "date: invalid date '" << arg << "'\n";
        return 1;
    }
    auto field = [&](size_t at, size_t n) { return std::stoi(arg.substr(at, n)); };
    std::tm tm{};
    tm.tm_mon = field(0, 2) - 1;
    tm.tm_mday = field(2, 2);
    tm.tm_hour = field(4, 2);
    tm.tm_min = field(6, 2);
    tm.tm_year = field(8, 4) - 1900;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59) {
        cmd.err << "date: invalid date '" << arg << "'\n";
        return 1;
    }
    // timegm reads the fields as UTC, so the host's time zone plays no part. A day past the
    // month's end passes the check above and is carried over: 31 February 2015 becomes 3 March.
    c.set_wall_clock(timegm(&tm));
    return 0;
}

int dosfsck(ShellContext& c, Command& cmd)
{
    // Only the last word, the device, is looked at; options before it are accepted without effect.
    if (cmd.args.back() != "/dev/mmcblk0p1") {
        cmd.err << "dosfsck: " << cmd.args.back() << ": No such device\n";
        return 6;
    }
    if (c.card.readable() != 0) {
        cmd.err << "dosfsck: /dev/mmcblk0p1: No medium found\n";
        return 6;
    }
    // A write-protected card is left as it is and reports 0 recovered. The recount follows the
    // recovery so that the figures include what it changed.
    const int recovered = c.card.write_protected() ? 0 : c.card.recover_lost_chains();
    c.card.recount();
    cmd.err << "dosfsck: /dev/mmcblk0p1: " << c.card.count_files() << " files, " << recovered
            << " lost chains recovered\n";
    return 0;
}

// Accepts just the remount of the card and changes nothing: the result tells whether the card can
// be read.
int mount(ShellContext& c, Command& cmd)
{
    if (cmd.args.size() != 4 || cmd.args[1] != "-o" || cmd.args[2] != "remount" || cmd.args[3] != board::kCardMount) {
        cmd.err << "mount: unsupported arguments\n";
        return 1;
    }
    if (c.card.readable() != 0) {
        cmd.err << "mount: /mnt/mmc: can't read superblock\n";
        return 32;
    }
    return 0;
}

// Wildcards work in the last part of the path only. A pattern that matches nothing is no error,
// with or without -f.
int rm(ShellContext& c, Command& cmd)
{
    int result = 0;
    for (size_t i = 1; i < cmd.args.size(); ++i) {
        const std::string& pattern = cmd.args[i];
        if (pattern == "-f") continue;
        const auto slash = pattern.rfind('/');
        // At least one character is kept, so that the folder of "/x" is "/" and not an empty
        // string.
        const std::string dir = slash == std::string::npos ? "." : pattern.substr(0, std::max<size_t>(slash, 1));
        // Without a slash, npos + 1 wraps to 0 and the whole pattern is the name.
        const std::string name = pattern.substr(slash + 1);
        const Route r = where(c, dir);
        if (r.area != Area::Card && r.area != Area::Usr) {
            cmd.err << "rm: cannot remove '" << pattern << "'\n";
            result = 1;
            continue;
        }
        if (r.area == Area::Card && c.card.readable() != 0) return 1;
        // Gathered before anything is removed, because a directory iterator need not cope with
        // entries vanishing under it.
        std::vector<fs::path> victims;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(r.host, ec))
            if (fnmatch(name.c_str(), e.path().filename().c_str(), FNM_PERIOD) == 0) victims.push_back(e.path());
        for (const auto& v : victims) {
            // Card files go through the card object, which can refuse; files under /usr are
            // removed directly.
            const int rc = r.area == Area::Card ? c.card.unlink(v) : (fs::remove(v, ec) ? 0 : -1);
            if (rc != 0) {
                cmd.err << "rm: cannot remove '" << v.filename().string() << "'\n";
                result = 1;
            }
        }
    }
    return result;
}

int df(ShellContext& c, Command& cmd)
{
    if (cmd.args.size() != 2 || where(c, cmd.args[1]).area != Area::Card) {
        cmd.err << "df: unsupported arguments\n";
        return 1;
    }
    if (c.card.readable() != 0) {
        cmd.err << "df: /mnt/mmc: Input/output error\n";
        return 1;
    }
    const uint64_t size = c.card.capacity() / 1024;
    // Use is rounded up and the size down, so the cap keeps size - used below from wrapping under
    // zero.
    const uint64_t used = std::min(size, kib(c.card.used()));
    // Rounded up, so any use shows: 1 of 1000 gives (100 + 999) / 1000 = 1, and 0 stays 0. An
    // empty size would divide by zero.
    const uint64_t percent = size == 0 ? 0 : (used * 100 + size - 1) / size;
    char line[160];
    std::snprintf(line, sizeof line, "/dev/mmcblk0p1 %llu %llu %llu %llu%% /mnt/mmc\n",
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(used),
                  static_cast<unsigned long long>(size - used), static_cast<unsigned long long>(percent));
    cmd.out << "Filesystem           1K-blocks      Used Available Use% Mounted on\n" << line;
    return 0;
}

int ls(ShellContext& c, Command& cmd)
{
    bool reverse = false;
    std::string dir;
    for (size_t i = 1; i < cmd.args.size(); ++i) {
        if (cmd.args[i] == "-1") continue;
        if (cmd.args[i] == "-r") {
            reverse = true;
            continue;
        }
        if (!dir.empty() || cmd.args[i].starts_with("-")) {
            cmd.err << "ls: unsupported arguments\n";
            return 2;
        }
        dir = cmd.args[i];
    }
    const Route r = where(c, dir);
    std::error_code ec;
    if ((r.area != Area::Card && r.area != Area::Usr) || (r.area == Area::Card && c.card.readable() != 0) ||
        !fs::is_directory(r.host, ec)) {
        cmd.err << "ls: " << dir << ": No such file or directory\n";
        return 2;
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(r.host, ec))
        if (!e.path().filename().string().starts_with(".")) names.push_back(e.path().filename().string());
    // Directory iteration has no set order; sorting makes the listing the same on every host.
    std::sort(names.begin(), names.end());
    if (reverse) std::reverse(names.begin(), names.end());
    for (const auto& n : names) cmd.out << n << '\n';
    return 0;
}

int du(ShellContext& c, Command& cmd)
{
    const Route r = cmd.args.size() == 2 ? where(c, cmd.args[1]) : Route{};
    std::error_code ec;
    if ((r.area != Area::Card && r.area != Area::Usr) || (r.area == Area::Card && c.card.readable() != 0) ||
        !fs::is_directory(r.host, ec)) {
        cmd.err << "du: cannot access '" << (cmd.args.size() > 1 ? cmd.args[1] : "") << "'\n";
        return 1;
    }
    // Each file is rounded up on its own, so two files of 1 byte count as 2. Folders themselves
    // add nothing.
    uint64_t total = 0;
    for (auto it = fs::recursive_directory_iterator(r.host, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec)) total += kib(it->file_size(ec));
    cmd.out << total << '\t' << cmd.args[1] << '\n';
    return 0;
}

// Creates the redirection target before the command runs, as a shell does.
bool open_output(ShellContext& c, Command& cmd, std::ofstream& file)
{
    const Route r = where(c, cmd.output);
    if (r.area == Area::Card && c.card.writable() != 0) return false;
    if (r.area != Area::Card && r.area != Area::Usr) return false;
    // An existing file is emptied here, even if the command then fails.
    file.open(r.host, std::ios::trunc);
    return file.is_open();
}

}  // namespace

int run_shell(ShellContext& c, std::string_view line)
{
    Command cmd;
    cmd.args = split(line);
    // A redirection counts only as the last two words, with the > standing alone.
    if (cmd.args.size() >= 2 && cmd.args[cmd.args.size() - 2] == ">") {
        cmd.output = cmd.args.back();
        cmd.args.resize(cmd.args.size() - 2);
    }
    static const std::vector<std::pair<std::string_view, int (*)(ShellContext&, Command&)>> programs{
        {"date", date}, {"/usr/dosfsck", dosfsck}, {"mount", mount}, {"rm", rm},
        {"df", df},     {"ls", ls},                {"du", du},
    };
    // An empty line has no args[0], so it is sent to the unknown case before the search.
    const auto program = cmd.args.empty() ? programs.end()
                                          : std::find_if(programs.begin(), programs.end(),
                                                         [&](const auto& p) { return p.first == cmd.args[0]; });
    int code = kUnknown;
    std::ofstream file;
    if (program == programs.end()) {
        std::fprintf(stderr, "sim shell: unknown command line: %.*s\n", static_cast<int>(line.size()), line.data());
    } else if (!cmd.output.empty() && !open_output(c, cmd, file)) {
        std::fprintf(stderr, "sim shell: cannot create %s\n", cmd.output.c_str());
        code = 1;
    } else {
        code = program->second(c, cmd);
        if (file.is_open())
            file << cmd.out.str();
        else
            std::fputs(cmd.out.str().c_str(), stdout);
        if (!cmd.err.str().empty()) std::fputs(cmd.err.str().c_str(), stderr);
        // The text was written past the card object, so the card must count again; closing first
        // flushes it, or the count could miss bytes still in the buffer.
        if (file.is_open() && where(c, cmd.output).area == Area::Card) {
            file.close();
            c.card.recount();
        }
    }
    // The log gets the plain exit code, the caller the shifted one.
    c.log.log("shell", {str("line", line), num("status", code)});
    return status(code);
}

}  // namespace sim
