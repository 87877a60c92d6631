// The device models answer with the board's codes and records.
#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <termios.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include "plat/board.h"
#include "plat/plat.h"
#include "devices/camera.h"
#include "devices/memory_window.h"
#include "devices/picture_code.h"
#include "sim_fixture.h"

namespace {

using simtest::events_of;
using simtest::number;
using simtest::SimFixture;

// Tests that take this fixture reach the device models through the plat:: calls and steer the
// simulated world through unit(). What the models did is then read back from the event log with
// events().
class DeviceTest : public SimFixture {
protected:
    // The check is EXPECT because ASSERT cannot be used in a function that returns a value. A
    // failed open marks the test as failed, yet the negative descriptor still reaches the caller.
    int open_device(const char* path, int flags = O_RDWR)
    {
        const int fd = plat::open(path, flags);
        EXPECT_GE(fd, 0) << path;
        return fd;
    }
};

TEST_F(DeviceTest, PictureCounterCountsThirtyPerSimSecondAndTheSlotCarriesItsCaptureTime)
{
    const int vorn = open_device(board::kControlDevice, O_RDWR | O_NONBLOCK);
    const int mem = open_device(board::kMemDevice);
    auto* window = static_cast<uint8_t*>(plat::mmap(nullptr, board::kWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED,
                                                    mem, static_cast<off_t>(board::kWindowPhys)));
    ASSERT_NE(window, MAP_FAILED);
    // The size has to be set before the first picture is taken, since the loop below decodes each
    // slot as 640 x 480 at two bytes per pixel.
    plat::ioctl(vorn, 22);  // 640 x 480
    struct Case {
        int64_t at_us;
        int32_t count;
    };
    // A count goes up only when a full thirtieth of a second is over: 33,333 us x 30 is just short
    // of one second's worth, 33,334 us is just past it. The times must ascend, because the sleep
    // is the difference from now and a negative one would turn into a huge unsigned value.
    for (const Case c : {Case{0, 0}, Case{33333, 0}, Case{33334, 1}, Case{1000000, 30}, Case{2500000, 75}}) {
        run_in_thread([&] { plat::usleep(static_cast<useconds_t>(c.at_us - unit().now_us())); });
        int32_t n = -1;
        ASSERT_EQ(plat::ioctl(vorn, board::kReqFrameCount, &n), 0);
        EXPECT_EQ(n, c.count) << "at " << c.at_us << " us";
        // Before the first picture there is no slot to look at, and n - 1 would index in front of
        // the capture area.
        if (n <= 0) continue;
        // Pictures count from 1 and slots from 0, so picture 1 lies in slot 0 and the slots are
        // reused in a ring.
        const uint8_t* slot = window + board::kCaptureOffset + ((n - 1) % board::kCaptureSlots) * board::kCaptureSlotSize;
        const auto ms = sim::decode_capture_time({slot, 640 * 480 * 2}, 640, 480);
        ASSERT_TRUE(ms.has_value());
        // The code holds whole milliseconds, rounded down: picture 1 gives 1000 / 30 = 33, picture
        // 75 gives 2500.
        EXPECT_EQ(*ms, static_cast<uint32_t>(int64_t{n} * 1000 / 30));
    }
    EXPECT_EQ(plat::munmap(window, board::kWindowSize), 0);
}

TEST(PictureCode, RoundTripsAndRejectsPicturesWithoutACode)
{
    std::vector<uint8_t> picture(1280 * 960 * 2);
    // Both ends of the 32-bit range are included, so a code that loses its top or bottom bit fails
    // here.
    for (const uint32_t ms : {0U, 1U, 33U, 123456789U, 0xFFFFFFFFU}) {
        sim::render_test_picture(picture, 1280, 960, 7, ms);
        EXPECT_EQ(sim::decode_capture_time(picture, 1280, 960), ms);
    }
    // An even grey has the right size but carries no code, so the decoder must give no value
    // rather than a time of 0.
    std::fill(picture.begin(), picture.end(), 128);
    EXPECT_FALSE(sim::decode_capture_time(picture, 1280, 960).has_value());
    // A picture of this size needs 2,457,600 bytes; with 100 the decoder has to refuse on length
    // before it reads any further.
    EXPECT_FALSE(sim::decode_capture_time({picture.data(), 100}, 1280, 960).has_value());
}

// The slot holds the reference picture, drawn row by row the plain way, at sizes whose lines do
// and do not fill whole 64-byte chunks (720 and 722 x 480) and across the pattern's period.
TEST(Camera, SlotsHoldTheReferencePicture)
{
    struct Size {
        int width;
        int height;
    };
    for (const Size size : {Size{640, 480}, Size{1280, 960}, Size{720, 480}, Size{722, 480}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        sim::MemoryWindow window;
        int64_t now_us = 0;
        // The camera asks this lambda for the time. It captures now_us by reference, so assigning
        // to now_us is all it takes to move the camera's clock.
        sim::Camera camera(window, [&] { return now_us; });
        camera.set_size(size.width, size.height);
        const size_t bytes = static_cast<size_t>(size.width) * size.height * 2;
        std::vector<uint8_t> expected(bytes);
        auto slot_of = [&](int32_t n) {
            return window.area(board::kCaptureOffset + static_cast<size_t>((n - 1) % board::kCaptureSlots) * board::kCaptureSlotSize,
                               bytes);
        };
        auto check = [&](int32_t n) {
            // The expected picture is drawn afresh for each number, with the capture time cut from
            // microseconds to the milliseconds that the picture code carries.
            sim::render_test_picture(expected, size.width, size.height, n,
                                     static_cast<uint32_t>(sim::Camera::capture_time_us(n) / 1000));
            const auto slot = slot_of(n);
            EXPECT_TRUE(std::equal(slot.begin(), slot.end(), expected.begin())) << "picture " << n;
        };
        for (const int32_t n : {1, 2, 3, 4, 5, 33, 34}) {
            // A thirtieth of a second is no whole number of microseconds, so a capture time
            // rounded down can lie just before the picture counts. One microsecond more puts the
            // clock past it.
            now_us = sim::Camera::capture_time_us(n) + 1;
            // This poll must come before the slot is compared, as asking for the counter is what
            // makes the camera draw.
            ASSERT_EQ(camera.picture_counter(), n);
            check(n);
            // The firmware may write into a slot (playback decodes there): the next picture with
            // the same part of the pattern must not show it.
            std::fill(slot_of(n).begin(), slot_of(n).end(), uint8_t{0x5A});
        }
    }
}

TEST_F(DeviceTest, KeyStatusWordCarriesKeysOnceAndPowerAlways)
{
    const int vorn = open_device(board::kControlDevice);
    // The word starts at -1, so a request that fails to fill it in cannot match any expected
    // reading.
    auto read_word = [&] {
        int32_t word = -1;
        EXPECT_EQ(plat::ioctl(vorn, board::kReqKeyStatus, &word), 0);
        return word;
    };
    struct Case {
        uint32_t keys;
        bool power;
        bool card;
        int32_t first;  // the reading right after the press
        int32_t held;   // every later reading while it is held
    };
    // Bit 0x40 is power and 0x80 the card signal; the keys lie below them. Sound with power and
    // card reads 0x03 + 0x40 + 0x80 = 0xC3 once, then 0x40, so the card signal is reported once as
    // well. With all eight key bits set the word is 0x7F: a key bit cannot pass for the card
    // signal.
    for (const Case c : {Case{0, true, false, 0x40, 0x40}, Case{0, false, false, 0x00, 0x00},
                         Case{board::kKeyEvent, true, false, 0x41, 0x40}, Case{board::kKeySound, true, true, 0xC3, 0x40},
                         Case{board::kKeyPark, false, false, 0x0C, 0x00}, Case{board::kKeyPreview, true, false, 0x50, 0x40},
                         Case{0xFF, true, false, 0x7F, 0x40}}) {
        // Keys and card signal are both dropped before the reading below; otherwise a key shared
        // with the case before would count as still held.
        unit().set_keys(0);
        unit().set_card_signal(false);
        read_word();  // released: the next press is new
        unit().set_keys(c.keys);
        unit().set_power(c.power);
        unit().set_card_signal(c.card);
        EXPECT_EQ(read_word(), c.first) << std::hex << c.keys;
        EXPECT_EQ(read_word(), c.held) << std::hex << c.keys;
    }
}

TEST_F(DeviceTest, SensorAtRestReportsGravityOnZAndTwentyFiveDegrees)
{
    const int vorn = open_device(board::kControlDevice);
    BMA150_DATA d{};
    ASSERT_EQ(plat::ioctl(vorn, board::kReqSensor, &d), 0);
    EXPECT_EQ(d.acc_x, 0);
    EXPECT_EQ(d.acc_y, 0);
    EXPECT_EQ(d.acc_z, 125);
    // The raw temperature counts half degrees from -30, so 110 / 2 - 30 = 25.
    EXPECT_EQ(d.temperature / 2 - 30, 25);
    unit().set_sensor_rest(-1, 3, 125, 110);
    ASSERT_EQ(plat::ioctl(vorn, board::kReqSensor, &d), 0);
    EXPECT_EQ(d.acc_x, 0x3FF);  // -1 as a 10-bit two's-complement sample
}

TEST_F(DeviceTest, CommandsAreLoggedAndSizeTheCamera)
{
    const int vorn = open_device(board::kControlDevice);
    // Code 99 is sent along with the others to show that it too is answered with 0 and logged.
    for (const unsigned long code : {70UL, 84UL, 12UL, 13UL, 85UL, 23UL, 99UL}) EXPECT_EQ(plat::ioctl(vorn, code), 0);
    const auto commands = events_of(events(), "command");
    ASSERT_EQ(commands.size(), 7U);
    // The log keeps the order of sending, so index 1 is code 84, index 3 is code 13 and index 6 is
    // code 99.
    EXPECT_EQ(commands[1].at("code"), "84");
    EXPECT_EQ(commands[1].at("meaning"), "live picture on");
    EXPECT_EQ(commands[3].at("meaning"), "lcd off");
    EXPECT_EQ(commands[6].at("code"), "99");
    const auto display = events_of(events(), "display");
    ASSERT_FALSE(display.empty());
    // Code 13 turned the display off, and the codes sent after it must not have turned it on
    // again.
    EXPECT_EQ(display.back().at("lcd"), "false");
}

TEST_F(DeviceTest, AudioCaptureDeliversBlocksAtTheDeviceRate)
{
    const int audio = open_device(board::kAudioDevice);
    std::array<uint8_t, 8192> block{};
    uint32_t status = 0;
    ASSERT_EQ(plat::ioctl(audio, board::kAudioReqStatus, &status), 0);
    EXPECT_EQ(status & board::kAudioStatusCaptureMask, 0U);
    // With no block complete, a read returns 0 at once instead of waiting for one.
    EXPECT_EQ(plat::read(audio, block.data(), block.size()), 0);
    // 88,200 bytes per second: the 10th block is complete at 0.929 s, the 11th at 1.022 s.
    run_in_thread([] { plat::usleep(1000000); });
    ASSERT_EQ(plat::ioctl(audio, board::kAudioReqStatus, &status), 0);
    // One second is 88,200 bytes, or 10.77 blocks of 8192; the unfinished eleventh is not counted.
    EXPECT_EQ(status & board::kAudioStatusCaptureMask, 10U);
    // Each read takes one block from the queue, and the first read that finds it empty returns 0
    // and ends the loop.
    int blocks = 0;
    while (plat::read(audio, block.data(), block.size()) == 8192) ++blocks;
    EXPECT_EQ(blocks, 10);
    ASSERT_EQ(plat::ioctl(audio, board::kAudioReqStatus, &status), 0);
    EXPECT_EQ(status & board::kAudioStatusCaptureMask, 0U);
    // A tone, not silence.
    EXPECT_TRUE(std::any_of(block.begin(), block.end(), [](uint8_t b) { return b != 0; }));
}

TEST_F(DeviceTest, AudioOutputQueueDrainsInSimTimeAndAWriteWaitsWhileItIsFull)
{
    const int audio = open_device(board::kAudioDevice);
    std::array<uint8_t, 8192> block{};
    // The output queue's level shares the status word with the capture count, so it has to be
    // shifted down and masked.
    auto level = [&] {
        uint32_t status = 0;
        plat::ioctl(audio, board::kAudioReqStatus, &status);
        return (status >> board::kAudioStatusQueueShift) & board::kAudioStatusQueueMask;
    };
    // A failed ASSERT in here leaves only the lambda; the checks after run_in_thread still run.
    run_in_thread([&] {
        // The fifteenth write finds 14 blocks queued, the most at which a write does not wait.
        for (int i = 0; i < 15; ++i) ASSERT_EQ(plat::write(audio, block.data(), block.size()), 8192);
        EXPECT_EQ(level(), 15U);
        EXPECT_EQ(unit().now_us(), 0);  // up to 14 blocks queued, a write is taken at once
        ASSERT_EQ(plat::write(audio, block.data(), block.size()), 8192);
        // The 16th write waited until only 14 blocks were left: 8192 bytes at 88,200 per second.
        EXPECT_EQ(unit().now_us(), 92880);
        EXPECT_EQ(level(), 15U);
        // This moves the clock to 292,880 us, by when 25,832 bytes or 3.15 blocks have played.
        // Three whole blocks are gone from the 16 written, which leaves 13.
        plat::usleep(200000);
        EXPECT_EQ(level(), 13U);
    });
    // The file holds a 44-byte header and all 16 blocks, although 13 were still queued at the last
    // reading: it does not depend on what has been played.
    EXPECT_EQ(std::filesystem::file_size(root_ / "audio-out.wav"), 44U + 16 * 8192);
}

TEST_F(DeviceTest, WrittenPromptsAreRecognisedWithTheirLength)
{
    // A prompt file as the firmware would load it, and the device opened after it.
    const std::vector<uint8_t> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the device is opened.
    std::ofstream(unit().usr_dir() / "event.raw", std::ios::binary).write(reinterpret_cast<const char*>(ten.data()), 10);
    const int audio = open_device(board::kAudioDevice);
    std::vector<uint8_t> open_raw(std::filesystem::file_size(unit().card_dir() / "open.raw"));
    std::ifstream(unit().card_dir() / "open.raw", std::ios::binary)
        .read(reinterpret_cast<char*>(open_raw.data()), static_cast<std::streamsize>(open_raw.size()));
    run_in_thread([&] {
        ASSERT_EQ(plat::write(audio, ten.data(), ten.size()), 10);
        // open.raw cut off after its first chunk, then silence.
        ASSERT_EQ(plat::write(audio, open_raw.data(), 8192), 8192);
        // Zeros do not continue open.raw, so this write ends the prompt at the 8192 bytes that did
        // match.
        std::vector<uint8_t> silence(8192);
        ASSERT_EQ(plat::write(audio, silence.data(), silence.size()), 8192);
    });
    const auto begun = events_of(events(), "prompt");
    const auto ended = events_of(events(), "prompt_end");
    ASSERT_EQ(begun.size(), 2U);
    ASSERT_EQ(ended.size(), 2U);
    EXPECT_EQ(begun[0].at("file"), "event.raw");
    EXPECT_EQ(number(ended[0], "bytes"), 10);
    EXPECT_EQ(begun[1].at("file"), "open.raw");
    // The start event tells the length of the whole file, the end event how much of it was really
    // written.
    EXPECT_EQ(number(begun[1], "bytes"), static_cast<double>(open_raw.size()));
    EXPECT_EQ(number(ended[1], "bytes"), 8192);
}

// The unit's own tone is followed from pieces that start at odd bytes, and a piece that
// differs in its last byte ends it where the piece before ended.
TEST_F(DeviceTest, TonePromptsInPiecesOfOddLengthAreFollowedByteForByte)
{
    const int audio = open_device(board::kAudioDevice);
    std::vector<uint8_t> open_raw(std::filesystem::file_size(unit().card_dir() / "open.raw"));
    std::ifstream(unit().card_dir() / "open.raw", std::ios::binary)
        .read(reinterpret_cast<char*>(open_raw.data()), static_cast<std::streamsize>(open_raw.size()));
    // Being odd, the piece size makes every second piece start at an odd offset, in the middle of
    // a 16-bit sample: 0, 1001, 2002, 3003.
    constexpr size_t kPiece = 1001;
    run_in_thread([&] {
        for (size_t at = 0; at < open_raw.size(); at += kPiece) {
            // The last piece is cut to what is left, so the writes add up to the file exactly.
            const size_t n = std::min(kPiece, open_raw.size() - at);
            ASSERT_EQ(plat::write(audio, open_raw.data() + at, n), static_cast<ssize_t>(n));
        }
        std::vector<uint8_t> changed(open_raw.begin(), open_raw.begin() + 3 * kPiece);
        // Only the last of 3003 bytes differs, by one bit, so the third piece must be compared to
        // its very end to be told apart.
        changed.back() ^= 1;
        for (size_t at = 0; at < changed.size(); at += kPiece)
            ASSERT_EQ(plat::write(audio, changed.data() + at, kPiece), static_cast<ssize_t>(kPiece));
    });
    const auto ended = events_of(events(), "prompt_end");
    ASSERT_EQ(ended.size(), 2U);
    EXPECT_EQ(ended[0].at("file"), "open.raw");
    EXPECT_EQ(number(ended[0], "bytes"), static_cast<double>(open_raw.size()));
    EXPECT_EQ(ended[1].at("file"), "open.raw");
    // The third piece is dropped as a whole, so the prompt ends at 2 x 1001 = 2002 bytes and not
    // at 3002, where the difference lies.
    EXPECT_EQ(number(ended[1], "bytes"), static_cast<double>(2 * kPiece));
}

TEST_F(DeviceTest, WatchdogRestartsTheUnitAfterItsTimeoutWithoutAKick)
{
    const int wd = open_device(board::kWatchdogDevice, O_WRONLY);
    run_in_thread([&] {
        plat::usleep(500000);
        plat::ioctl(wd, board::kWatchdogKeepAlive);
        plat::sleep(20);
        plat::ioctl(wd, board::kWatchdogKeepAlive);  // a 20 s gap, within the timeout
        // Longer than the timeout counted from the last kick, so the restart falls inside this
        // sleep.
        plat::sleep(61);
    });
    const auto all = events();
    const auto gaps = events_of(all, "watchdog");
    const auto restarts = events_of(all, "restart");
    ASSERT_EQ(restarts.size(), 1U);
    // The last kick came at 0.5 + 20 = 20.5 s, and 60 s without another gives 80.5 s.
    EXPECT_EQ(number(restarts[0], "t"), 80.5);
    ASSERT_GE(gaps.size(), 1U);
    EXPECT_EQ(number(gaps[0], "gap"), 20);
    EXPECT_TRUE(unit().restarted());
    // The wait that ended in the restart counts as a gap too, and outdoes the 20 s one.
    EXPECT_EQ(unit().longest_watchdog_gap_s(), 60);
}

TEST_F(DeviceTest, GpioLinesLogChangesAndLineTwentyReportsTheCard)
{
    // Each call opens and closes the line anew, so a level can only last from one call to the next
    // if the unit itself keeps it.
    auto write_line = [](int line, const char* value) {
        char path[32];
        std::snprintf(path, sizeof path, board::kGpioPathFormat, line);
        const int fd = plat::open(path, O_RDWR);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(plat::write(fd, value, 1), 1);
        plat::close(fd);
    };
    auto read_line = [](int line) {
        char path[32];
        std::snprintf(path, sizeof path, board::kGpioPathFormat, line);
        const int fd = plat::open(path, O_RDWR);
        char c = 0;
        EXPECT_EQ(plat::read(fd, &c, 1), 1);
        plat::close(fd);
        return c;
    };
    write_line(16, "1");
    write_line(16, "1");  // no change, no event
    write_line(16, "0");
    write_line(31, "x");  // not a level
    EXPECT_EQ(read_line(16), '0');
    // The highest line there is; 104 is refused further down.
    EXPECT_EQ(read_line(103), '0');
    const auto gpio = events_of(events(), "gpio");
    ASSERT_EQ(gpio.size(), 2U);
    EXPECT_EQ(gpio[0].at("line"), "16");
    EXPECT_EQ(gpio[0].at("value"), "1");
    EXPECT_EQ(gpio[1].at("value"), "0");

    // The card line is low while a card is in and goes high when it is removed.
    EXPECT_EQ(read_line(20), '0');
    unit().remove_card();
    EXPECT_EQ(read_line(20), '1');

    // One line too many, a negative number, no number, a trailing letter and an unknown device:
    // each must fail as a missing file would.
    for (const char* bad : {"/proc/gio/gio104", "/proc/gio/gio-1", "/proc/gio/gio", "/proc/gio/gio1x", "/dev/none"}) {
        // Cleared each time, so that ENOENT left over from the path before cannot pass the check.
        errno = 0;
        EXPECT_EQ(plat::open(bad, O_RDWR), -1) << bad;
        EXPECT_EQ(errno, ENOENT) << bad;
    }
}

TEST_F(DeviceTest, GpioLinesAreUsedOnlyInTheDirectionTheBoardGivesThem)
{
    // This line must not appear in kGpioTable, or the last part of the test would no longer try an
    // unused one.
    constexpr int kSpareLine = 40;
    auto open_line = [](int line) {
        char path[32];
        std::snprintf(path, sizeof path, board::kGpioPathFormat, line);
        return plat::open(path, O_RDWR);
    };
    for (const auto& entry : board::kGpioTable) {
        const int fd = open_line(entry.line);
        ASSERT_GE(fd, 0) << entry.line;
        testing::internal::CaptureStderr();
        errno = 0;
        const ssize_t written = plat::write(fd, "1", 1);
        // Saved at once, since the calls that follow may change errno.
        const int error = errno;
        const std::string err = testing::internal::GetCapturedStderr();
        char c = 0;
        EXPECT_EQ(plat::read(fd, &c, 1), 1) << "every line in use reads: " << entry.line;
        plat::close(fd);
        if (entry.direction == board::GpioDirection::Output) {
            EXPECT_EQ(written, 1) << entry.line;
            EXPECT_EQ(c, '1') << "an output reads back the level set: " << entry.line;
            EXPECT_EQ(err, "") << entry.line;
        } else {
            EXPECT_EQ(written, -1) << entry.line;
            EXPECT_EQ(error, EPERM) << entry.line;
            EXPECT_EQ(c, '0') << "the write left the input alone: " << entry.line;
            EXPECT_NE(err.find("GPIO line " + std::to_string(entry.line) + " is an input"), std::string::npos) << err;
        }
    }
    std::vector<simtest::Event> refused;
    // Accepted changes are logged as gpio events too; only refused writes carry an error field, so
    // the filter keeps those.
    std::ranges::copy_if(events_of(events(), "gpio"), std::back_inserter(refused),
                         [](const simtest::Event& e) { return e.contains("error"); });
    ASSERT_EQ(refused.size(), 1U);
    EXPECT_EQ(refused[0].at("line"), std::to_string(board::kGioCardDetect));

    // A line the board leaves unused is the firmware's to use either way.
    const int spare = open_line(kSpareLine);
    EXPECT_EQ(plat::write(spare, "1", 1), 1);
    plat::close(spare);
    // The level is asked of the unit after the descriptor is closed, so it has to outlive the open
    // file.
    EXPECT_EQ(unit().gpio_level(kSpareLine), 1);
}

TEST_F(DeviceTest, SerialPortIsARealTerminalFedFromTheSourceInSimTime)
{
    // The two divisions are made apart so that the count does not depend on how the time is
    // sliced: 0 to 350,000 us gives 3, and 0 to 150,000 and on to 350,000 gives 1 + 2.
    unit().set_serial_source([](int64_t from, int64_t to) {
        // One character per started 100 ms.
        return std::string(static_cast<size_t>(to / 100000 - from / 100000), 'x');
    });
    const int fd = open_device(board::kGpsPort, O_RDWR | O_NOCTTY);
    termios tio{};
    ASSERT_EQ(plat::tcgetattr(fd, &tio), 0);
    // Without raw mode the terminal would hold the characters back until a line end, which this
    // source never sends.
    cfmakeraw(&tio);
    // With a minimum of 0 a read returns as soon as there is any data, or with 0 when the time
    // below runs out.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 5;  // 0.5 s
    ASSERT_EQ(plat::tcsetattr(fd, TCSANOW, &tio), 0);
    std::string got;
    run_in_thread([&] {
        char buf[64];
        // Ending halfway between two characters keeps the expected three clear of a boundary.
        plat::usleep(350000);
        const ssize_t n = plat::read(fd, buf, sizeof buf);
        ASSERT_GT(n, 0);
        got.assign(buf, static_cast<size_t>(n));
    });
    EXPECT_EQ(got, "xxx");
    EXPECT_EQ(plat::close(fd), 0);
}

}  // namespace
