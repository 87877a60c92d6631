#include "harness/drive_check.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <variant>

extern "C" {
#include <libavutil/log.h>
}

#include "codec/av.h"

#include "harness/recordings.h"
#include "qrformat/record_reader.h"
#include "qrformat/records.h"
#include "sdrec/quota.h"
#include "devices/picture_code.h"
#include "world/overloaded.h"
#include "world/scenario.h"

namespace harness {
namespace fs = std::filesystem;

namespace {

constexpr double kMaxGap = 2.0;
// A file is closed at the first key picture after the split (300 s into an ordinary recording,
// the end of an event), so it may run one key picture's interval past it: 1 s at 30 pictures a
// second, but 7.5 s in park mode, where the capture task takes a picture every 250 ms and a key
// picture is every 30th. The split itself comes within a second of the clock and a pass.
constexpr double kSplitAfter = 300.0 + 1.1;
constexpr double kParkKeyInterval = 30 * 0.25 + 0.25;
constexpr double kOrdinaryMax = kSplitAfter + kParkKeyInterval;
constexpr double kEventMax = kOrdinaryMax + 20.0;  // the history before the event, at most the ring
constexpr double kRestart = 20.0;  // from power or a key back to recording pictures

// One line of events.jsonl, field by field (values as their JSON text, strings unquoted).
using Event = std::map<std::string, std::string>;

std::optional<Event> parse_line(const std::string& line)
{
    Event e;
    size_t i = line.find('{');
    if (i == std::string::npos) return std::nullopt;
    ++i;
    while (i < line.size() && line[i] == '"') {
        const size_t key_end = line.find('"', i + 1);
        if (key_end == std::string::npos || key_end + 1 >= line.size() || line[key_end + 1] != ':') return std::nullopt;
        const std::string key = line.substr(i + 1, key_end - i - 1);
        size_t v = key_end + 2;
        std::string value;
        if (line[v] == '"') {
            ++v;
            while (v < line.size() && line[v] != '"') {
                if (line[v] == '\\' && v + 1 < line.size()) ++v;
                value += line[v++];
            }
            ++v;
        } else {
            while (v < line.size() && line[v] != ',' && line[v] != '}') value += line[v++];
        }
        e[key] = value;
        i = v < line.size() && line[v] == ',' ? v + 1 : v;
    }
    return e;
}

std::vector<Event> read_events(const fs::path& file)
{
    std::vector<Event> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (auto e = parse_line(line)) out.push_back(std::move(*e));
    return out;
}

double t_of(const Event& e) { return std::stod(e.at("t")); }

struct Span {
    double from;
    double to;
};

// The pictures of a recording: their capture times in sim seconds, once decoded.
struct Pictures {
    std::vector<double> captured;
    std::vector<double> keys;  // capture times of the key pictures
    std::vector<std::string> faults;
};

// A record lost to a failed card write (the recorder drops it and goes on) takes the pictures
// that refer to it down with it until the next key picture: such a picture is excused when the
// sequence shows a record missing since the last key picture, or, before the file's first key
// picture, when `start_broken` (a write failed about when the file began).
Pictures decode_pictures(const fs::path& file, uint64_t limit, const std::string& name, bool start_broken)
{
    Pictures out;
    // The decoder's own remarks are not faults: a picture that does not decode is one.
    av_log_set_level(AV_LOG_QUIET);
    qrcodec::av::CodecContext ctx(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_MPEG4)));
    qrcodec::av::Frame frame(av_frame_alloc());
    qrcodec::av::Packet packet(av_packet_alloc());
    if (!ctx || !frame || !packet || avcodec_open2(ctx.get(), nullptr, nullptr) < 0) return {.faults = {name + ": no decoder"}};
    bool broken = start_broken;
    std::optional<uint32_t> last_sequence;
    std::ifstream in(file, std::ios::binary);
    qrf::RecordReader reader(in, limit);
    while (const auto r = reader.next()) {
        if (last_sequence && r->info.sequence != *last_sequence + 1) broken = true;
        last_sequence = r->info.sequence;
        const bool key = r->info.type == qrf::kTypeIFrame;
        if (!key && r->info.type != qrf::kTypePFrame) continue;
        if (key) broken = false;
        std::vector<uint8_t> bytes(r->payload.begin(), r->payload.end());
        bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet->data = bytes.data();
        packet->size = static_cast<int>(r->payload.size());
        std::optional<uint32_t> ms;
        if (avcodec_send_packet(ctx.get(), packet.get()) == 0 && avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            const int w = frame->width;
            // The code lies in the luma, the odd bytes of the camera's U Y V Y order.
            std::vector<uint8_t> uyvy(static_cast<size_t>(w) * 2 * sim::kCodeBlock, 128);
            for (int y = 0; y < sim::kCodeBlock && y < frame->height; ++y)
                for (int x = 0; x < w; ++x)
                    uyvy[(static_cast<size_t>(y) * w + x) * 2 + 1] = frame->data[0][static_cast<size_t>(y) * frame->linesize[0] + x];
            ms = sim::decode_capture_time(uyvy, w, sim::kCodeBlock);
        }
        if (ms) {
            out.captured.push_back(*ms / 1000.0);
            if (key) out.keys.push_back(*ms / 1000.0);
        } else if (!broken)
            out.faults.push_back(name + ": offset " + std::to_string(r->offset) + ": the " + (key ? "key " : "") +
                                 "picture does not decode to the picture taken");
    }
    return out;
}

