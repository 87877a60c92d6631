// Power cuts: the virtual unit's process is killed (SIGKILL) at 50 instants of a drive, each
// time booted again on the same card, and at the end every recording passes the format's
// checks and every record that was complete on the card at a cut is still there, unchanged.
//
// The cut comes from the scenario's `kill` entry: the sim kills itself when its clock reaches
// that instant, so a cut lands at the same point of the drive on every run whatever the
// computer's load. In lockstep the clock moves only while every firmware thread waits, so the
// card holds what the firmware's last completed calls left; writes torn in the middle are the
// `powercut` entry's, swept write by write by scripts/powercut-sweep.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <variant>

#include "drive_support.h"
#include "qrformat/file_info.h"
#include "qrformat/record_reader.h"
#include "sim_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr double kDrive = 60;
constexpr double kEvents[] = {10, 32};  // each lasts 15 s after its key (PostEventTime 0)

std::string scenario(std::optional<double> kill_at)
{
    struct Entry {
        double t;
        std::string action;
    };
    std::vector<Entry> timeline;
    for (const double t : kEvents) timeline.push_back({t, "key = \"event\""});
    if (kill_at) timeline.push_back({*kill_at, "kill = true"});
    std::stable_sort(timeline.begin(), timeline.end(), [](const Entry& a, const Entry& b) { return a.t < b.t; });
    std::ostringstream s;
    s << "duration = " << kDrive << "\n[config]\nvideoRes = 4\nsndFlag = 1\nPostEventTime = 0\n";
    for (const auto& e : timeline) s << "[[at]]\nt = " << e.t << "\n" << e.action << "\n";
    return s.str();
}

// The cut instants: around every file switch of the drive (event starts, and the ordinary
// file that follows each event 15 s later at its next key picture), and spread over the
// drive by a fixed generator.
std::vector<double> cut_instants()
{
    std::vector<double> at;
    for (const double key : kEvents)
        for (const double sw : {key, key + 15.0})
            for (const double d : {-0.2, -0.05, 0.0, 0.03, 0.1, 0.35, 1.0}) at.push_back(sw + d);
    uint32_t x = 5150;
    while (at.size() < 50) {
        x = x * 1664525u + 1013904223u;
        at.push_back(1.5 + (x >> 8) % 53000 / 1000.0);
    }
    return at;
}

// What a recording holds: each complete record's offset and a digest of its bytes.
struct Snapshot {
    uint64_t length = 0;
    bool closed = false;
    std::map<uint64_t, size_t> records;
};

Snapshot snapshot(const fs::path& file)
{
    Snapshot s;
    s.length = fs::file_size(file);
    std::ifstream in(file, std::ios::binary);
    const auto tail = qrf::read_fileinfo(in, s.length);
    const auto* fi = std::get_if<FILEINFO>(&tail);
    s.closed = fi != nullptr && fi->size == s.length;
    qrf::RecordReader reader(in, s.closed ? s.length - qrf::kFileInfoSize : s.length);
    while (auto r = reader.next()) {
        std::string bytes(qrf::kFrameInfoSize, '\0');
        qrf::encode(r->info, std::span<uint8_t, qrf::kFrameInfoSize>(reinterpret_cast<uint8_t*>(bytes.data()),
                                                                       qrf::kFrameInfoSize));
        bytes.append(reinterpret_cast<const char*>(r->payload.data()), r->payload.size());
        s.records[r->offset] = std::hash<std::string>{}(bytes);
    }
    return s;
}

std::vector<fs::path> recordings(const fs::path& root)
{
    std::vector<fs::path> out;
    for (const char* dir : {"card/data/normal", "card/data/event"}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root / dir, ec))
            if (e.path().extension() == ".qr") out.push_back(e.path());
    }
    return out;
}

// Every record of `before` is in `now` at its offset with the same bytes.
void expect_kept(const fs::path& file, const Snapshot& before, const Snapshot& now)
{
    for (const auto& [offset, digest] : before.records) {
        const auto it = now.records.find(offset);
        if (it == now.records.end() || it->second != digest) {
            ADD_FAILURE() << file.filename() << ": record at " << offset << " complete at a cut is "
                          << (it == now.records.end() ? "gone" : "changed");
            return;
        }
    }
}

TEST(PowerCut, FiftyCutsLoseNoRecordThatReachedTheCard)
{
    const simtest::TempDir dir(simtest::make_temp_dir("qrcard-cut"));
    const fs::path root = dir.path() / "unit";
    std::map<fs::path, Snapshot> seen;
    int unclosed_at_cuts = 0;

    for (const double at : cut_instants()) {
        SCOPED_TRACE(testing::Message() << "cut at " << at << " s");
        const auto run = simtest::run_sim_on(root, scenario(at));
        ASSERT_EQ(run.exit_code, 128 + SIGKILL) << run.err;
        for (const auto& file : recordings(root)) {
            const auto size = fs::file_size(file);
            auto it = seen.find(file);
            if (it != seen.end() && it->second.length == size) continue;
            Snapshot now = snapshot(file);
            if (it != seen.end()) expect_kept(file, it->second, now);
            if (!now.closed) ++unclosed_at_cuts;
            seen[file] = std::move(now);
        }
    }
    // The cuts must have caught recordings open: otherwise nothing was shown.
    EXPECT_GE(unclosed_at_cuts, 40);

    const auto last = simtest::run_sim_on(root, scenario(std::nullopt));
    ASSERT_EQ(last.exit_code, 0) << last.err;
    EXPECT_NE(last.out.find("Repaired "), std::string::npos);
    for (const auto& [file, before] : seen) {
        ASSERT_TRUE(fs::exists(file)) << file;
        const Snapshot now = snapshot(file);
        EXPECT_TRUE(now.closed) << file.filename();
        expect_kept(file, before, now);
    }
    const auto verify = drive::run(std::string(QRTOOL_PATH) + " verify " + (root / "card/data").string() + " 2>&1");
    EXPECT_EQ(verify.status, 0) << verify.out;
}

}  // namespace
