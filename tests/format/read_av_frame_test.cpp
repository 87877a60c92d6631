// The player's record reader on recordings in the unit's card: results and console lines for
// every kind of header, the end of the records and damaged files.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>
#include <utility>
#include <vector>

#include "play/playback.h"
#include "plat/plat.h"
#include "qrformat/file_builder.h"
#include "qrformat/file_info.h"
#include "recording_fixtures.h"
#include "sim_fixture.h"

namespace {

struct Step {
    int result;
    std::string out;
};

struct FileCase {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<Step> steps;
};

std::vector<uint8_t> built(const std::vector<std::pair<uint16_t, uint32_t>>& records, bool closed)
{
    qrf::FileBuilder b(qrf::opened_fileinfo(1, 0, 0));
    uint32_t seq = 1;
    for (const auto& [type, size] : records)
        b.add(fixtures::header(type, size, 100, 0, seq++), fixtures::payload_for(type, size));
    return closed ? b.close() : b.records();
}

std::vector<uint8_t> cut(std::vector<uint8_t> bytes, std::size_t n)
{
    bytes.resize(n);
    return bytes;
}

const std::string kBadSize = "!!!!  Invalid frame size.  !!!!\nread=[28]\r\n";

std::vector<FileCase> cases()
{
    auto zero_size = built({{0, 100}}, true);
    qrf::put_u32(zero_size.data(), 0);
    auto too_big = built({{0, 100}}, true);
    qrf::put_u32(too_big.data(), 655361);
    return {
        {"closed recording", built({{0, 100}, {1, 100}, {2, 528}, {4, 8192}}, true),
         {{0, ""}, {1, ""}, {2, ""}, {4, ""}, {-1, kBadSize}}},
        {"types above the wanted ones",
         built({{0, 100}, {3, 8}, {5, 8}, {1, 100}, {8, 4}, {4, 8192}, {9, 8}, {1, 100}}, true),
         {{0, ""},
          {3, ""},
          {256, "Filtered out. (frame type = 5)\n"},
          {1, ""},
          {256, "Filtered out. (frame type = 8)\n"},
          {4, ""},
          {-2, "!!!!  Invalid frame type. (frame type = 9)  !!!!\n"}}},
        {"largest payload, not closed", built({{0, 655360}}, false), {{0, ""}, {-1, "read=[0]\r\n"}}},
        {"size 0", zero_size, {{-1, kBadSize}}},
        {"size above the largest payload", too_big, {{-1, kBadSize}}},
        {"payload cut short", cut(built({{0, 1000}}, false), 28 + 600),
         {{-1, "!!!!  frame size information mismatch.  !!!!\nread=[600]\r\n"}}},
        {"header cut short", cut(built({{0, 100}, {1, 100}}, false), 128 + 10), {{0, ""}, {-1, "read=[10]\r\n"}}},
        {"empty file", {}, {{-1, "read=[0]\r\n"}}},
    };
}

class ReadAVFrameTest : public simtest::SimFixture {};

TEST_F(ReadAVFrameTest, ResultsAndLinesForEveryKindOfRecord)
{
    std::vector<uint8_t> buffer(qrf::kMaxPayload);
    for (const auto& c : cases()) {
        fixtures::write_file(unit().card_dir() / "r.qr", c.bytes);
        run_in_thread([&] {
            const int fd = plat::open("/mnt/mmc/r.qr", O_RDONLY);
            ASSERT_GE(fd, 0) << c.what;
            FRAMEDATA fd_rec{};
            fd_rec.data = buffer.data();
            for (const auto& step : c.steps) {
                testing::internal::CaptureStdout();
                const int result = ReadAVFrame(fd, &fd_rec, 4);
                EXPECT_EQ(testing::internal::GetCapturedStdout(), step.out) << c.what;
                EXPECT_EQ(result, step.result) << c.what;
                if (result >= 0 && result <= 4) {
                    const auto expected = fixtures::payload_for(fd_rec.info.type, fd_rec.info.size);
                    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin())) << c.what;
                }
            }
            plat::close(fd);
        });
    }
}

}  // namespace