// The quotas the firmware works out from the card's size as df reports it (a 32-bit figure that
// saturates) and the event volume setting.
QuotaLimits quotas(const sim::Scenario& s)
{
    const uint64_t card_kib = std::min<uint64_t>(s.card.size_bytes / 1024, UINT32_MAX);
    return quotaLimits(cardBudget(static_cast<uint32_t>(card_kib)), s.config ? s.config->EventVolume : int16_t{0});
}

}  // namespace

std::vector<std::string> length_faults(const std::string& name, const std::vector<double>& captured,
                                       const std::vector<double>& keys)
{
    if (captured.empty()) return {};
    std::vector<std::string> faults;
    const bool event = name.starts_with("data/event/");
    const auto [lo, hi] = std::minmax_element(captured.begin(), captured.end());
    const double limit = event ? kEventMax : kOrdinaryMax;
    if (*hi - *lo > limit) faults.push_back(name + ": spans " + std::to_string(*hi - *lo) + " s, more than " + std::to_string(limit));
    if (event) return faults;
    // Whatever the pace, an ordinary file holds no key picture taken after its split was due.
    const double due = *lo + kSplitAfter;
    const auto late = std::find_if(keys.begin(), keys.end(), [due](double t) { return t > due; });
    if (late != keys.end())
        faults.push_back(name + ": a key picture taken " + std::to_string(*late - *lo) + " s into the recording, after its split at " +
                         std::to_string(kSplitAfter) + " s");
    return faults;
}

