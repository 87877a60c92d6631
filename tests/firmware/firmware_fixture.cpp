/*
 * Brings up a simulated unit and puts the firmware's global state back to known values before each
 * test, since those globals outlive a single test. Path helpers map unit paths into the sandbox
 * directory, and the player helpers run the prompt task on a thread steered by player_run_. A test
 * opens the devices before it starts the player; teardown goes the other way and stops the player
 * before closing them.
 */
#include "firmware_fixture.h"

#include <fcntl.h>
#include <fstream>
#include <iterator>

#include "gio/keys_leds.h"
#include "main/prompts.h"
#include "main/tasks.h"
#include "plat/board.h"
#include "plat/plat.h"
#include "vorn.h"

namespace fwtest {

namespace fs = std::filesystem;

std::vector<uint8_t> pattern(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    // The + 1 keeps seed 0 from starting at zero. Unsigned arithmetic wraps, and each byte is
    // taken from the top of x because the low bits of such a generator repeat after short periods.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

void FirmwareFixture::SetUp()
{
    SimFixture::SetUp();
    system_clear();
    for (auto* flag : {&flagMain, &flagVideo, &flagSdrec, &flagGio, &flagPlay}) *flag = 1;
    nStateApp = 0;
    nStateAppFlag = 0;
    gVornPower = 0;
    flagWriteError = 0;
    flagEventFile = 0;
    flagLCDonoff = 0;
    nBitRate = 0;
    // Starts from the larger size, so a later 640 x 480 shows that the configuration code set it.
    DEFWIDTH = 1280;
    DEFHEIGHT = 960;
    recLED = board::kGioRecLed;
    gpsLED = board::kGioGpsLedNoFix;
    nStateAudioTaskFlag = 0;
    for (int slot = 0; slot < board::kPromptSlots; ++slot) unload_audio_alarm(slot);
}

void FirmwareFixture::TearDown()
{
    if (PlayAudioTasks[0].thread != 0) stop_player();
    if (gVornDev > 0) plat::close(gVornDev);
    if (gVornAudioCodecDev > 0) plat::close(gVornAudioCodecDev);
    gVornDev = 0;
    gVornAudioCodecDev = 0;
    SimFixture::TearDown();
}

void FirmwareFixture::open_devices()
{
    gVornDev = plat::open(board::kControlDevice, O_RDWR | O_NONBLOCK);
    gVornAudioCodecDev = plat::open(board::kAudioDevice, O_RDWR);
    ASSERT_GT(gVornDev, 0);
    ASSERT_GT(gVornAudioCodecDev, 0);
}

fs::path FirmwareFixture::host_path(std::string_view unit_path) const
{
    constexpr std::string_view kCard = "/mnt/mmc/";
    constexpr std::string_view kUsr = "/usr/";
    // Cutting off the whole prefix also drops the leading slash; with an absolute right-hand side,
    // operator/ would discard root_.
    if (unit_path.starts_with(kCard)) return root_ / "card" / unit_path.substr(kCard.size());
    if (unit_path.starts_with(kUsr)) return root_ / "usr" / unit_path.substr(kUsr.size());
    ADD_FAILURE() << "not a unit file path: " << unit_path;
    return {};
}

void FirmwareFixture::write_unit_file(std::string_view unit_path,
                                      const std::vector<uint8_t>& bytes) const
{
    const fs::path file = host_path(unit_path);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> FirmwareFixture::read_unit_file(std::string_view unit_path) const
{
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::ifstream in(host_path(unit_path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void FirmwareFixture::start_player()
{
    // Set before the thread exists, because the task receives the flag's address and may read it
    // at once.
    player_run_ = 1;
    ASSERT_EQ(plat::thread_create(&PlayAudioTasks[0].thread, nullptr, playAudio_task, &player_run_), 0);
}

void FirmwareFixture::stop_player()
{
    player_run_ = 0;
    stop_task(PlayAudioTasks[0], player_run_, kStopPollsPlayAudio);
}

void FirmwareFixture::wait_prompts_idle()
{
    while (get_audio_state() == 1) plat::usleep(10000);
}

std::vector<simtest::Event> FirmwareFixture::events_of(std::string_view kind) const
{
    return simtest::events_of(events(), kind);
}

uint64_t FirmwareFixture::audio_out_bytes() const
{
    constexpr uint64_t kWavHeader = 44;
    std::error_code ec;
    const auto size = fs::file_size(root_ / "audio-out.wav", ec);
    // A missing file or an unfinished header counts as no sound, which also keeps the unsigned
    // subtraction from wrapping.
    return ec || size < kWavHeader ? 0 : size - kWavHeader;
}

}  // namespace fwtest
