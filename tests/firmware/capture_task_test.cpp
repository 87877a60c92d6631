// The capture task in sim time, with the test in the recorder's place taking records from the
// ring.
#include <gtest/gtest.h>

#include <map>

#include "firmware_fixture.h"
#include "plat/plat.h"
#include "video/audio_capture.h"
#include "video/capture.h"
#include "video/encoder.h"
#include "video/ring.h"
#include "vorn.h"

namespace {

class CaptureTask : public fwtest::FirmwareFixture {
protected:
    void TearDown() override
    {
        ACodecRelease();
        FirmwareFixture::TearDown();
    }

    // Runs the capture task for `seconds` of sim time, polling the ring every 10 ms, and counts
    // the records taken by type.
    void record(int seconds, std::map<uint16_t, int>& kinds)
    {
        flagMain = 1;
        flagVideo = 1;
        pthread_t task{};
        ASSERT_EQ(plat::thread_create(&task, nullptr, video_task, nullptr), 0);
        for (int poll = 0; poll < seconds * 100; ++poll) {
            plat::usleep(10000);
            while (const auto* info = reinterpret_cast<const FRAMEINFO*>(frameBufferGet())) ++kinds[info->type];
        }
        flagVideo = 0;
        plat::thread_join(task, nullptr);
        EXPECT_EQ(flagVideo, 255u);
    }
};

// start-up goes on when "/dev/mem" cannot be mapped: the encoder is there, the window is not.
TEST_F(CaptureTask, WithoutTheMemoryWindowSoundAndGpsAreRecordedWithoutPictures)
{
    open_devices();
    g_system.config.sndFlag = 1;
    ASSERT_EQ(ACodecInit(), 0);
    DEFWIDTH = 640;
    DEFHEIGHT = 480;
    nBitRate = 2000000;
    ASSERT_EQ(VCodecInit(), 0);
    ASSERT_EQ(pOrgVData, nullptr);
    testing::internal::CaptureStdout();
    std::map<uint16_t, int> kinds;
    // A second record application says nothing more.
    record(3, kinds);
    record(3, kinds);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "!!!!  No capture window: recording without video.  !!!!\n";
    const size_t first = out.find(line);
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(line, first + 1), std::string::npos) << out;
    EXPECT_EQ(kinds[qrf::kTypeIFrame] + kinds[qrf::kTypePFrame], 0);
    EXPECT_GE(kinds[qrf::kTypeGps], 4);
    EXPECT_GE(kinds[qrf::kTypeAudio], 4);
}

}  // namespace