std::vector<std::string> check_drive(const fs::path& root, const fs::path& scenario_file, int exit_status)
{
    std::vector<std::string> faults;
    const sim::Scenario scenario = sim::load_scenario(scenario_file);
    if (exit_status != 0) faults.push_back("the run ended with status " + std::to_string(exit_status));
    const auto events = read_events(root / "events.jsonl");
    const fs::path card = root / "card";

    // Card removal, the watchdog, the writes the card failed as the scenario asked (when they
    // came, which may be long after the scenario armed them), and the spans in which no
    // pictures are owed.
    std::optional<double> removed;
    std::vector<double> faulted;
    std::vector<Span> excused;
    for (const auto& e : events) {
        if (e.at("kind") == "card" && e.count("state") && e.at("state") == "removed" && !removed) removed = t_of(e);
        if (e.at("kind") == "restart" && !removed) faults.push_back("the watchdog expired at t=" + e.at("t"));
        if (e.at("kind") == "card" && e.count("state") && e.at("state") == "write fault") {
            faulted.push_back(t_of(e));
            excused.push_back({t_of(e), t_of(e) + 60});
        }
    }
    const double end = std::min(scenario.duration_s, removed.value_or(scenario.duration_s));
    // Since when the power is off, while it is (a flag and a time, not an optional: GCC 12 at -Os
    // falsely takes the optional's value for uninitialized where it is read after the loop).
    bool power_is_off = false;
    double power_off_at = 0;
    std::optional<double> playing;
    for (const auto& e : scenario.timeline) {
        const sim::Overloaded handlers{
            [&](const sim::PowerChange& p) {
                if (!p.present && !power_is_off) {
                    power_is_off = true;
                    power_off_at = e.t_s;
                }
                if (p.present && power_is_off) {
                    excused.push_back({power_off_at, e.t_s + kRestart});
                    power_is_off = false;
                }
            },
            [&](const sim::KeyPress& k) {
                // The play key starts playback and ends it; until then tilts and keys move in it.
                if (k.key == "play") {
                    if (playing) excused.push_back({*playing, e.t_s + kRestart});
                    playing = playing ? std::nullopt : std::optional<double>(e.t_s);
                }
            },
            // A removal and the writes the card failed are taken from the event log (above); a
            // kill or a power cut ends the run.
            [](const sim::CardWriteFault&) {},
            [](const sim::CardRemoval&) {},
            [](const sim::Kill&) {},
            [](const sim::PowerCut&) {},
            // Shocks, tilts and the GPS fix excuse no gap in the pictures.
            [](const sim::Shock&) {},
            [](const sim::Tilt&) {},
            [](const sim::GpsFix&) {},
        };
        std::visit(handlers, e.action);
    }
    if (power_is_off) excused.push_back({power_off_at, end});
    if (playing) excused.push_back({*playing, end});

    // Files created and deleted: the quotas at each split, and the spans of deleted files.
    const auto [event_quota, normal_quota] = quotas(scenario);
    // A file's final size: what the card holds at the end, or what it held when deleted.
    std::map<std::string, uint64_t> final_kb;
    for (const auto& e : events)
        if (e.at("kind") == "card" && e.count("file") && e.at("state") == "deleted")
            final_kb[e.at("file")] = std::stoull(e.at("bytes")) / 1000;
    std::map<std::string, uint64_t> present;  // file -> bytes/1000 (as the quota counts)
    std::map<std::string, double> created_at;
    std::vector<std::pair<std::string, double>> deleted;
    for (const auto& e : events) {
        if (e.at("kind") != "card" || !e.count("file")) continue;
        const std::string& file = e.at("file");
        if (e.at("state") == "created") {
            created_at[file] = t_of(e);
            if (file.starts_with("data/normal/") && file.ends_with(".qr")) {
                uint64_t sums[2] = {0, 0};
                for (const auto& [f, kb] : present) sums[f.starts_with("data/event/") ? 0 : 1] += kb;
                if (sums[0] >= event_quota || sums[1] >= normal_quota)
                    faults.push_back("at t=" + e.at("t") + " " + file + " opened with " + std::to_string(sums[0]) +
                                     " KB of events (quota " + std::to_string(event_quota) + ") and " +
                                     std::to_string(sums[1]) + " KB of ordinary recordings (quota " +
                                     std::to_string(normal_quota) + ")");
            }
            std::error_code ec;
            const auto size = fs::file_size(card / file, ec);
            present[file] = final_kb.count(file) ? final_kb[file] : ec ? 0 : size / 1000;
        } else if (e.at("state") == "deleted") {
            deleted.emplace_back(file, t_of(e));
            present.erase(file);
        }
    }
    for (const auto& [file, when] : deleted) {
        // A deleted file held the pictures from its opening to the next file's.
        const double from = created_at.count(file) ? created_at[file] - 25 : 0;
        double to = when;
        for (const auto& [other, t] : created_at)
            if (t > from + 25 && other != file && other.substr(0, 10) == file.substr(0, 10)) to = std::min(to, t + 1);
        excused.push_back({from, to});
    }

    // Every recording: verified, closed, every picture decoded, within its length. A card that
    // refuses writes may refuse the file information too, and the repair after the write error
    // with it: such a file must end with its last whole record, for the next boot to complete.
    // That may be no record at all, when the card refused every write to the file.
    std::vector<double> all;
    for (const auto& name : recordings_on(card)) {
        const Extent x = extent_of(card / name);
        const bool left_to_repair = !faulted.empty() && x.complete_end == x.length;
        const bool left_open = !x.closed && (removed || left_to_repair);
        if (!left_open) {
            const auto f = verify_faults(card / name, name.string());
            faults.insert(faults.end(), f.begin(), f.end());
        }
        const std::string key = name.string();
        const bool start_broken = created_at.count(key) && std::any_of(faulted.begin(), faulted.end(), [&](double t) {
                                      return t > created_at[key] - 60 && t < created_at[key] + 5;
                                  });
        const auto pictures = decode_pictures(
            card / name, left_open ? x.complete_end : x.length - (x.closed ? qrf::kFileInfoSize : 0), key, start_broken);
        faults.insert(faults.end(), pictures.faults.begin(), pictures.faults.end());
        const auto lengths = length_faults(name.string(), pictures.captured, pictures.keys);
        faults.insert(faults.end(), lengths.begin(), lengths.end());
        all.insert(all.end(), pictures.captured.begin(), pictures.captured.end());
    }

    // Gaps between recorded pictures while the unit recorded.
    std::sort(all.begin(), all.end());
    for (size_t i = 1; i < all.size(); ++i) {
        const double a = all[i - 1];
        const double b = all[i];
        if (b - a <= kMaxGap || a >= end) continue;
        const bool excuse = std::any_of(excused.begin(), excused.end(), [&](const Span& s) { return s.from < b && s.to > a; });
        if (!excuse)
            faults.push_back("no picture recorded from t=" + std::to_string(a) + " to t=" + std::to_string(b));
    }
    if (all.empty() && end > 30) faults.push_back("no picture recorded at all");
    return faults;
}

}  // namespace harness
