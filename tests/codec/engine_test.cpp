// The engine tables of the application as the layer reads them, and the layer's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "codec/ce.h"
#include "codec/engine_cpu.h"

namespace {

// The encode and decode calls in these tests need the runtime's engine table, so it is set up once
// before the first test and shared by all of them.
class Engines : public testing::Test {
protected:
    static void SetUpTestSuite() { CERuntime_init(); }
};

TEST_F(Engines, OnlyTheConfiguredEnginesOpen)
{
    const struct {
        const char* name;
        Engine_Error expected;
    } cases[] = {{"encode", Engine_EOK}, {"local", Engine_EOK}, {"decode", Engine_EEXIST}, {"", Engine_EEXIST}};
    for (const auto& c : cases) {
        // Starts at a value no case expects, so an open that leaves the error unwritten fails the
        // comparison.
        Engine_Error ec = Engine_EINVAL;
        Engine_Handle e = Engine_open(c.name, nullptr, &ec);
        EXPECT_EQ(ec, c.expected) << c.name;
        EXPECT_EQ(e != nullptr, c.expected == Engine_EOK) << c.name;
        // The refused names arrive here with a null handle, so the loop also requires the close to
        // accept one.
        Engine_close(e);
    }
}

// An algorithm is created only on its engine and only through the interface of its class.
TEST_F(Engines, AlgorithmsComeFromTheirEngineAndInterface)
{
    Engine_Handle encodeEngine = Engine_open("encode", nullptr, nullptr);
    Engine_Handle localEngine = Engine_open("local", nullptr, nullptr);
    ASSERT_NE(encodeEngine, nullptr);
    ASSERT_NE(localEngine, nullptr);
    // Height comes before width in both parameter blocks: 480, 640 describes a picture 640 wide.
    const IVIDENC1_Params encParams{IVIDENC1_PARAMS_SIZE, 1, 2, 480, 640, 30000, 3000000, XDM_BYTE, 1,
                                    XDM_YUV_422ILE, IVIDEO_PROGRESSIVE, 0};
    const IVIDDEC2_Params decParams{IVIDDEC2_PARAMS_SIZE, 480, 640, 30000, 0, XDM_BYTE, XDM_YUV_422ILE};

    // Each refused row spoils one part of a working combination: "mpeg4dec" through the encoder
    // interface, "mpeg4enc" on the local engine, an unknown name, and a null engine, which must
    // give a null handle rather than a crash.
    const struct {
        Engine_Handle engine;
        const char* name;
        bool encoder;
        bool created;
    } cases[] = {
        {encodeEngine, "mpeg4enc", true, true},  {encodeEngine, "mpeg4dec", false, true},
        {encodeEngine, "mpeg4dec", true, false}, {encodeEngine, "mpeg4enc", false, false},
        {localEngine, "mpeg4enc", true, false},  {localEngine, "mpeg4dec", false, false},
        {encodeEngine, "h264enc", true, false},  {nullptr, "mpeg4enc", true, false},
    };
    for (const auto& c : cases) {
        // The flag picks the interface used for the call, not the kind of algorithm named, which
        // is how the mismatched rows are reached.
        if (c.encoder) {
            VIDENC1_Handle h = VIDENC1_create(c.engine, c.name, &encParams);
            EXPECT_EQ(h != nullptr, c.created) << c.name;
            VIDENC1_delete(h);
        } else {
            VIDDEC2_Handle h = VIDDEC2_create(c.engine, c.name, &decParams);
            EXPECT_EQ(h != nullptr, c.created) << c.name;
            VIDDEC2_delete(h);
        }
    }
    Engine_close(encodeEngine);
    Engine_close(localEngine);
}

// A 640 x 480 encoder on the encode engine, with its input described over one picture.
struct Encoder640 {
    // Opened before the constructor body, which creates the encoder on it. If the open fails,
    // creation on a null engine gives null too, so tests need to check only h.
    Engine_Handle engine = Engine_open("encode", nullptr, nullptr);
    VIDENC1_Handle h = nullptr;
    std::vector<uint8_t> picture = std::vector<uint8_t>(640 * 480 * 2);
    IVIDEO1_BufDescIn in{};

