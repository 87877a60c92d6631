// qrtool cfg: the file it writes is the one the unit's loadconfig reads, field by field, and a
// value out of range leaves the file as it was.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drive_support.h"
#include "main/config.h"
#include "qrformat/records.h"
#include "sim_fixture.h"
#include "vorn.h"

namespace {

namespace fs = std::filesystem;

// Runs the built qrtool as a separate process on configuration files and checks its exit status,
// its text and the bytes it leaves behind. Expected contents are built as a SYSCFG and passed
// through qrf::encode, then compared with the whole file, so a change to an unrelated field also
// fails the test. One test closes the loop by having the unit's own loadconfig read the file that
// the tool wrote. Each test first makes the card directory and creates a configuration with the
// new command before changing or showing it.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty vector, so a missing file shows up as a failed
// comparison, not as an exception.
std::vector<uint8_t> bytes_of(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> encoded(const SYSCFG& c)
{
    std::vector<uint8_t> b(qrf::kSysCfgSize);
    qrf::encode(c, std::span<uint8_t, qrf::kSysCfgSize>(b.data(), qrf::kSysCfgSize));
    return b;
}

// The unit boots in a fresh root, so loadconfig can read the file from its card.
class Cfg : public simtest::SimFixture {
protected:
    // The arguments go to a shell unquoted, so spaces separate them and one string can carry
    // several assignments. Error output is redirected to a file to keep it apart from the output
    // that drive::run returns; the shell truncates that file on each run, so err holds the latest
    // run only.
    Outcome run(const std::string& args) const
    {
        const fs::path err = root_ / "stderr.txt";
        const auto c = drive::run(std::string(QRTOOL_PATH) + " cfg " + args + " 2>" + err.string());
        std::ifstream in(err);
        return {c.status, c.out, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    }
    fs::path file() const { return root_ / "card" / "_qr.cfg"; }
};

// What the new command must write. Fields not assigned here are zero through the value
// initialisation, and the test compares them as well.
SYSCFG defaults()
{
    SYSCFG c{};
    c.videoRes = 1;
    c.PostEventTime = 1;
    c.GSX = c.GSY = c.GSZ = 10;
    c.sndFlag = 1;
    c.sndVolume = 3;
    c.EventVolume = 1;
    c.timezone = 12;
    c.default_lcd_on = 1;
    return c;
}

TEST_F(Cfg, NewSetShowGiveTheBytesTheUnitReads)
{
    fs::create_directories(file().parent_path());
    ASSERT_EQ(run("new " + file().string()).status, 0);
    EXPECT_EQ(bytes_of(file()), encoded(defaults()));

    // Several values sit at the top of their range: carType fills 8 bits, reserved_4 16 bits and
    // options 32 bits. The memo is 26 letters and 6 digits, exactly the 32 bytes of the field,
    // which leaves no room for a terminating zero.
    const auto set = run("set " + file().string() +
                         " videoRes=3 timezone=21 summerTime=1 GSX=5 sndVolume=15 carType=255 options=4294967295"
                         " reserved_4=65535 memo=abcdefghijklmnopqrstuvwxyz012345 pass=secret");
    ASSERT_EQ(set.status, 0) << set.err;
    SYSCFG want = defaults();
    want.videoRes = 3;
    want.timezone = 21;
    want.summerTime = 1;
    want.GSX = 5;
    want.sndVolume = 15;
    want.carType = 255;
    want.options = 4294967295U;
    want.reserved_4 = 65535;
    std::memcpy(want.memo, "abcdefghijklmnopqrstuvwxyz012345", 32);
    std::memcpy(want.pass, "secret", 6);
    EXPECT_EQ(bytes_of(file()), encoded(want));

    // Shorter text clears what a longer one left behind.
    ASSERT_EQ(run("set " + file().string() + " memo=car").status, 0);
    // The whole field is cleared before the copy. Otherwise the expected bytes would be "car"
    // followed by the old text from "d" on.
    std::memset(want.memo, 0, sizeof want.memo);
    std::memcpy(want.memo, "car", 3);
    EXPECT_EQ(bytes_of(file()), encoded(want));

    loadconfig();
    EXPECT_EQ(g_system.config.videoRes, 3);
    EXPECT_EQ(g_system.config.GSX, 5);
    EXPECT_EQ(g_system.config.options, 4294967295U);
    // The stored timezone is not the hour offset itself: 21 in the file is loaded as 8.
    EXPECT_EQ(g_system.timeZone, 8);
    EXPECT_EQ(nBitRate, 4000000U);
    // Reading the memo as a C string relies on the zero bytes after "car"; the earlier 32-byte
    // memo had none within the field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_system.config.memo)), "car");

    const auto json = run("show --json " + file().string());
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("\"timezone\": 21,"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"memo\": \"car\","), std::string::npos);
    const fs::path json_file = root_ / "cfg.json";
    std::ofstream(json_file) << json.out;
    // The searches above see only two fields; a real parser checks that the output as a whole is
    // well-formed JSON. This needs python3 on the path.
    EXPECT_EQ(drive::run("python3 -c \"import json; json.load(open('" + json_file.string() + "'))\"").status, 0);
}

TEST_F(Cfg, ShowListsEveryFieldInFileOrder)
{
    fs::create_directories(file().parent_path());
    ASSERT_EQ(run("new " + file().string()).status, 0);
    const auto show = run("show " + file().string());
    EXPECT_EQ(show.status, 0);
    // The match is exact, padding included: values start in column 17, so videoRes is followed by
    // eight spaces and default_lcd_on by two. A new or moved field must be entered here too.
    EXPECT_EQ(show.out,
              "videoRes        1\nPostEventTime   1\nGSX             10\nGSY             10\nGSZ             10\n"
              "alarm_speed     0\nsndFlag         1\nsndVolume       3\nEventVolume     1\ntimezone        12\n"
              "summerTime      0\nunitType        0\ncarType         0\ndefault_lcd_on  1\noptions         0\n"
              "reserved_1      0\nreserved_2      0\nreserved_3      0\npass            \"\"\nmemo            \"\"\n"
              "reserved_4      0\n");
}

TEST_F(Cfg, ABadValueIsRefusedWithItsRangeAndTheFileIsUnchanged)
{
    fs::create_directories(file().parent_path());
    ASSERT_EQ(run("new " + file().string()).status, 0);
    const auto before = bytes_of(file());
    struct Case {
        std::string assignments;
        std::string reason;
    };
    // The numeric cases lie just outside a limit, such as 4294967296, one more than 32 bits can
    // hold. The pair videoRes=0 sndFlag=2 has a valid first assignment: since the file holds
    // videoRes 1, writing that one before the second is checked would change the bytes.
    const Case cases[] = {
        {"videoRes=6", "videoRes: 6 is out of range (0 to 5)"},
        {"EventVolume=4", "EventVolume: 4 is out of range (0 to 3)"},
        {"timezone=-1", "timezone: -1 is out of range (0 to 26)"},
        {"timezone=27", "timezone: 27 is out of range (0 to 26)"},
        {"summerTime=2", "summerTime: 2 is out of range (0 to 1)"},
        {"options=4294967296", "options: 4294967296 is out of range (0 to 4294967295)"},
        {"videoRes=0 sndFlag=2", "sndFlag: 2 is out of range (0 to 1)"},
        {"videoRes=1.5", "videoRes: \"1.5\" is not a whole number (0 to 5)"},
        {"videoRes=", "videoRes: \"\" is not a whole number (0 to 5)"},
        {"memo=abcdefghijklmnopqrstuvwxyz0123456", "memo: text of 33 bytes is longer than 32"},
        {"pass=abcdefghijklmnopqrstu", "pass: text of 21 bytes is longer than 20"},
        {"speed=3", "speed: no such field"},
        {"videoRes", "videoRes: not KEY=VALUE"},
    };
    for (const auto& c : cases) {
        const auto r = run("set " + file().string() + " " + c.assignments);
        EXPECT_EQ(r.status, 1) << c.assignments;
        EXPECT_EQ(r.err, "qrtool cfg set: " + file().string() + ": " + c.reason + "\n");
        EXPECT_EQ(bytes_of(file()), before) << c.assignments;
    }
}

TEST_F(Cfg, FilesThatAreNotConfigurationsAndUsageErrors)
{
    fs::create_directories(file().parent_path());
    const fs::path short_file = root_ / "short.cfg";
    // One byte short of the 92 that a configuration file must have.
    std::ofstream(short_file, std::ios::binary) << std::string(91, '\0');
    ASSERT_EQ(run("new " + file().string()).status, 0);
    struct Case {
        std::string args;
        int status;
        std::string err;
    };
    // The order matters: the first case needs the file created above to be refused, and the second
    // then replaces that same file.
    const Case cases[] = {
        {"new " + file().string(), 1, "qrtool cfg new: " + file().string() + ": exists (--force replaces it)\n"},
        {"new --force " + file().string(), 0, ""},
        {"show " + short_file.string(), 1,
         "qrtool cfg show: " + short_file.string() + ": a configuration file is 92 bytes, this one 91\n"},
        {"set " + short_file.string() + " videoRes=1", 1,
         "qrtool cfg set: " + short_file.string() + ": a configuration file is 92 bytes, this one 91\n"},
        {"show " + (root_ / "none.cfg").string(), 1,
         "qrtool cfg show: " + (root_ / "none.cfg").string() + ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
    // A command line that is incomplete or unknown gives status 2, while a file or value that is
    // refused gives 1. A set with a file but no assignment counts as incomplete.
    for (const std::string& usage : std::vector<std::string>{"", "show", "set " + file().string(), "frobnicate"})
        EXPECT_EQ(run(usage).status, 2) << usage;
    EXPECT_EQ(run("set --help").status, 0);
}

}  // namespace
