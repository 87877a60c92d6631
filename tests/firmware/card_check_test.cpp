// Card preparation through the unit's shell: repair and size, the next file number from the
// recording directories, and the directories made on a fresh or write-protected card.
#include <gtest/gtest.h>

#include "firmware_fixture.h"
#include "main/card_check.h"
#include "plat/plat.h"
#include "vorn.h"

namespace {

namespace fs = std::filesystem;

class CardCheck : public fwtest::FirmwareFixture {
protected:
    void configure(sim::UnitOptions& options) override
    {
        // In bytes, from 1K blocks. The product, 8139571200, does not fit in 32 bits, hence the
        // ULL.
        options.card.size_bytes = 7948800ULL * 1024;
        options.card.write_protected = write_protected_;
    }
    // Runs a worker body on its own thread as main does; returns its completion word.
    int run_worker(void* (*body)(void*))
    {
        // The worker writes to this local variable through the pointer it is given, so the thread
        // must be joined before the function returns. It starts at 0 so that the expected 255 can
        // only come from the worker.
        std::atomic<int> done{0};
        pthread_t thread{};
        EXPECT_EQ(plat::thread_create(&thread, nullptr, body, &done), 0);
        plat::thread_join(thread, nullptr);
        return done;
    }
    void make_recording(const char* dir, const char* name)
    {
        // The index is taken from file names, so three bytes of content are enough.
        write_unit_file(std::string("/mnt/mmc/data/") + dir + "/" + name, {1, 2, 3});
    }

    // configure() reads this while the unit is being set up, so a derived fixture must change it
    // before calling SetUp().
    bool write_protected_ = false;
};

TEST_F(CardCheck, RepairRemovesChainFilesAndMeasuresTheCardBudget)
{
    unit().add_lost_chain("lost bytes");
    // An older chain file next to the new lost chain, and below it a file with the same extension.
    // Only names that begin with "fsck" may disappear.
    write_unit_file("/mnt/mmc/fsck0042.rec", {1});
    write_unit_file("/mnt/mmc/keep.rec", {1});
    EXPECT_EQ(run_worker(check_filesystem_thread), 255);
    // The card's 7948800 blocks less 300000 that are held back.
    EXPECT_EQ(g_system.disk_size, 7648800u);
    for (const auto& entry : fs::directory_iterator(root_ / "card"))
        EXPECT_FALSE(entry.path().filename().string().starts_with("fsck")) << entry.path();
    EXPECT_TRUE(fs::exists(root_ / "card" / "keep.rec"));
}

TEST_F(CardCheck, FileIndexFollowsTheHighestNumberOfBothDirectories)
{
    struct IndexCase {
        std::vector<const char*> normal;
        std::vector<const char*> event;
        uint32_t expected;
    };
    // The next number is one above the highest in either folder: 123 and 456 give 457, 900 and 456
    // give 901. With both empty it starts at 1.
    const IndexCase cases[] = {
        {{}, {}, 1},
        {{}, {"00000007-NOGPS00000007-2.qr"}, 8},
        {{"00000122-NOGPS00000122-1.qr", "00000123-NOGPS00000123-1.qr"},
         {"00000456-NOGPS00000456-2.qr", "00000009-NOGPS00000009-2.qr"},
         457},
        {{"00000900-NOGPS00000900-1.qr"}, {"00000456-NOGPS00000456-2.qr"}, 901},
    };
    for (const auto& c : cases) {
        fs::remove_all(root_ / "card" / "data");
        // The data folder was just removed to clear the last case, and this call makes the folders
        // again for make_recording() to write into.
        ASSERT_EQ(CheckWriteProtect(), 0);
        for (const char* name : c.normal) make_recording("normal", name);
        for (const char* name : c.event) make_recording("event", name);
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_worker(checkLastFileIndex_thread), 255);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_system.nFileIndex, c.expected);
        EXPECT_EQ(out, "++++ FileIndex = [" + std::to_string(c.expected) + "] ++++\r\n");
    }
}

TEST_F(CardCheck, DirectoriesAreMadeOnAFreshCard)
{
    EXPECT_EQ(CheckWriteProtect(), 0);
    for (const char* dir : {"data", "data/event", "data/normal"})
        EXPECT_TRUE(fs::is_directory(root_ / "card" / dir)) << dir;
    // A second call finds the folders already there, which must not count as a failure.
    EXPECT_EQ(CheckWriteProtect(), 0);
}

class WriteProtectedCard : public CardCheck {
protected:
    void SetUp() override
    {
        write_protected_ = true;
        CardCheck::SetUp();
    }
};

TEST_F(WriteProtectedCard, IsReportedOnlyWhenADirectoryHadToBeMade)
{
    EXPECT_EQ(CheckWriteProtect(), -1);
    EXPECT_FALSE(fs::exists(root_ / "card" / "data"));
    // With every directory in place the protection goes unnoticed.
    for (const char* dir : {"data", "data/event", "data/normal"})
        fs::create_directories(root_ / "card" / dir);
    // Success here means only that no folder was missing; it does not show that the card can be
    // written.
    EXPECT_EQ(CheckWriteProtect(), 0);
}

}  // namespace
