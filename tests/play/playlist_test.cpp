// The play list over the unit's card: names in creation order, wrapping moves, the entries
// that are passed over, long names, an empty directory and a switch of directory.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "play/playlist.h"
#include "sim_fixture.h"

namespace {

// Drives the play list functions through their own calls: a test writes small files into the
// card's data directories, steps with NextPlyFileName or PrevPlyFileName and compares the names
// getLastFileName hands back. The first lookup that finds names loads the list, which then
// outlives the call and even the test. SetUp therefore resets it, and a file must exist before the
// loading lookup to be listed.
const char* const kFirst = "00000001-NOGPS00000001-1.qr";
const char* const kSecond = "00000002-20090305-140709-1.qr";
const char* const kThird = "00000003-20090305-141209-1.qr";

class PlayList : public simtest::SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        ResetPlyFileName();
    }

    std::filesystem::path dir(bool event)
    {
        auto d = unit().card_dir() / "data" / (event ? "event" : "normal");
        std::filesystem::create_directories(d);
        return d;
    }
    void add(bool event, const std::string& name) { std::ofstream(dir(event) / name) << "x"; }

    // The current name as the playback task gets it; "" when the list gives none.
    std::string current(bool event)
    {
        char name[64];
        std::memset(name, 0, sizeof name);
        if (getLastFileName(name, event ? 1 : 0) == 0) return "";
        return name;
    }
};

TEST_F(PlayList, NewestFirstThenOlderAndNewerWrapping)
{
    // Added out of order, so the expected sequence must come from the index in the names and not
    // from the order of writing.
    for (const char* n : {kThird, kFirst, kSecond}) add(false, n);
    EXPECT_EQ(current(false), kThird);
    const std::vector<std::string> older{kSecond, kFirst, kThird, kSecond};
    for (const auto& expected : older) {
        NextPlyFileName();
        EXPECT_EQ(current(false), expected);
    }
    // From the second: newer is the third, then the oldest again.
    PrevPlyFileName();
    EXPECT_EQ(current(false), kThird);
    PrevPlyFileName();
    EXPECT_EQ(current(false), kFirst);
}

TEST_F(PlayList, PassesOverEntriesThatAreNotRecordings)
{
    std::filesystem::create_directories(dir(false) / "lost+found");
    // Only kFirst has a dash at index 8, right after an eight-character index; 0000000X_short has
    // an underscore there.
    for (const char* n : {"readme.txt", "0000000X_short", kFirst, "a-b"}) add(false, n);
    EXPECT_EQ(current(false), kFirst);
    NextPlyFileName();
    EXPECT_EQ(current(false), kFirst) << "a list of one name wraps onto itself";
}

TEST_F(PlayList, NamesWithADashAfterTheIndexAreTakenWhateverTheirLength)
{
    // Only 29 characters come back: 00000009-a-name-much-longer-t. A dated name such as kSecond is
    // exactly 29 long and still fits whole.
    const std::string long_name = "00000009-a-name-much-longer-than-thirty-characters.qr";
    add(false, "00000008-x");
    add(false, long_name);
    EXPECT_EQ(current(false), long_name.substr(0, 29));
    NextPlyFileName();
    EXPECT_EQ(current(false), "00000008-x");
}

TEST_F(PlayList, AnEmptyDirectoryGivesNothingAndIsListedAgainNextTime)
{
    // Called only to create the directory, so the lookup meets an empty one, not a missing one.
    dir(true);
    EXPECT_EQ(current(true), "");
    add(true, kSecond);
    EXPECT_EQ(current(true), kSecond) << "the list stayed unloaded, so the new file is seen";
}

TEST_F(PlayList, StaysAsLoadedUntilResetThenLoadsTheOtherDirectory)
{
    add(true, kFirst);
    add(false, kSecond);
    add(false, kThird);
    EXPECT_EQ(current(true), kFirst);
    add(true, "00000004-NOGPS00000004-2.qr");
    EXPECT_EQ(current(true), kFirst) << "files recorded meanwhile are not seen";
    EXPECT_EQ(current(false), kFirst) << "a loaded list ignores the directory asked for";
    // Without the reset the lookup below would still answer kFirst from the event directory.
    ResetPlyFileName();
    EXPECT_EQ(current(false), kThird);
    NextPlyFileName();
    EXPECT_EQ(current(false), kSecond);
}

}  // namespace
