// The audio codec device "/dev/tlv320aic23b": capture blocks of 8192 bytes at 88,200 bytes
// per sim second (a 440 Hz tone), an output queue that drains at the same rate, the status
// word of request 36, and the level and mode requests (logged). Output goes to a WAV file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sys/types.h>

#include "clock/sim_clock.h"
#include "plat/board.h"
#include "unit/event_log.h"
#include "unit/prompt_files.h"

namespace sim {

class AudioCodec {
public:
    AudioCodec(SimClock& clock, EventLog& log, std::filesystem::path wav, std::filesystem::path usr_dir,
               std::filesystem::path card_dir);
    void open();
    int request(unsigned long code, long value);
    int status(void* word);
    ssize_t read(void* buf, size_t count);
    // Blocks (in sim time, a cancellation point) while more than 14 blocks are queued, so that
    // the queue holds 15, the most its level bits can report: playback puts 7 blocks of
    // silence ahead of a recording's sound at every start and replay, and writes each block up
    // to one picture ahead of its time.
    ssize_t write(const void* buf, size_t count);

    static constexpr int kBlock = static_cast<int>(board::kAudioBlock);
    static constexpr int kMaxReady = 16;  // blocks the capture side keeps before it drops the oldest
    static constexpr int kQueueLimit = 14;

private:
    int64_t queued_bytes(int64_t now) const;
    void append_wav(const void* buf, size_t count);

    SimClock& clock_;
    EventLog& log_;
    std::filesystem::path usr_dir_;
    std::filesystem::path card_dir_;
    std::mutex mutex_;
    PromptTracker prompts_;
    // Capture: blocks produced since open, counted from the open time.
    int64_t opened_us_ = 0;
    int64_t blocks_taken_ = 0;
    // Output queue: bytes queued as of `mark_us_`.
    int64_t queued_ = 0;
    int64_t mark_us_ = 0;
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> wav_;
    uint32_t wav_bytes_ = 0;
};

}  // namespace sim
