// Disk space management: the quota classes, the count in whole KB, oldest-first trimming and
// the relief of a full card through du, including du output the tool should never produce.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "card_fixture.h"
#include "sdrec/disk_space.h"
#include "vorn.h"

namespace {

using cardtest::disk_space_lines;
using cardtest::removed_files;

constexpr const char* kNormal = "/mnt/mmc/data/normal";
constexpr const char* kEvent = "/mnt/mmc/data/event";

class DiskSpace : public cardtest::CardFixture {
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        // Both folders must exist even in tests that put no file in them, since a folder that
        // cannot be listed takes the error path.
        std::filesystem::create_directories(host(kNormal));
        std::filesystem::create_directories(host(kEvent));
    }
    // A recording name of index `n` in a card folder.
    static std::string recording(const char* dir, int n)
    {
        char name[96];
        // Zero padding to eight digits makes name order equal number order, so index 1 is the
        // oldest both in a sorted listing and in the expected removals.
        std::snprintf(name, sizeof name, "%s/%08d-NOGPS%08d-1.qr", dir, n, n);
        return name;
    }
};

struct QuotaCase {
    uint32_t disk_size;
    int16_t event_volume;
    uint32_t event_limit;
    uint32_t normal_limit;
};

TEST_F(DiskSpace, QuotasFollowTheCardClassAndTheEventVolume)
{
    // Up to 3300000 each folder gets half, rounded down, so a size of 1 gives 0 and 0. Above that
    // the event limit comes from the card class and the volume setting, and the ordinary folder
    // gets the rest: 3300001 with volume 0 gives 400000 and 3300001 - 400000 = 2900001.
    const QuotaCase cases[] = {
        {3300000, 0, 1650000, 1650000},   // at a boundary: the smaller class
        {3300001, 0, 400000, 2900001},
        {3300001, 3, 1200000, 2100001},
        {7300000, 2, 800000, 6500000},
        {7300001, 0, 800000, 6500001},
        {15300000, 1, 1200000, 14100000},
        {15300001, 0, 1600000, 13700001},
        {16000000, 3, 4800000, 11200000},
        {1, 2, 0, 0},
        // A setting outside the table takes its nearest entry.
        {16000000, -1, 1600000, 14400000},
        {16000000, 4, 4800000, 11200000},
        {5000000, 32767, 1200000, 3800000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "disk_size " << c.disk_size << ", EventVolume " << c.event_volume);
        g_system.disk_size = c.disk_size;
        g_system.config.EventVolume = c.event_volume;
        testing::internal::CaptureStdout();
        EXPECT_EQ(checkDiskSpace(), 0);
        const auto lines = disk_space_lines(testing::internal::GetCapturedStdout());
        // One line is printed for each folder, the event folder first. The assertion stops the
        // test before a missing line could be indexed.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].limit, c.event_limit);
        EXPECT_EQ(lines[1].limit, c.normal_limit);
    }
}

TEST_F(DiskSpace, SizesCountInWholeKilobytes)
{
    make_file(recording(kNormal, 1), 999);
    make_file(recording(kNormal, 2), 1999);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CheckAndGetFreeDiskSize(kNormal, 1000000), 0);
    const auto lines = disk_space_lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 1u);
    // Each file is rounded down by itself: 999 bytes count 0 and 1999 count 1. Adding the bytes
    // first would give 2998 and count 2.
    EXPECT_EQ(lines[0].occupy, dots_kb(kNormal) + 0 + 1);
}

TEST_F(DiskSpace, OldestGoFirstUntilTheSumIsBelowTheLimit)
{
    // Three files of 10 KB; the sum includes what "." and ".." count.
    const uint32_t dots = dots_kb(kNormal);
    const uint32_t sum = dots + 30;
    struct TrimCase {
        uint32_t limit;
        size_t removed;
    };
    // Trimming goes on while the sum is at or above the limit. With sum - 10, the first removal
    // leaves exactly the limit, so a second file goes. With sum - 11, the first leaves one too
    // many and the second brings the sum to sum - 20.
    const TrimCase cases[] = {
        {sum + 1, 0},    // below the limit: nothing
        {sum, 1},        // equal: the oldest goes
        {sum - 10, 2},   // equal again after the first: the second goes too
        {sum - 11, 2},
        {dots + 1, 3},   // everything but the folder itself
        {0, 3},          // a limit no folder meets: every file, then stop
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit);
        for (int n = 1; n <= 3; ++n) make_file(recording(kNormal, n), 10000);
        testing::internal::CaptureStdout();
        EXPECT_EQ(CheckAndGetFreeDiskSize(kNormal, c.limit), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        std::vector<std::string> expected;
        for (size_t n = 1; n <= c.removed; ++n) expected.push_back(recording(kNormal, static_cast<int>(n)));
        EXPECT_EQ(removed_files(out), expected);
        EXPECT_EQ(names_in(kNormal).size(), 3 - c.removed);
        // expected[0] exists only when a removal is due. The first message shows the sum as it was
        // before that file was taken off.
        if (c.removed > 0) {
            char first[256];
            std::snprintf(first, sizeof first, "Remove file %s (size=10)\tOccupy=%u\tLimit=%u)\n",
                          expected[0].c_str(), sum, c.limit);
            EXPECT_NE(out.find(first), std::string::npos) << out;
        }
        // Survivors are cleared so that the next case starts again from three files and the same
        // sum.
        for (const auto& name : names_in(kNormal)) std::filesystem::remove(host(kNormal) / name);
    }
}

