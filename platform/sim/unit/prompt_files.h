// The unit's voice prompt files, and recognising them in the audio device's output.
//
// The audio device cannot know which prompt slot the firmware plays; it only sees bytes. The
// tracker compares what is written with the prompt files as they were when the device was
// opened (after the firmware loaded its prompts) and reports each prompt heard.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "card/card.h"
#include "unit/event_log.h"

namespace sim {

struct PromptFile {
    std::string unit_path;  // "/usr/event.raw"
    int pitch_hz;           // of the tone written when the file is absent
};

const std::vector<PromptFile>& prompt_files();

// Writes a short tone for every prompt file that is absent: those under "/usr" always, those
// on the card when the card can be written.
void write_missing_prompts(const std::filesystem::path& usr_dir, Card& card);

class PromptTracker {
public:
    explicit PromptTracker(EventLog& log) : log_(log) {}
    void load(const std::filesystem::path& usr_dir, const std::filesystem::path& card_dir);
    // Every write to the audio device, in order. Logs "prompt" when a prompt's first bytes are
    // written and "prompt_end" with the bytes played when it is complete or cut off.
    void on_write(std::span<const uint8_t> bytes);
    // The output queue has run empty: a prompt still open was cut off.
    void on_drained();
    uint64_t writes() const { return writes_; }

private:
    struct Loaded {
        std::string name;
        std::vector<uint8_t> bytes;  // none for the unit's own tone
        int tone_hz;                 // the tone's pitch, or 0
        size_t size;
        // Whether `written` is the prompt's bytes from `from` on.
        bool matches(size_t from, std::span<const uint8_t> written) const;
    };
    void end();

    EventLog& log_;
    std::vector<Loaded> prompts_;
    std::optional<size_t> playing_;
    size_t position_ = 0;
    uint64_t writes_ = 0;
};

}  // namespace sim
