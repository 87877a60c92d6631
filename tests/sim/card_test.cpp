// The card model: capacity, write protection, removal and scheduled faults, through the
// platform layer as the firmware sees them.
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "card/card.h"
#include "plat/plat.h"
#include "sim_fixture.h"
#include "world/scenario.h"

namespace {

using simtest::SimFixture;

// A quarter of SmallCard's 1 MiB, so four chunks fill the card exactly.
constexpr size_t kChunk = 256 * 1024;

class SmallCard : public SimFixture {
    void configure(sim::UnitOptions& o) override { o.card.size_bytes = 1024 * 1024; }

protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        // The prompt files the unit lays out take part of the card: start from an empty one.
        for (const auto& e : std::filesystem::directory_iterator(unit().card_dir()))
            ASSERT_EQ(plat::unlink(("/mnt/mmc/" + e.path().filename().string()).c_str()), 0);
        // The tests count to the byte up to the full card, so any leftover would shift where space
        // runs out.
        ASSERT_EQ(unit().card_used_bytes(), 0U);
    }
    std::vector<char> chunk_ = std::vector<char>(kChunk, 'r');
};

TEST_F(SmallCard, AWriteThatDoesNotFitFailsWholeWithNoSpaceUntilSpaceIsFreed)
{
    const int a = plat::open("/mnt/mmc/a.qr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(a, 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(plat::write(a, chunk_.data(), kChunk), static_cast<ssize_t>(kChunk));
    const int b = plat::open("/mnt/mmc/b.qr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(b, 0);
    // Leaves exactly 10 bytes free: 3 chunks in a and one chunk less 10 here.
    ASSERT_EQ(plat::write(b, chunk_.data(), kChunk - 10), static_cast<ssize_t>(kChunk - 10));
    // Cleared so that an ENOSPC left by an earlier call cannot pass for this one's.
    errno = 0;
    // 11 bytes into 10 must be refused whole. There is no short write of 10.
    EXPECT_EQ(plat::write(b, chunk_.data(), 11), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(std::filesystem::file_size(unit().card_dir() / "b.qr"), kChunk - 10);  // nothing of it was written
    EXPECT_EQ(plat::write(b, chunk_.data(), 10), 10);
    // Rewriting bytes already on the card needs no space.
    ASSERT_EQ(plat::lseek(b, 0, SEEK_SET), 0);
    EXPECT_EQ(plat::write(b, chunk_.data(), 100), 100);
    // The end is still at kChunk, so the overwrite did not grow the file, and the card is still
    // full: one more byte fails.
    ASSERT_EQ(plat::lseek(b, 0, SEEK_END), static_cast<off_t>(kChunk));
    EXPECT_EQ(plat::write(b, chunk_.data(), 1), -1);
    // The file is closed before it is unlinked, so no open descriptor still holds its space.
    plat::close(a);
    ASSERT_EQ(plat::unlink("/mnt/mmc/a.qr"), 0);
    EXPECT_EQ(plat::write(b, chunk_.data(), kChunk), static_cast<ssize_t>(kChunk));
    // Truncating gives space back too.
    ASSERT_EQ(plat::ftruncate(b, 0), 0);
    EXPECT_EQ(unit().card_used_bytes(), 0U);
    plat::close(b);
}

TEST_F(SmallCard, ScheduledFaultsFailTheNextWritesThenWritesSucceed)
{
    const int fd = plat::open("/mnt/mmc/f.qr", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Arms the next two writes; the count runs down by itself and the third write goes through.
    unit().fail_card_writes(2, EIO);
    for (int i = 0; i < 2; ++i) {
        errno = 0;
        EXPECT_EQ(plat::write(fd, "x", 1), -1);
        EXPECT_EQ(errno, EIO);
    }
    EXPECT_EQ(plat::write(fd, "x", 1), 1);
    plat::close(fd);
}

TEST_F(SmallCard, ARemovedCardFailsEveryOperation)
{
    // The file and the directory are made while the card is in, so the failures below come from
    // the removal and not from missing paths.
    const int fd = plat::open("/mnt/mmc/r.qr", O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(plat::mkdir("/mnt/mmc/data", 0755), 0);
    unit().remove_card();
    char c = 0;
    struct stat st {};
    dirent** list = nullptr;
    // The calls run in the order listed, as a braced list guarantees. A null from fopen is turned
    // into -1 to fit the others.
    const std::vector<std::pair<const char*, int>> results{
        {"write", static_cast<int>(plat::write(fd, "x", 1))},
        {"read", static_cast<int>(plat::read(fd, &c, 1))},
        {"lseek", static_cast<int>(plat::lseek(fd, 0, SEEK_SET))},
        {"open", plat::open("/mnt/mmc/r.qr", O_RDONLY)},
        {"stat", plat::stat("/mnt/mmc/data", &st)},
        {"mkdir", plat::mkdir("/mnt/mmc/data/x", 0755)},
        {"unlink", plat::unlink("/mnt/mmc/r.qr")},
        {"scandir", plat::scandir("/mnt/mmc/data", &list)},
        {"fopen", plat::fopen("/mnt/mmc/r.qr", "r") ? 0 : -1},
    };
    for (const auto& [what, rc] : results) EXPECT_EQ(rc, -1) << what;
    EXPECT_EQ(unit().gpio_level(20), 1);
    plat::close(fd);
}

class ProtectedCard : public SimFixture {
    void configure(sim::UnitOptions& o) override { o.card.write_protected = true; }
};

TEST_F(ProtectedCard, CreatingOrWritingFailsWithReadOnlyFileSystemReadingWorks)
{
    // Written on the host behind the card model, which would refuse it. The temporary stream
    // closes here, so the bytes are in the file for the read below.
    std::ofstream(unit().card_dir() / "old.qr") << "recorded";
    errno = 0;
    EXPECT_EQ(plat::mkdir("/mnt/mmc/data", 0755), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(plat::open("/mnt/mmc/new.qr", O_WRONLY | O_CREAT, 0644), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(plat::open("/mnt/mmc/old.qr", O_RDWR), -1);
    EXPECT_EQ(plat::unlink("/mnt/mmc/old.qr"), -1);
    const int fd = plat::open("/mnt/mmc/old.qr", O_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[8];
    EXPECT_EQ(plat::read(fd, buf, sizeof buf), 8);
    plat::close(fd);
    // The prompt files of the card are not laid out on a card that cannot be written.
    EXPECT_FALSE(std::filesystem::exists(unit().card_dir() / "open.raw"));
    // The usr directory is not on the card, so write protection does not keep its files away.
    EXPECT_TRUE(std::filesystem::exists(unit().usr_dir() / "sdlock.raw"));
}

TEST_F(SimFixture, PathsOutsideTheCardUsrAndDevicesLeadNowhere)
{
    // Besides a plain outside path: two that climb out through '..', one without a leading slash,
    // and one that merely begins with the card's mount name.
    for (const char* path : {"/etc/passwd", "/mnt/mmc/../../etc/passwd", "/usr/../x", "relative", "/mnt/mmcx/a"}) {
        errno = 0;
        EXPECT_EQ(plat::open(path, O_RDONLY), -1) << path;
        EXPECT_EQ(errno, ENOENT) << path;
    }
    const int fd = plat::open("/usr/tmp9.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    plat::close(fd);
    EXPECT_TRUE(std::filesystem::exists(unit().usr_dir() / "tmp9.log"));
}

// A power cut tears the write it lands in: the writes before it land whole, that one only in
// part, and the card is left as it stood.
TEST(CardPowerCut, TheCutWriteLandsOnlyWhatTheCutKeeps)
{
    // A keep is half the write, a byte count, or a negative count of bytes lost off its end: -1 of
    // 92 lands 91. Half rounds down, so 1 byte lands none; 500 and -200 are held to the write's
    // own 92 and to 0.
    const struct {
        const char* keep;
        size_t count;
        size_t landed;
    } cases[] = {
        {"half", 1116, 558}, {"half", 1, 0},  {"0", 92, 0},  {"40", 92, 40},
        {"500", 92, 92},     {"-1", 92, 91},  {"-200", 92, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "keep " << c.keep << " of " << c.count);
        const simtest::TempDir dir(simtest::make_temp_dir("qrcard-torn"));
        // The card is used without a unit, so it takes host paths and its descriptors are closed
        // with ::close.
        sim::Card card(dir.path(), sim::CardOptions{});
        // The 3 is the number of the write to cut: two whole writes go before it.
        const auto cut = sim::parse_keep(c.keep, 3);
        ASSERT_TRUE(cut);
        std::vector<uint64_t> seen;
        card.cut_power_at(*cut, [&](uint64_t write, size_t landed, size_t count) {
            seen = {write, landed, count};
        });
        const int fd = card.open(dir.path() / "f.qr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::vector<char> first(10, 'a');
        const std::vector<char> torn(c.count, 'b');
        ASSERT_EQ(card.write(fd, first.data(), first.size()), 10);
        ASSERT_EQ(card.write(fd, first.data(), first.size()), 10);
        // The cut write reports failure however much of it landed, even all 92 bytes.
        EXPECT_EQ(card.write(fd, torn.data(), torn.size()), -1);
        ::close(fd);
        EXPECT_EQ(seen, (std::vector<uint64_t>{3, c.landed, c.count}));
        // Two whole writes of 10, then the torn part: 20 + 558 = 578 in the first case.
        EXPECT_EQ(std::filesystem::file_size(dir.path() / "f.qr"), 20 + c.landed);
        EXPECT_EQ(card.used(), 20 + c.landed);
        EXPECT_EQ(card.writes(), 3u);
    }
}

// The checks of a drive need to know when a fault armed by the scenario fails a write, which
// may be long after it was armed, and in which file.
TEST(CardFaults, EveryWriteFailedAsArmedIsToldWithItsFileAndBytes)
{
    const simtest::TempDir dir(simtest::make_temp_dir("qrcard-fault"));
    sim::Card card(dir.path(), sim::CardOptions{});
    std::vector<std::pair<std::string, uint64_t>> told;
    card.observe([&](std::string_view change, const std::filesystem::path& file, uint64_t bytes) {
        if (change == "write fault") told.emplace_back(file.lexically_relative(dir.path()).string(), bytes);
    });
    ASSERT_EQ(card.mkdir(dir.path() / "data", 0755), 0);
    const int fd = card.open(dir.path() / "data/f.qr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    card.fail_writes(2, EIO);
    EXPECT_EQ(card.write(fd, "abcd", 4), -1);
    EXPECT_EQ(card.write(fd, "ef", 2), -1);
    EXPECT_EQ(card.write(fd, "gh", 2), 2);
    ::close(fd);
    // Each entry holds the bytes the failed write asked for, 4 and 2; the third write succeeded
    // and is not told.
    EXPECT_EQ(told, (std::vector<std::pair<std::string, uint64_t>>{{"data/f.qr", 4}, {"data/f.qr", 2}}));
}

TEST(CardPowerCut, AWriteNumberAlreadyPassedCutsAtTheNextWriteAndAFailingWriteLandsNothing)
{
    const simtest::TempDir dir(simtest::make_temp_dir("qrcard-torn"));
    sim::Card card(dir.path(), sim::CardOptions{});
    const int fd = card.open(dir.path() / "f.qr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(card.write(fd, "abcd", 4), 4);
    std::vector<uint64_t> seen;
    // Four writes have passed, so the cut meant for write 2 falls on the fifth. It would keep 3
    // bytes, but the fault armed next wins and nothing lands: the file stays at 4 * 4 = 16.
    card.cut_power_at(sim::PowerCut{2, sim::PowerCut::Keep::Bytes, 3},
                      [&](uint64_t write, size_t landed, size_t count) { seen = {write, landed, count}; });
    card.fail_writes(1, EIO);
    EXPECT_EQ(card.write(fd, "efgh", 4), -1);
    ::close(fd);
    EXPECT_EQ(seen, (std::vector<uint64_t>{5, 0, 4}));
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "f.qr"), 16u);
}

}  // namespace