    Encoder640()
    {
        const IVIDENC1_Params params{IVIDENC1_PARAMS_SIZE, 1, 2, 480, 640, 30000, 3000000, XDM_BYTE, 1,
                                     XDM_YUV_422ILE, IVIDEO_PROGRESSIVE, 0};
        h = VIDENC1_create(engine, "mpeg4enc", &params);
        in.numBufs = 1;
        in.frameWidth = 640;
        in.frameHeight = 480;
        // The descriptor holds a pointer into picture, so tests may rewrite its bytes in place
        // between calls but must not resize it.
        in.bufDesc[0] = {picture.data(), int32_t(picture.size()), 0};
    }
    ~Encoder640()
    {
        // The encoder goes before the engine it was created on.
        VIDENC1_delete(h);
        Engine_close(engine);
    }
    // A copy would delete the encoder and close the engine a second time, and its descriptor would
    // still point at the first object's picture.
    Encoder640(const Encoder640&) = delete;
    Encoder640& operator=(const Encoder640&) = delete;
};

// A picture larger than the caller's output buffer is refused and nothing is written.
TEST_F(Engines, EncoderNeverWritesPastTheOutputBuffer)
{
    Encoder640 e;
    ASSERT_NE(e.h, nullptr);
    // A line is 1280 bytes and 1280 * 7 is a multiple of 256, so without the i / 1280 term every
    // line would be identical. The detail makes the coded picture exceed 1000 bytes.
    for (size_t i = 0; i < e.picture.size(); ++i) e.picture[i] = uint8_t(i * 7 + i / 1280);
    // The encoder is told of 1000 bytes; the 64 behind them are a guard that shows a write past
    // the end.
    std::vector<uint8_t> out(1000 + 64, 0x5A);
    uint8_t* bufs[1] = {out.data()};
    int32_t sizes[1] = {1000};
    const XDM_BufDesc outDesc{bufs, 1, sizes};
    const IVIDENC1_InArgs inArgs{IVIDENC1_INARGS_SIZE, 1, 0};
    IVIDENC1_OutArgs outArgs{};
    outArgs.size = IVIDENC1_OUTARGS_SIZE;

    EXPECT_EQ(VIDENC1_process(e.h, &e.in, &outDesc, &inArgs, &outArgs), XDM_EFAIL);
    EXPECT_EQ(outArgs.extendedError, XDM_INSUFFICIENTDATA);
    EXPECT_EQ(outArgs.bytesGenerated, 0);
    // Checks the declared 1000 bytes as well as the guard, so a partly written picture fails too.
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x5A; }));

    // The refusal must also stay readable afterwards through a status query, not just in the
    // failed call's own results.
    IVIDENC1_Status status{};
    status.size = IVIDENC1_STATUS_SIZE;
    EXPECT_EQ(VIDENC1_control(e.h, XDM_GETSTATUS, nullptr, &status), XDM_EOK);
    EXPECT_EQ(status.extendedError, XDM_INSUFFICIENTDATA);
}

// Counts only time the calling thread spends running, so sleeping would not advance it; the
// caller's work below has to be a busy loop.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The encoder's account holds the CPU time of its calls and not the caller's work between
// them: a drive's report sets it against the whole firmware's.
TEST_F(Engines, TheEncodersCpuTimeIsThatOfItsCallsAlone)
{
    Encoder640 e;
    ASSERT_NE(e.h, nullptr);
    // 1 MiB is more than the 614400 raw bytes, leaving ample room for each coded picture.
    std::vector<uint8_t> out(1 << 20);
    uint8_t* bufs[1] = {out.data()};
    int32_t sizes[1] = {int32_t(out.size())};
    const XDM_BufDesc outDesc{bufs, 1, sizes};
    const IVIDENC1_InArgs inArgs{IVIDENC1_INARGS_SIZE, 1, 0};

    // Earlier encoding in the same process may already be in the account, so only its growth is
    // compared.
    const double encoderBefore = qrcodec::encoder_cpu_seconds();
    const double threadBefore = threadCpuSeconds();
    double between = 0;
    // Volatile keeps the busy loop's additions from being optimised away.
    volatile uint64_t sink = 0;
    for (int n = 0; n < 5; ++n) {
        for (size_t i = 0; i < e.picture.size(); ++i) e.picture[i] = uint8_t(i * 7 + i / 1280 + n * 3);
        IVIDENC1_OutArgs outArgs{};
        outArgs.size = IVIDENC1_OUTARGS_SIZE;
        ASSERT_EQ(VIDENC1_process(e.h, &e.in, &outDesc, &inArgs, &outArgs), XDM_EOK);
        // Work of the caller's own, as long as several pictures take to encode.
        const double start = threadCpuSeconds();
        while (threadCpuSeconds() - start < 0.02) sink = sink + 1;
        // Five rounds give at least 0.1 s here. Filling the picture is not included, so it stays
        // in the upper bound below and only loosens it.
        between += threadCpuSeconds() - start;
    }
    const double encoder = qrcodec::encoder_cpu_seconds() - encoderBefore;
    const double thread = threadCpuSeconds() - threadBefore;
    EXPECT_GT(encoder, 0);
    EXPECT_LE(encoder, thread - between) << "thread " << thread << " s, of it " << between << " s between calls";
}

}  // namespace
