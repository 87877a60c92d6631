// The reader and the validator on random bytes and on randomly damaged recordings: whatever
// the input, they stay inside it, walk records back to back, and report faults that lie in it.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qrformat/record_reader.h"
#include "qrformat/verify.h"
#include "recording_fixtures.h"

namespace {

void check_input(const std::vector<uint8_t>& bytes)
{
    const std::string text(bytes.begin(), bytes.end());
    {
        std::istringstream in(text);
        const auto faults = qrf::verify_recording(in, bytes.size());
        for (const auto& f : faults) {
            ASSERT_LE(f.offset, bytes.size() == 0 ? 0 : bytes.size() - 1) << f.message;
            ASSERT_FALSE(f.message.empty());
            ASSERT_EQ(f.message.find('\n'), std::string::npos);
        }
    }
    std::istringstream in(text);
    qrf::RecordReader reader(in, bytes.size());
    uint64_t expected_offset = 0;
    while (auto r = reader.next()) {
        ASSERT_EQ(r->offset, expected_offset);
        ASSERT_EQ(r->payload.size(), r->info.size);
        ASSERT_LE(r->offset + 28 + r->payload.size(), bytes.size());
        ASSERT_EQ(std::string(text, r->offset + 28, r->payload.size()),
                  std::string(r->payload.begin(), r->payload.end()));
        expected_offset += 28 + r->info.size;
    }
    ASSERT_EQ(reader.offset(), expected_offset);
    if (reader.end() == qrf::WalkEnd::Complete) {
        ASSERT_EQ(expected_offset, bytes.size());
    }
}

TEST(Robustness, RandomBytes)
{
    std::mt19937 rng(20090305);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> bytes(rng() % 3000);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        // Small sizes in the first header now and then, so that walks go beyond one record.
        if (bytes.size() >= 4 && i % 2 == 0) qrf::put_u32(bytes.data(), rng() % 64);
        ASSERT_NO_FATAL_FAILURE(check_input(bytes)) << "input " << i;
    }
}

TEST(Robustness, DamagedRecordings)
{
    const auto good = fixtures::recording({"IPPGAIPPGPAIPP"});
    std::mt19937 rng(19283);
    for (int i = 0; i < 3000; ++i) {
        auto bytes = good;
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < flips; ++k) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        if (i % 3 == 0) bytes.resize(rng() % bytes.size());
        if (i % 5 == 0) bytes.insert(bytes.begin() + static_cast<long>(rng() % (bytes.size() + 1)), rng() % 40, 0);
        ASSERT_NO_FATAL_FAILURE(check_input(bytes)) << "input " << i;
    }
}

TEST(Robustness, LengthLongerThanTheStream)
{
    // A length that promises more than the stream holds, as when a file shrinks while read.
    const auto good = fixtures::recording({"IPPG"});
    std::istringstream in(std::string(good.begin(), good.end() - 200));
    const auto faults = qrf::verify_recording(in, good.size());
    EXPECT_FALSE(faults.empty());
}

}  // namespace
