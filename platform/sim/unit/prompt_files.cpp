/*
 * Fills in absent prompt files with short sine tones and later recognises prompts in the stream of
 * audio writes. The table from prompt_files drives both halves: the writer creates what is
 * missing, then PromptTracker::load takes a snapshot of the files on disk, so it has to run after
 * them. From then on on_write follows at most one open prompt at a time, with playing_ as its
 * index into prompts_ and position_ as the bytes matched so far. A prompt closes through end,
 * whether it is complete, interrupted or drained.
 */
#include "unit/prompt_files.h"

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

#include "backend/routes.h"
#include "plat/board.h"

namespace sim {
namespace fs = std::filesystem;

const std::vector<PromptFile>& prompt_files()
{
    // The tone of each slot's stand-in, so that the prompts sound apart.
    static constexpr std::array<int, board::kPromptSlots> kPitchHz{523, 880, 660, 440, 587, 494, 698, 392,
                                                                   0,   784, 0,   988};
    // Slots 8 and 10 have pitch 0, so the build fails if either is given a file. A zero pitch
    // would yield a silent tone, and in Loaded zero means that the bytes are stored.
    static_assert([] {
        for (size_t slot = 0; slot < kPitchHz.size(); ++slot)
            if (board::kPromptFiles[slot] != nullptr && kPitchHz[slot] == 0) return false;
        return true;
    }());
    static const std::vector<PromptFile> files = [] {
        std::vector<PromptFile> out;
        for (size_t slot = 0; slot < board::kPromptFiles.size(); ++slot)
            if (board::kPromptFiles[slot] != nullptr) out.push_back({board::kPromptFiles[slot], kPitchHz[slot]});
        return out;
    }();
    return files;
}

namespace {

constexpr double kToneSeconds = 0.3;

int tone_samples() { return static_cast<int>(board::kAudioRate * kToneSeconds); }

// Bytes [from, from + out.size()) of the tone of `pitch_hz`: 16-bit little-endian samples.
void tone_bytes(int pitch_hz, size_t from, std::span<uint8_t> out)
{
    for (size_t k = 0; k < out.size(); ++k) {
        // Any byte offset may start a span, even the middle of a sample: with from = 3 and k = 0,
        // i is 1 and the odd offset selects that sample's high byte.
        const size_t i = (from + k) / 2;
        const double v = 12000.0 * std::sin(2.0 * std::numbers::pi * pitch_hz * static_cast<double>(i) / board::kAudioRate);
        const auto sample = static_cast<uint16_t>(static_cast<int16_t>(std::lround(v)));
        out[k] = static_cast<uint8_t>((from + k) % 2 == 0 ? sample & 0xFF : sample >> 8);
    }
}

std::vector<uint8_t> tone(int pitch_hz)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(tone_samples()) * 2);
    tone_bytes(pitch_hz, 0, bytes);
    return bytes;
}

std::string file_name(const std::string& unit_path) { return fs::path(unit_path).filename().string(); }

}  // namespace

void write_missing_prompts(const fs::path& usr_dir, Card& card)
{
    for (const auto& file : prompt_files()) {
        const Route r = route(file.unit_path, card.dir(), usr_dir);
        if (r.area == Area::Card && card.writable() != 0) continue;
        std::error_code ec;
        if (fs::exists(r.host, ec)) continue;
        const auto bytes = tone(file.pitch_hz);
        std::ofstream(r.host, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The tones went straight to the host file system, not through card, so its accounts are
    // brought up to date here.
    card.recount();
}

void PromptTracker::load(const fs::path& usr_dir, const fs::path& card_dir)
{
    prompts_.clear();
    playing_.reset();
    for (const auto& file : prompt_files()) {
        const Route r = route(file.unit_path, card_dir, usr_dir);
        std::ifstream in(r.host, std::ios::binary | std::ios::ate);
        if (!in) continue;
        // Read at its size: a copy grown as it is read would hold up to twice the prompt.
        const auto size = static_cast<std::streamoff>(in.tellg());
        // An empty file must stay out of prompts_, since on_write would take an empty write as the
        // whole of it.
        if (size <= 0) continue;
        Loaded loaded{file_name(file.unit_path), std::vector<uint8_t>(static_cast<size_t>(size)), 0, static_cast<size_t>(size)};
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(loaded.bytes.data()), size)) continue;
        // The unit's own tone is kept as its pitch: its bytes are made again when compared.
        if (file.pitch_hz != 0 && loaded.bytes == tone(file.pitch_hz)) {
            loaded.bytes = {};
            loaded.tone_hz = file.pitch_hz;
        }
        prompts_.push_back(std::move(loaded));
    }
}

bool PromptTracker::Loaded::matches(size_t from, std::span<const uint8_t> written) const
{
    // Clamping from to size keeps the unsigned subtraction from wrapping. With size 100 and from
    // 90, a write of 10 bytes can match and one of 11 cannot. This check also bounds the memcmp on
    // the stored bytes below.
    if (written.size() > size - std::min(from, size)) return false;
    if (tone_hz == 0) return std::memcmp(written.data(), bytes.data() + from, written.size()) == 0;
    std::array<uint8_t, 4096> made{};
    for (size_t done = 0; done < written.size();) {
        const size_t n = std::min(made.size(), written.size() - done);
        tone_bytes(tone_hz, from + done, std::span(made).first(n));
        if (std::memcmp(written.data() + done, made.data(), n) != 0) return false;
        done += n;
    }
    return true;
}

void PromptTracker::end()
{
    log_.log("prompt_end", {str("file", prompts_[*playing_].name), num("bytes", position_)});
    playing_.reset();
    position_ = 0;
}

void PromptTracker::on_write(std::span<const uint8_t> bytes)
{
    ++writes_;
    if (playing_) {
        const Loaded& p = prompts_[*playing_];
        // A write that runs past the prompt's end does not match either. The open prompt is then
        // closed with the count reached before this write, and the same write is tried below as
        // the start of a prompt.
        if (p.matches(position_, bytes)) {
            position_ += bytes.size();
            if (position_ == p.size) end();
            return;
        }
        end();
    }
    // A prompt begins with a write of its first bytes: at least 64 of them, or all of a
    // shorter prompt.
    for (size_t i = 0; i < prompts_.size(); ++i) {
        const Loaded& p = prompts_[i];
        if (bytes.size() < 64 && bytes.size() != p.size) continue;
        // The first match in slot order wins, so of two prompts that share these opening bytes the
        // earlier slot is reported.
        if (!p.matches(0, bytes)) continue;
        log_.log("prompt", {str("file", p.name), num("bytes", p.size)});
        playing_ = i;
        position_ = bytes.size();
        if (position_ == p.size) end();
        return;
    }
}

void PromptTracker::on_drained()
{
    if (playing_) end();
}

}  // namespace sim
