// The unit's shell: the command lines the firmware runs, against the sandbox.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "plat/plat.h"
#include "sim_fixture.h"

namespace {

using simtest::SimFixture;
namespace fs = std::filesystem;

// Each test runs a command line through plat::system, then looks at the file its output went to
// with usr_file, or at the card folder itself. card_file puts files of a known size on the card
// first.
class ShellTest : public SimFixture {
    // 100 MiB is 102400 blocks of 1 KiB, the total that the df test writes out in its expected
    // line.
    void configure(sim::UnitOptions& o) override { o.card.size_bytes = 100ULL * 1024 * 1024; }

protected:
    // A file that does not exist reads as an empty string, the same as an empty one.
    std::string usr_file(const char* name)
    {
        std::ifstream in(unit().usr_dir() / name);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Makes the folders on the way. The stream is a temporary that closes at the end of its
    // statement, so all the bytes are written before the next command looks.
    void card_file(const fs::path& rel, size_t bytes)
    {
        fs::create_directories((unit().card_dir() / rel).parent_path());
        std::ofstream(unit().card_dir() / rel) << std::string(bytes, 'q');
    }
};

TEST_F(ShellTest, DfReportsTheCardInKibibytes)
{
    // df runs on the card as it is now: count what lies on it after boot.
    const uint64_t used_kib = (unit().card_used_bytes() + 1023) / 1024;
    ASSERT_EQ(plat::system("df /mnt/mmc/ > /usr/tmp1.log"), 0);
    std::ostringstream line;
    // The percentage rounds up: 1024 KiB used gives (102400 + 102399) / 102400 = 1, and 1025 KiB
    // gives 2.
    line << "/dev/mmcblk0p1 102400 " << used_kib << ' ' << 102400 - used_kib << ' ' << (used_kib * 100 + 102399) / 102400
         << "% /mnt/mmc\n";
    EXPECT_EQ(usr_file("tmp1.log"), "Filesystem           1K-blocks      Used Available Use% Mounted on\n" + line.str());
}

TEST_F(ShellTest, LsListsOneNamePerLineSortedOrReversed)
{
    // Made out of order on purpose of the check; the numbers are padded with zeros, so sorting by
    // text also sorts by number.
    for (const char* n : {"00000002-NOGPS00000002-1.qr", "00000010-NOGPS00000010-1.qr", "00000001-NOGPS00000001-1.qr"})
        card_file(fs::path("data/normal") / n, 10);
    ASSERT_EQ(plat::system("ls -1 -r /mnt/mmc/data/normal > /usr/tmp2.log"), 0);
    EXPECT_EQ(usr_file("tmp2.log"),
              "00000010-NOGPS00000010-1.qr\n00000002-NOGPS00000002-1.qr\n00000001-NOGPS00000001-1.qr\n");
    ASSERT_EQ(plat::system("ls -1 /mnt/mmc/data/normal > /usr/tmp2.txt"), 0);
    EXPECT_EQ(usr_file("tmp2.txt"),
              "00000001-NOGPS00000001-1.qr\n00000002-NOGPS00000002-1.qr\n00000010-NOGPS00000010-1.qr\n");
    // A missing folder: an empty listing and a failure status.
    EXPECT_NE(plat::system("ls -1 -r /mnt/mmc/data/event > /usr/tmp2.log"), 0);
    // This file held three names from the first listing, so being empty shows that the redirection
    // cleared it although ls failed.
    EXPECT_EQ(usr_file("tmp2.log"), "");
}

TEST_F(ShellTest, DuGivesTheKibibytesUsedOnItsFirstLine)
{
    card_file("data/normal/a.qr", 1);     // 1 KiB
    card_file("data/normal/b.qr", 2048);  // 2 KiB
    card_file("data/normal/c.qr", 2049);  // 3 KiB
    ASSERT_EQ(plat::system("du /mnt/mmc/data/normal > /usr/tmp3.log"), 0);
    // Each file is rounded up to whole KiB before adding, 1 + 2 + 3 = 6; the 4098 bytes rounded up
    // as one sum would give 5. The folder itself adds nothing.
    EXPECT_EQ(usr_file("tmp3.log"), "6\t/mnt/mmc/data/normal\n");
}

TEST_F(ShellTest, DateSetsTheSimWallClockNotTheHosts)
{
    run_in_thread([] { plat::sleep(5); });
    // The digits are month, day, hour, minute and year: 03 05 14 07 2009.
    ASSERT_EQ(plat::system("date 030514072009"), 0);
    timeval tv{};
    plat::gettimeofday(&tv);
    EXPECT_EQ(tv.tv_sec, 1236262020);  // 2009-03-05 14:07:00 UTC
    run_in_thread([] { plat::sleep(2); });
    plat::gettimeofday(&tv);
    // Exactly 2 s on: the new setting moves with sim time, and the host's own time does not leak
    // in.
    EXPECT_EQ(tv.tv_sec, 1236262022);
    ASSERT_EQ(plat::system("date 010100001970"), 0);
    plat::gettimeofday(&tv);
    EXPECT_EQ(tv.tv_sec, 0);
    // In turn: a digit too many, month 13, no argument at all, and a letter among the digits.
    for (const char* bad : {"date 1301000019700", "date 130100001970", "date", "date 01010000197x"})
        EXPECT_NE(plat::system(bad), 0) << bad;
}

TEST_F(ShellTest, CheckTurnsLostChainsIntoFilesThatRmRemoves)
{
    unit().add_lost_chain("lost one");
    unit().add_lost_chain("lost two");
    ASSERT_EQ(plat::system("/usr/dosfsck -a -w /dev/mmcblk0p1"), 0);
    EXPECT_TRUE(fs::exists(unit().card_dir() / "fsck0000.rec"));
    EXPECT_TRUE(fs::exists(unit().card_dir() / "fsck0001.rec"));
    // Starts like the recovered files but does not end in .rec, so it shows that rm matches the
    // whole pattern.
    card_file("fsckkeep.txt", 3);
    ASSERT_EQ(plat::system("mount -o remount /mnt/mmc"), 0);
    // Taken after the check and the extra file, so that only the removal lies between the two
    // readings.
    const uint64_t before = unit().card_used_bytes();
    ASSERT_EQ(plat::system("rm -f /mnt/mmc/fsck*.rec"), 0);
    EXPECT_FALSE(fs::exists(unit().card_dir() / "fsck0000.rec"));
    EXPECT_FALSE(fs::exists(unit().card_dir() / "fsck0001.rec"));
    EXPECT_TRUE(fs::exists(unit().card_dir() / "fsckkeep.txt"));
    // The two chains hold 8 characters each, 16 bytes together; use is counted here in bytes, not
    // in whole blocks.
    EXPECT_EQ(unit().card_used_bytes(), before - 16);
}

TEST_F(ShellTest, UnknownLinesAndARemovedCardAreErrors)
{
    EXPECT_NE(plat::system("reboot"), 0);
    EXPECT_NE(plat::system("ls -l /mnt/mmc"), 0);
    EXPECT_NE(plat::system(""), 0);
    unit().remove_card();
    EXPECT_NE(plat::system("/usr/dosfsck -a -w /dev/mmcblk0p1"), 0);
    EXPECT_NE(plat::system("mount -o remount /mnt/mmc"), 0);
    EXPECT_NE(plat::system("df /mnt/mmc/ > /usr/tmp1.log"), 0);
    EXPECT_NE(plat::system("du /mnt/mmc/data/normal > /usr/tmp3.log"), 0);
    const auto shell = simtest::events_of(events(), "shell");
    // Three lines before the card went and four after it: failed lines are logged as well, the
    // empty one included.
    ASSERT_EQ(shell.size(), 7U);
    EXPECT_EQ(shell[0].at("line"), "reboot");
    // 127 is the usual shell status for a command that is not found. Event fields are text, so it
    // is compared as a string.
    EXPECT_EQ(shell[0].at("status"), "127");
}

}  // namespace
