// The scenario entries for card faults and power cuts, and the lines that reject bad ones.
#include <gtest/gtest.h>

#include <cerrno>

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
    ASSERT_EQ(s.timeline.size(), 3u);
    const auto* eio = std::get_if<sim::CardWriteFault>(&s.timeline[0].action);
    ASSERT_NE(eio, nullptr);
    EXPECT_EQ(eio->error, EIO);
    EXPECT_EQ(eio->writes, 6);
    const auto* full = std::get_if<sim::CardWriteFault>(&s.timeline[1].action);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->error, ENOSPC);
    EXPECT_EQ(full->writes, 1);
    EXPECT_TRUE(std::holds_alternative<sim::Kill>(s.timeline[2].action));
    EXPECT_DOUBLE_EQ(s.timeline[2].t_s, 60.5);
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
    };
    for (const auto& c : cases) {
        try {
            sim::parse_scenario(c.text, "s.toml");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const sim::ScenarioError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
