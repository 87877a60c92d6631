// A booted virtual unit with the firmware's shared words reset, its two devices open, and
// helpers to place unit files, run the prompt player and read the event log.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim_fixture.h"

namespace fwtest {

class FirmwareFixture : public simtest::SimFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the control and audio devices as start-up does, without its commands.
    void open_devices();
    // A file at a unit path ("/usr/x", "/mnt/mmc/x") in the sandbox.
    std::filesystem::path host_path(std::string_view unit_path) const;
    void write_unit_file(std::string_view unit_path, const std::vector<uint8_t>& bytes) const;
    std::vector<uint8_t> read_unit_file(std::string_view unit_path) const;

    // The prompt player on its own thread, as start-up creates it, and its stop at shutdown.
    void start_player();
    void stop_player();
    // Sleeps in sim time until no prompt is busy.
    void wait_prompts_idle();

    std::vector<simtest::Event> events_of(std::string_view kind) const;
    // Sample bytes of the audio device's output so far.
    uint64_t audio_out_bytes() const;

    std::atomic<uint32_t> player_run_{0};
};

// `count` bytes of a pattern that differs for every `seed`.
std::vector<uint8_t> pattern(size_t count, uint32_t seed);

}  // namespace fwtest
