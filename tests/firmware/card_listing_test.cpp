// Readers of the shell tools' output: df's card size and the file number of a reverse
// listing, including output the tools should never produce.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "main/card_check.h"

namespace {

// Lets unique_ptr close the stream, also when an assertion leaves the test early. It is not called
// for a null pointer, so a failed open needs no check here.
struct FileCloser {
    void operator()(FILE* fp) const { std::fclose(fp); }
};

// A read-only stream over `text`, as the firmware gets from the output file.
std::unique_ptr<FILE, FileCloser> stream_of(std::string& text)
{
    // Empty text goes through /dev/null because fmemopen() may refuse a size of zero. Otherwise
    // the stream reads straight from the string's buffer, so the string must outlive it and stay
    // unchanged; the tests declare it before the stream for that reason.
    return std::unique_ptr<FILE, FileCloser>(
        text.empty() ? std::fopen("/dev/null", "r") : fmemopen(text.data(), text.size(), "r"));
}

// Shared by both suites: the expected number is a card size in one and a file number in the other.
// In both, 0 means that none was found.
struct OutputCase {
    const char* what;
    std::string text;
    uint32_t expected;
};

class DfOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(DfOutput, GivesTheSizeOfTheCardLine)
{
    // A copy, because the parameter is const and stream_of() needs a string it can take a writable
    // pointer from.
    std::string text = GetParam().text;
    auto fp = stream_of(text);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(dfCardSize(fp.get()), GetParam().expected) << GetParam().what;
}

const std::string kHeading = "Filesystem           1K-blocks      Used Available Use% Mounted on\n";

// The size is the second field of the line after the heading, with spaces, tabs or commas between
// fields. A size too large for 32 bits becomes 4294967295 instead of wrapping to a small one. The
// long card line also has no newline at its end.
INSTANTIATE_TEST_SUITE_P(
    Outputs, DfOutput,
    ::testing::Values(
        OutputCase{"usual", kHeading + "/dev/mmcblk0p1 7948800 1024 7947776 0% /mnt/mmc\n",
                   7948800},
        OutputCase{"tabs and commas", kHeading + "/dev/mmcblk0p1\t,7948800,\t12\n", 7948800},
        OutputCase{"empty file", "", 0}, OutputCase{"heading only", kHeading, 0},
        OutputCase{"device name only", kHeading + "/dev/mmcblk0p1\n", 0},
        OutputCase{"size not a number", kHeading + "/dev/mmcblk0p1 none 0\n", 0},
        OutputCase{"size beyond 32 bits saturates",
                   kHeading + "/dev/mmcblk0p1 99999999999999999999 0\n", 4294967295u},
        // A heading longer than a line read must not spill into the card's line.
        OutputCase{"long heading", std::string(600, 'H') + "\n/dev/mmcblk0p1 123 0\n", 123},
        OutputCase{"long card line", kHeading + "/dev/mmcblk0p1 456 " + std::string(600, 'x'),
                   456}));

class Listing : public ::testing::TestWithParam<OutputCase> {};

// Only the first name that fits counts. The firmware lists in reverse order, so that name carries
// the highest number.
TEST_P(Listing, GivesTheNumberOfTheFirstName)
{
    std::string text = GetParam().text;
    auto fp = stream_of(text);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(listingFileNumber(fp.get()), GetParam().expected) << GetParam().what;
}

// A name fits when eight digits are followed by a dash. "000004569999.qr" has twelve digits and no
// dash, so it is passed over and 456 is taken from the next line. What follows the dash may be
// longer than a line read without changing the number.
INSTANTIATE_TEST_SUITE_P(
    Listings, Listing,
    ::testing::Values(
        OutputCase{"greatest first", "00000123-20240101-120000-1.qr\n00000122-NOGPS00000122-1.qr\n", 123},
        OutputCase{"names that are no recording's are passed over",
                   "lost+found\n000004569999.qr\n00000456-NOGPS00000456-2.qr\n", 456},
        OutputCase{"empty listing", "", 0}, OutputCase{"not a recording", "lost+found\n", 0},
        OutputCase{"long name that is no recording's", std::string(400, '9') + "\n", 0},
        OutputCase{"long recording name", "99999999-" + std::string(400, 'x') + "\n", 99999999}));

}  // namespace
