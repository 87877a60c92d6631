// The disk-check screen: which files are accepted, and the bottom-up 24-bit rows turned into
// the display's top-down 4-byte pixels.
#include <gtest/gtest.h>

#include "firmware_fixture.h"
#include "main/main.h"
#include "plat/board.h"
#include "vorn.h"

namespace {

constexpr const char* kScreen = "/mnt/mmc/diskcheck.bmp";
// A 54-byte header and 320 * 240 pixels of three bytes, 230454 in all. A row is 960 bytes, already
// a multiple of four, so BMP row padding adds nothing.
constexpr size_t kFileBytes = 54 + 320 * 240 * 3;

class Bitmap : public fwtest::FirmwareFixture {
protected:
    void SetUp() override
    {
        FirmwareFixture::SetUp();
        open_devices();
        // The filler differs from the zero fourth byte and the test pixels, so a byte that
        // load_bitmap() did not write can be recognised.
        window_.assign(board::kWindowSize, 0xEE);
        pOrgMMData = window_.data();
    }
    void TearDown() override
    {
        // The global points into window_, which is destroyed with the fixture, so it is cleared
        // first.
        pOrgMMData = nullptr;
        FirmwareFixture::TearDown();
    }
    // Counts the commands with code 82. The tests expect none for a refused file and one for a
    // picture that was loaded.
    size_t shows() const
    {
        size_t count = 0;
        for (const auto& e : events_of("command"))
            if (e.at("code") == "82") ++count;
        return count;
    }
    std::vector<uint8_t> window_;
};

TEST_F(Bitmap, RefusedFilesAreOnlyReported)
{
    struct FileCase {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
    };
    // Each bad file has just one thing wrong. This one has the full length with the two letters
    // swapped; the other has the right letters and is one byte short.
    std::vector<uint8_t> not_bm(kFileBytes, 0);
    not_bm[0] = 'M';
    not_bm[1] = 'B';
    std::vector<uint8_t> short_file(kFileBytes - 1, 0);
    short_file[0] = 'B';
    short_file[1] = 'M';
    EXPECT_EQ(load_bitmap(1), -1);  // no file yet
    for (const auto& c : {FileCase{"short", short_file, -5}, FileCase{"not BM", not_bm, -2}}) {
        write_unit_file(kScreen, c.bytes);
        EXPECT_EQ(load_bitmap(1), c.result) << c.what;
    }
    // The file that gave -2 is still in place, so the different result comes from the argument.
    EXPECT_EQ(load_bitmap(2), -10);
    EXPECT_EQ(shows(), 0u);
    EXPECT_EQ(window_[board::kBitmapOffset], 0xEE);
}

TEST_F(Bitmap, RowsAreTurnedTopDownWithAZeroFourthByte)
{
    std::vector<uint8_t> file(kFileBytes, 0);
    file[0] = 'B';
    file[1] = 'M';
    // File row 239 is the picture's top row; its first pixel is (1, 2, 3).
    const size_t top_row = 54 + 239 * 960;
    file[top_row] = 1;
    file[top_row + 1] = 2;
    file[top_row + 2] = 3;
    // File row 0 is the bottom row; its last pixel is (7, 8, 9).
    file[54 + 319 * 3] = 7;
    file[54 + 319 * 3 + 1] = 8;
    file[54 + 319 * 3 + 2] = 9;
    write_unit_file(kScreen, file);
    EXPECT_EQ(load_bitmap(1), 0);
    const uint8_t* area = window_.data() + board::kBitmapOffset;
    EXPECT_EQ(std::vector<uint8_t>(area, area + 4), (std::vector<uint8_t>{1, 2, 3, 0}));
    // The last pixel starts at 239 * 1280 + 319 * 4 = 307196. Reading five bytes takes in the one
    // just past the picture, which must still be 0xEE: the copy may not run over its end.
    const uint8_t* last = area + 239 * 1280 + 319 * 4;
    EXPECT_EQ(std::vector<uint8_t>(last, last + 5), (std::vector<uint8_t>{7, 8, 9, 0, 0xEE}));
    EXPECT_EQ(shows(), 1u);
}

}  // namespace
