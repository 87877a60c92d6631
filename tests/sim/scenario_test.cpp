// The qr5150-sim command line and scenario files: bad input ends with status 2 and one line
// naming the place; a good scenario runs the drive to its end.
#include <algorithm>

#include <gtest/gtest.h>

#include "sim_fixture.h"
#include "world/drive.h"
#include "world/scenario.h"

namespace {

using simtest::run_sim;

// The field what also becomes the test's name through the lambda given to the suite below, so it
// must be unique and hold letters, digits and underscores only.
struct BadScenario {
    const char* what;
    const char* toml;
    // Holds the tail of that line: it begins with the line number, and the test puts "scenario",
    // the file path and a colon before it and a newline after it.
    const char* message;  // the expected line on stderr
};

class BadScenarioTest : public ::testing::TestWithParam<BadScenario> {};

TEST_P(BadScenarioTest, EndsWithStatusTwoAndOneLineNamingTheLine)
{
    const auto& c = GetParam();
    const auto run = run_sim(c.toml);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    // The message names the file by its full path, which differs from run to run, so it is rebuilt
    // here: the scenario lies beside the run's root folder.
    const std::string file = (run.root.parent_path() / "scenario.toml").string();
    // The whole of stderr is compared, so a second line of output fails the test too.
    EXPECT_EQ(run.err, "scenario " + file + ":" + c.message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, BadScenarioTest,
    ::testing::Values(
        BadScenario{"unknown_top_key", "duration = 10\nlength = 3\n", "2: unknown key 'length'"},
        BadScenario{"wrong_type", "duration = \"long\"\n", "1: 'duration' must be a number"},
        BadScenario{"time_backwards", "[[at]]\nt = 30\nkey = \"event\"\n[[at]]\nt = 20\npower = false\n",
                    "4: time going backwards (20 after 30)"},
        BadScenario{"unknown_at_key", "[[at]]\nt = 1\nshake = 3\n", "3: unknown key 'shake' in [[at]]"},
        BadScenario{"unknown_key_name", "[[at]]\nt = 1\nkey = \"horn\"\n",
                    "3: unknown key name 'horn' (event, play, preview, sound, park, card)"},
        BadScenario{"two_actions", "[[at]]\nt = 1\nkey = \"play\"\npower = true\n",
                    "4: one action per entry ('key' and 'power')"},
        BadScenario{"no_time", "[[at]]\npower = true\n", "1: [[at]] entry without 't'"},
        BadScenario{"hold_without_key", "[[at]]\nt = 2\npower = true\nhold = 1\n", "4: 'hold' goes with 'key' or 'tilt'"},
        BadScenario{"unknown_config_field", "[config]\nvideoRes = 1\nbrightness = 3\n",
                    "3: unknown configuration field 'brightness'"},
        BadScenario{"config_out_of_range", "[config]\nvideoRes = 70000\n", "2: 'videoRes' must be from 0 to 65535"},
        BadScenario{"card_type", "[card]\nwrite_protected = 1\n", "2: 'write_protected' must be true or false"},
        BadScenario{"card_removed_only", "[[at]]\nt = 5\ncard = \"inserted\"\n", "3: 'card' must be \"removed\""}),
    [](const auto& p) { return std::string(p.param.what); });

TEST(ScenarioParse, SyntaxErrorsNameTheirLineToo)
{
    try {
        sim::parse_scenario("duration = 10\n\n[[at]\n", "s.toml");
        // Without this, a parser that took the text without throwing would pass the test with
        // nothing checked.
        FAIL() << "no error";
    } catch (const sim::ScenarioError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("scenario s.toml:3: ")) << e.what();
    }
}

TEST(ScenarioParse, ReadsEveryPartOfAScenario)
{
    const auto s = sim::parse_scenario(R"(duration = 120
speed = 4
[card]
size_mb = 512
write_protected = true
[config]
videoRes = 4
sndFlag = 1
sndVolume = -2
memo = "fleet 7"
[[at]]
t = 30
key = "event"
hold = 1.5
[[at]]
t = 40
power = false
[[at]]
t = 50.5
card = "removed"
)",
                                       "s.toml");
    EXPECT_EQ(s.duration_s, 120);
    EXPECT_EQ(s.speed, 4);
    // 512 MiB is 536870912 bytes.
    EXPECT_EQ(s.card.size_bytes, 512ULL * 1024 * 1024);
    EXPECT_TRUE(s.card.write_protected);
    ASSERT_TRUE(s.config.has_value());
    EXPECT_EQ(s.config->videoRes, 4);
    EXPECT_EQ(s.config->sndVolume, -2);
    // The text gives no PostEventTime: a field left out of [config] reads as 0.
    EXPECT_EQ(s.config->PostEventTime, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.config->memo)), "fleet 7");
    // Asserted rather than expected, because the lines below index the timeline. std::get then
    // throws if an entry holds another kind of action.
    ASSERT_EQ(s.timeline.size(), 3U);
    const auto& key = std::get<sim::KeyPress>(s.timeline[0].action);
    EXPECT_EQ(key.key, "event");
    EXPECT_EQ(key.hold_s, 1.5);
    EXPECT_FALSE(std::get<sim::PowerChange>(s.timeline[1].action).present);
    EXPECT_TRUE(std::holds_alternative<sim::CardRemoval>(s.timeline[2].action));
    EXPECT_EQ(s.timeline[2].t_s, 50.5);
}

TEST(CommandLine, BadArgumentsEndWithStatusTwoAndOneLine)
{
    // The first list spells out its type because the element type cannot be deduced from bare
    // braces. The cases are a speed of zero, one that is no number, one left out, an unknown
    // option, and pairs of options that exclude each other.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--speed", "0"}, {"--speed", "x"}, {"--speed"}, {"--fast", "--speed", "2"}, {"--colour"},
          {"--free-run", "--fast"}, {"--free-run", "--speed", "2"}}) {
        const auto run = run_sim("", args);
        EXPECT_EQ(run.exit_code, 2) << args[0];
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(run.err.starts_with("qr5150-sim: ")) << run.err;
    }
    // Speed 0 is how --fast is stored, while a typed "--speed 0" is refused above.
    EXPECT_EQ(sim::parse_command_line({"--root", "r", "--fast"}).speed, 0);
    EXPECT_EQ(sim::parse_command_line({"--speed", "2.5"}).speed, 2.5);
    EXPECT_TRUE(sim::parse_command_line({"--free-run"}).free_run);
    EXPECT_FALSE(sim::parse_command_line({"--fast"}).free_run);
}

TEST(SimRun, AMissingScenarioFileIsBadInput)
{
    const auto run = simtest::run_sim("", {"--scenario", "/nonexistent/s.toml"});
    EXPECT_EQ(run.exit_code, 2);
    // No line number follows the path here, as no line was read.
    EXPECT_EQ(run.err, "scenario /nonexistent/s.toml: cannot be read\n");
}

}  // namespace
