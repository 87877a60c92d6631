// Test helpers for the virtual unit: a fixture that boots a unit in a fresh temporary root
// (lockstep), runs code on participant threads, and reads the event log; and run_sim, which
// runs the qr5150-sim executable on a scenario as a subprocess.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "unit/unit.h"

namespace simtest {

// One line of events.jsonl: field name -> value. Strings are unescaped, numbers and
// booleans keep their JSON text ("12", "0.5", "true").
using Event = std::map<std::string, std::string>;

// Parses one flat JSON object; nothing when the line is not one.
std::optional<Event> parse_event_line(std::string_view line);
std::vector<Event> read_events(const std::filesystem::path& file);
// The events of one kind, in order.
std::vector<Event> events_of(const std::vector<Event>& events, std::string_view kind);
double number(const Event& e, const std::string& field);

// A fresh, empty directory under the system's temporary folder.
std::filesystem::path make_temp_dir(std::string_view prefix);

class SimFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Adjusts the unit's options before it boots (the root is set already).
    virtual void configure(sim::UnitOptions&) {}

    sim::Unit& unit() { return sim::Unit::get(); }
    // Runs `body` on a new participant thread and waits for it to end.
    void run_in_thread(std::function<void()> body);
    std::vector<Event> events() const;

    std::filesystem::path root_;
};

// Removes a temporary folder when the last owner lets go, unless the running test has failed
// (then the folder is left for a look).
class TempDir {
public:
    explicit TempDir(std::filesystem::path dir) : dir_(std::move(dir)) {}
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path dir_;
};

struct SimRun {
    std::shared_ptr<TempDir> dir;
    int exit_code = -1;
    std::string out;
    std::string err;
    std::filesystem::path root;  // the unit's ROOT (card/, usr/, events.jsonl)
    std::vector<Event> events() const { return read_events(root / "events.jsonl"); }
};

// Runs qr5150-sim on the scenario text (no --scenario when the text is empty: the default
// drive) with a fresh root, plus `extra_args`.
SimRun run_sim(std::string_view scenario_toml, const std::vector<std::string>& extra_args = {});
// The same on the unit's ROOT `root`, whose card may hold what an earlier run left: the next
// boot. The scenario and the console files go into root's parent folder; `dir` stays empty.
SimRun run_sim_on(const std::filesystem::path& root, std::string_view scenario_toml,
                  const std::vector<std::string>& extra_args = {});

// Every line of `lines` occurs in `text` as a whole line, in this order (other lines may lie
// between them). Carriage returns at the ends of lines are ignored.
void expect_lines_in_order(std::string_view text, const std::vector<std::string>& lines);

}  // namespace simtest
