// The scenario entries for card faults and power cuts, and the lines that reject bad ones.
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include "world/drive.h"
#include "world/scenario.h"

namespace {

TEST(CardScenario, WriteFaultsAndKillsAreTimelineEntries)
{
    const auto s = sim::parse_scenario(R"(
[[at]]
t = 40
fail = { errno = "EIO", writes = 6 }
[[at]]
t = 50
fail = { errno = "ENOSPC" }
[[at]]
t = 60.5
kill = true
)",
                                       "s.toml");
    // Fatal, since the checks below index the three entries in the order they were written.
    ASSERT_EQ(s.timeline.size(), 3u);
    // get_if gives null when the entry holds another kind of action, so the assertion that follows
    // checks the type before the pointer is used.
    const auto* eio = std::get_if<sim::CardWriteFault>(&s.timeline[0].action);
    ASSERT_NE(eio, nullptr);
    EXPECT_EQ(eio->error, EIO);
    EXPECT_EQ(eio->writes, 6);
    const auto* full = std::get_if<sim::CardWriteFault>(&s.timeline[1].action);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->error, ENOSPC);
    // Without a writes key the fault strikes a single write.
    EXPECT_EQ(full->writes, 1);
    EXPECT_TRUE(std::holds_alternative<sim::Kill>(s.timeline[2].action));
    EXPECT_DOUBLE_EQ(s.timeline[2].t_s, 60.5);
}

TEST(CardScenario, PowerCutsNameTheWriteAndWhatLandsOfIt)
{
    const auto s = sim::parse_scenario(R"(
[[at]]
t = 0
powercut = { write = 17 }
[[at]]
t = 1
powercut = { write = 5, keep = 40 }
[[at]]
t = 2
powercut = { write = 9, keep = "half" }
[[at]]
t = 3
powercut = { write = 12, keep = -1 }
)",
                                       "s.toml");
    using Keep = sim::PowerCut::Keep;
    // A missing keep means the same as "half". A negative keep becomes AllBut with the sign
    // dropped, so -1 is stored as 1 in the unsigned byte count; bytes stays 0 for Half.
    const struct {
        uint64_t write;
        Keep keep;
        uint64_t bytes;
    } expected[] = {{17, Keep::Half, 0}, {5, Keep::Bytes, 40}, {9, Keep::Half, 0}, {12, Keep::AllBut, 1}};
    ASSERT_EQ(s.timeline.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto* cut = std::get_if<sim::PowerCut>(&s.timeline[i].action);
        ASSERT_NE(cut, nullptr) << i;
        EXPECT_EQ(cut->write, expected[i].write) << i;
        EXPECT_EQ(cut->keep, expected[i].keep) << i;
        EXPECT_EQ(cut->bytes, expected[i].bytes) << i;
    }
    // The command line takes the same two values as write:keep, and the part from the colon on may
    // be left out.
    const auto option = sim::parse_command_line({"--powercut", "700:-1"}).powercut;
    ASSERT_TRUE(option);
    EXPECT_EQ(option->write, 700u);
    EXPECT_EQ(option->keep, Keep::AllBut);
    EXPECT_EQ(sim::parse_command_line({"--powercut", "3"}).powercut->keep, Keep::Half);
    // Refused are a write number of 0, text in place of a number, a colon with nothing on one side
    // of it, a word that merely begins with "half", and a fraction.
    for (const char* bad : {"0", "x", "3:", "3:half2", ":4", "3:1.5"})
        EXPECT_THROW(sim::parse_command_line({"--powercut", bad}), std::invalid_argument) << bad;
}

TEST(CardScenario, BadEntriesNameTheirLine)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"[[at]]\nt = 1\nfail = { errno = \"EPERM\" }\n", "scenario s.toml:3: 'errno' must be \"EIO\" or \"ENOSPC\""},
        {"[[at]]\nt = 1\nfail = { writes = 2 }\n", "scenario s.toml:3: 'fail' needs an errno (\"EIO\" or \"ENOSPC\")"},
        {"[[at]]\nt = 1\nfail = { errno = \"EIO\", writes = 0 }\n", "scenario s.toml:3: 'writes' must be from 1 to 1000000"},
        {"[[at]]\nt = 1\nfail = { errno = \"EIO\", times = 2 }\n", "scenario s.toml:3: unknown key 'fail.times' (errno, writes)"},
        {"[[at]]\nt = 1\nfail = 6\n", "scenario s.toml:3: 'fail' must be a table"},
        {"[[at]]\nt = 1\nkill = false\n", "scenario s.toml:3: 'kill' must be true"},
        {"[[at]]\nt = 1\npowercut = { keep = 3 }\n",
         "scenario s.toml:3: 'powercut' needs the number of the card write it tears ('write')"},
        {"[[at]]\nt = 1\npowercut = { write = 0 }\n", "scenario s.toml:3: 'write' must be from 1 to 1099511627776"},
        {"[[at]]\nt = 1\npowercut = { write = 2, keep = \"most\" }\n",
         "scenario s.toml:3: 'keep' must be a byte count, -K for all but K bytes, or \"half\""},
        {"[[at]]\nt = 1\npowercut = { write = 2, at = 3 }\n", "scenario s.toml:3: unknown key 'powercut.at' (write, keep)"},
    };
    for (const auto& c : cases) {
        try {
            sim::parse_scenario(c.text, "s.toml");
            // Reached only when the parser returned normally, which is the failure here; the loop
            // then goes on to the remaining cases.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const sim::ScenarioError& e) {
            // The whole message is compared, so a change to its wording, key list or limits in the
            // parser has to be made in the table too.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
