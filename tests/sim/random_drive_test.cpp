// Random drives: the generator's scenarios, and drives of kept seeds (each one a seed that once
// found a fault) checked against the drive invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drive_support.h"
#include "harness/drive_check.h"
#include "harness/random_drive.h"
#include "sim_fixture.h"
#include "world/scenario.h"

namespace {

namespace fs = std::filesystem;

TEST(RandomDrive, EverySeedGivesItsOwnUsableScenarioOfTheAskedLength)
{
    EXPECT_EQ(harness::random_drive(7, false), harness::random_drive(7, false));
    EXPECT_NE(harness::random_drive(7, false), harness::random_drive(8, false));
    int with_config = 0;
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        for (const bool long_drive : {false, true}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (long_drive ? " long" : ""));
            const auto s = sim::parse_scenario(harness::random_drive(seed, long_drive), "random.toml");
            EXPECT_GE(s.duration_s, long_drive ? 1800 : 60);
            EXPECT_LE(s.duration_s, long_drive ? 3600 : 300);
            EXPECT_GE(s.timeline.size(), 3u);
            // Nothing may give the power back once the drive has ended.
            for (const auto& e : s.timeline) EXPECT_LT(e.t_s, s.duration_s);
            if (s.config) ++with_config;
        }
    }
    // Cards without a configuration file come up too.
    EXPECT_GT(with_config, 60);
    EXPECT_LT(with_config, 120);
}

// The kept seeds, each a seed that once found a fault: one test each, so that they run side by side.
std::vector<fs::path> kept_seeds()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(QR_SOURCE_DIR) / "tests/sim/random_seeds"))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string text_of(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The length rules of the drive check, on capture times. An ordinary recording runs to the first
// key picture after 300 s: one a second at 30 pictures a second, but in park mode, a picture
// every 250 ms and a key picture every 30th, up to 7.5 s later.
TEST(DriveCheck, RecordingLengthsFollowTheSplitRuleAtEitherPace)
{
    struct Case {
        const char* what;
        std::string name;
        double last;  // capture time of the last picture, the first at 0
        double step;  // seconds between pictures; every 30th is a key picture
        bool fault;
    };
    const std::vector<Case> cases{
        {"ordinary, closed before the key picture at 301 s", "data/normal/a.qr", 300.96, 1.0 / 30, false},
        {"ordinary in park mode, closed before the key picture at 307.5 s", "data/normal/a.qr", 307.25, 0.25, false},
        {"ordinary holding the key picture at 302 s", "data/normal/a.qr", 302.0, 1.0 / 30, true},
        {"ordinary in park mode holding the key picture at 307.5 s", "data/normal/a.qr", 307.5, 0.25, true},
        {"event of 20 s of history and 300 s of event", "data/event/a.qr", 320.96, 1.0 / 30, false},
        {"event of 20 s of history and 310 s of event", "data/event/a.qr", 330.0, 1.0 / 30, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> captured;
        std::vector<double> keys;
        for (int n = 0; n * c.step <= c.last + 1e-9; ++n) {
            captured.push_back(n * c.step);
            if (n % 30 == 0) keys.push_back(n * c.step);
        }
        const auto faults = harness::length_faults(c.name, captured, keys);
        EXPECT_EQ(!faults.empty(), c.fault) << (faults.empty() ? "" : faults.front());
    }
}

// Found by a long random drive: the split that came in park mode waited for a key picture
// seconds away, and the check took the longer file for a fault of the recorder.
TEST(DriveCheck, AFileSplitInParkModeEndsAtTheKeyPictureAfterItsSplit)
{
    const auto run = simtest::run_sim("duration = 330\n[[at]]\nt = 7\nkey = \"park\"\n");
    const auto faults = harness::check_drive(run.root, run.root.parent_path() / "scenario.toml", run.exit_code);
    for (const auto& f : faults) ADD_FAILURE() << f;
    const auto recordings = drive::load_dir(run.root / "card/data/normal");
    ASSERT_EQ(recordings.size(), 2u);
    // The first file's records run past 301.1 s: its split waited for the key picture.
    EXPECT_GT(recordings[0].last_time() - recordings[0].first_time(), 301.1);
}

class KeptSeed : public testing::TestWithParam<fs::path> {};

// A seed names one drive whatever compiles the generator: the kept files are what it wrote for
// their seeds on the host, and the board's compiler must write the same (it took the dice of
// one expression in another order before each throw had its own statement).
TEST_P(KeptSeed, IsTheScenarioTheGeneratorWritesForItOnEveryBuild)
{
    const std::string name = GetParam().stem().string();
    ASSERT_TRUE(name.starts_with("seed-"));
    EXPECT_EQ(harness::random_drive(std::stoull(name.substr(5)), false), text_of(GetParam()));
}

TEST_P(KeptSeed, HoldsEveryInvariant)
{
    const auto run = simtest::run_sim(text_of(GetParam()));
    const auto faults = harness::check_drive(run.root, run.root.parent_path() / "scenario.toml", run.exit_code);
    for (const auto& f : faults) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(RandomDrive, KeptSeed, testing::ValuesIn(kept_seeds()),
                         [](const testing::TestParamInfo<fs::path>& seed) {
                             std::string name = seed.param.stem().string();
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