TEST_F(DiskSpace, AFolderWithNothingButItsDotsDeletesNothing)
{
    // A limit of 0 can never be undercut, so this shows that trimming ends when no file is left
    // and that the folder itself survives.
    for (const uint32_t limit : {0u, 1u, 1000000u}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(CheckAndGetFreeDiskSize(kEvent, limit), 0);
        EXPECT_TRUE(removed_files(testing::internal::GetCapturedStdout()).empty());
        EXPECT_TRUE(std::filesystem::is_directory(host(kEvent)));
    }
}

TEST_F(DiskSpace, AFolderThatCannotBeListedIsLeftAlone)
{
    testing::internal::CaptureStdout();
    // SetUp does not create this folder. The result is -1, and the error line must be the whole
    // output, with no disk space line after it.
    EXPECT_EQ(CheckAndGetFreeDiskSize("/mnt/mmc/data/nothing", 10), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "!!!!  scandir error.  !!!!\n");
}

TEST_F(DiskSpace, FullCardReliefTrimsTheOrdinaryFolderBy300000)
{
    // du reports 1,000,000 KiB: five files of 200,000 KiB (sparse on this computer).
    for (int n = 1; n <= 5; ++n) make_file(recording(kNormal, n), 200000ULL * 1024);
    testing::internal::CaptureStdout();
    // The return value is the new limit, du's figure less the amount asked for: 1000000 - 300000 =
    // 700000.
    EXPECT_EQ(wsk_remove_files(300000), 700000);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Remove normal files not to exceed 700000KB.\n"), std::string::npos) << out;
    // 204,800 KB each: two go, the sum is then below 700,000.
    EXPECT_EQ(removed_files(out), (std::vector<std::string>{recording(kNormal, 1), recording(kNormal, 2)}));
    EXPECT_EQ(names_in(kNormal).size(), 3u);
}

TEST_F(DiskSpace, FullCardReliefDeletesNothingWhenTheFolderHoldsLessThanAsked)
{
    make_file(recording(kNormal, 1), 200000ULL * 1024);
    testing::internal::CaptureStdout();
    // du's 200000 is less than the 300000 asked for, so no limit can be formed; the call returns
    // -1 and prints nothing.
    EXPECT_EQ(wsk_remove_files(300000), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(names_in(kNormal).size(), 1u);
}

struct FileCloser {
    void operator()(FILE* fp) const { std::fclose(fp); }
};

TEST(DuReport, GivesTheNumberAtItsStartWithoutOverflow)
{
    struct ReportCase {
        std::string text;
        uint32_t expected;
    };
    // Only digits at the very start count, and text without them gives 0. Values past 32 bits stop
    // at the maximum, so 4294967296 gives 4294967295. In the last case neither the long tail nor
    // the 456 on the next line may change the 123.
    const ReportCase cases[] = {
        {"1000000\t/mnt/mmc/data/normal\n", 1000000},
        {"", 0},
        {"\n", 0},
        {"du: cannot access '/mnt/mmc/data/normal'\n", 0},
        {"99999999999999999999\t/mnt/mmc/data/normal\n", 4294967295u},
        {"4294967296\t/x\n", 4294967295u},
        {std::string(600, '7'), 4294967295u},
        {"123" + std::string(600, 'x') + "\n456\n", 123},
    };
    // Each case is copied because fmemopen takes a writable buffer. The copy outlives the stream,
    // which is closed first at the end of each pass.
    for (auto c : cases) {
        // fmemopen may refuse a size of zero, so the empty report is read from /dev/null, which
        // ends at once.
        std::unique_ptr<FILE, FileCloser> fp(c.text.empty() ? std::fopen("/dev/null", "r")
                                                            : fmemopen(c.text.data(), c.text.size(), "r"));
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(duOccupied(fp.get()), c.expected) << c.text.substr(0, 40);
    }
}

}  // namespace
