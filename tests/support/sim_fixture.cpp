/*
 * Boots the virtual unit inside the test process or runs the simulator as a child process, and
 * turns what either leaves behind into values a test can check. Both ways start from a fresh
 * folder of make_temp_dir and end in read_events, which parses the event log line by line with a
 * small JSON reader. Folders go away after use, but stay on disk when the running test has failed.
 */
#include "sim_fixture.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "plat/plat.h"

extern char** environ;

namespace simtest {
namespace fs = std::filesystem;

namespace {

// A cursor over one line. The methods move i forward as they accept text, so the order of calls is
// the grammar.
struct Reader {
    std::string_view s;
    size_t i = 0;

    void space()
    {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    }
    // Takes the character only on a match, so a caller may try another one after a refusal; blanks
    // before it are skipped either way.
    bool eat(char c)
    {
        space();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    std::optional<std::string> string()
    {
        if (!eat('"')) return std::nullopt;
        std::string out;
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            if (c == '\\' && i < s.size()) {
                const char e = s[i++];
                switch (e) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case 'u':
                    if (i + 4 > s.size()) return std::nullopt;
                    c = static_cast<char>(std::stoi(std::string(s.substr(i, 4)), nullptr, 16));
                    i += 4;
                    break;
                default: c = e;
                }
            }
            out += c;
        }
        // The loop also ends when the text runs out; without a closing quote the string is
        // refused.
        if (i >= s.size()) return std::nullopt;
        ++i;
        return out;
    }
    // A bare value runs up to a comma, a closing brace or a space, so 0.5 before a comma gives
    // "0.5"; an empty one, as in {"a":}, is refused.
    std::optional<std::string> scalar()
    {
        space();
        if (i < s.size() && s[i] == '"') return string();
        const size_t start = i;
        while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ' ') ++i;
        if (i == start) return std::nullopt;
        return std::string(s.substr(start, i - start));
    }
};

}  // namespace

std::optional<Event> parse_event_line(std::string_view line)
{
    Reader r{line};
    Event e;
    if (!r.eat('{')) return std::nullopt;
    if (r.eat('}')) return e;
    do {
        auto name = r.string();
        if (!name || !r.eat(':')) return std::nullopt;
        auto value = r.scalar();
        if (!value) return std::nullopt;
        // A name that occurs twice keeps its last value.
        e[*name] = *value;
    } while (r.eat(','));
    if (!r.eat('}')) return std::nullopt;
    return e;
}

// A line that does not parse, an empty one included, fails the test but reading goes on. A file
// that cannot be opened gives an empty list.
std::vector<Event> read_events(const fs::path& file)
{
    std::vector<Event> events;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        auto e = parse_event_line(line);
        EXPECT_TRUE(e.has_value()) << "not a JSON object line: " << line;
        if (e) events.push_back(std::move(*e));
    }
    return events;
}

std::vector<Event> events_of(const std::vector<Event>& events, std::string_view kind)
{
    std::vector<Event> out;
    for (const auto& e : events)
        if (auto it = e.find("kind"); it != e.end() && it->second == kind) out.push_back(e);
    return out;
}

// A missing field is recorded as a failure and read as 0, so the test runs on; text such as "true"
// makes std::stod throw.
double number(const Event& e, const std::string& field)
{
    const auto it = e.find(field);
    if (it == e.end()) {
        ADD_FAILURE() << "event has no field " << field;
        return 0;
    }
    return std::stod(it->second);
}

fs::path make_temp_dir(std::string_view prefix)
{
    static std::atomic<int> counter{0};
    std::random_device rd;
    for (;;) {
        const fs::path dir = fs::temp_directory_path() /
                             (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                              "-" + std::to_string(rd() % 100000));
        // create_directories returns true just when it made the folder, so a name already in use
        // leads to another try with a new counter and random number.
        if (fs::create_directories(dir)) return dir;
    }
}

void SimFixture::SetUp()
{
    root_ = make_temp_dir("qrsim");
    sim::UnitOptions options;
    options.root = root_;
    // The root is set before configure() and the unit boots after it, so an override can read the
    // root and still change every option.
    configure(options);
    sim::Unit::boot(options);
}

void SimFixture::TearDown()
{
    // The unit is halted before its root is deleted.
    sim::Unit::halt();
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(root_, ec);
}

namespace {

void* run_body(void* arg)
{
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
}

}  // namespace

void SimFixture::run_in_thread(std::function<void()> body)
{
    pthread_t thread{};
    // The thread gets a pointer to the parameter body, which stays valid because this function
    // joins the thread before it returns.
    ASSERT_EQ(plat::thread_create(&thread, nullptr, run_body, &body), 0);
    ASSERT_EQ(plat::thread_join(thread, nullptr), 0);
}

std::vector<Event> SimFixture::events() const { return read_events(root_ / "events.jsonl"); }

namespace {

std::string slurp(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TempDir::~TempDir()
{
    // Outside a running test, as in a suite's teardown, there is no current test info, and the
    // folder is removed.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test && test->result()->Failed()) {
        std::fprintf(stderr, "kept %s\n", dir_.c_str());
        return;
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

SimRun run_sim(std::string_view scenario_toml, const std::vector<std::string>& extra_args)
{
    const fs::path dir = make_temp_dir("qrsim-run");
    // The owner is made before the run, so the folder is also cleaned up if the run throws.
    auto owner = std::make_shared<TempDir>(dir);
    SimRun run = run_sim_on(dir / "unit", scenario_toml, extra_args);
    run.dir = std::move(owner);
    return run;
}

SimRun run_sim_on(const fs::path& root, std::string_view scenario_toml, const std::vector<std::string>& extra_args)
{
    const fs::path dir = root.parent_path();
    SimRun run;
    run.root = root;
    std::vector<std::string> args{QR_SIM_PATH, "--root", run.root.string()};
    if (!scenario_toml.empty()) {
        const fs::path scenario = dir / "scenario.toml";
        // The temporary stream is closed at the end of this statement, so the scenario is on disk
        // before the child starts.
        std::ofstream(scenario) << scenario_toml;
        args.push_back("--scenario");
        args.push_back(scenario.string());
    }
    args.insert(args.end(), extra_args.begin(), extra_args.end());

    const fs::path out = dir / "stdout.txt";
    const fs::path err = dir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Console output goes to files, not pipes, so a child that writes a lot cannot block while the
    // parent waits for it.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv points into the strings of args, so it is filled after the last argument was added;
    // posix_spawn needs the null at the end.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << QR_SIM_PATH;
        return run;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal is reported as a shell does: signal 6 gives 134.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}

namespace {

// Lines compare without the carriage returns of "\r\n" endings.
std::string without_cr(std::string line)
{
    while (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

void expect_lines_in_order(std::string_view text, const std::vector<std::string>& lines)
{
    std::vector<std::string> have;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) have.push_back(without_cr(line));
    // Index after the last match. Each search starts there, so a line wanted twice must occur
    // twice.
    size_t at = 0;
    for (const auto& line : lines) {
        const std::string want = without_cr(line);
        size_t found = at;
        while (found < have.size() && have[found] != want) ++found;
        if (found == have.size()) {
            ADD_FAILURE() << "line not found (in order) after line " << at << ": \"" << want << "\"";
            return;
        }
        at = found + 1;
    }
}

}  // namespace simtest
