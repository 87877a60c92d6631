// Whole drives on the virtual unit that strain the card: quotas over two hours, write errors
// in a row, a full card, a write-protected card, and the repair tool on what a cut left.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "card_fixture.h"
#include "drive_support.h"
#include "qrformat/file_builder.h"
#include "qrformat/file_info.h"
#include "recording_fixtures.h"
#include "sim_fixture.h"

namespace {

namespace fs = std::filesystem;

int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::vector<simtest::Event> shell_runs(const std::vector<simtest::Event>& events, const std::string& line)
{
    std::vector<simtest::Event> out;
    for (const auto& e : simtest::events_of(events, "shell"))
        if (e.at("line") == line) out.push_back(e);
    return out;
}

std::vector<simtest::Event> prompts(const std::vector<simtest::Event>& events, const std::string& file)
{
    std::vector<simtest::Event> out;
    for (const auto& e : simtest::events_of(events, "prompt"))
        if (e.at("file") == file) out.push_back(e);
    return out;
}

std::string verify_card(const fs::path& root)
{
    const auto r = drive::run(std::string(QRTOOL_PATH) + " verify " + (root / "card/data").string() + " 2>&1");
    return r.status == 0 ? "" : r.out;
}

// Index of a recording name ("00000012-...").
int index_of(const std::string& path) { return std::stoi(fs::path(path).filename().string().substr(0, 8)); }

TEST(CardDrive, TwoHoursOnA1GBCardKeepBothFoldersWithinTheirQuotas)
{
    // Pictures of 640 x 480 at the lowest rate (videoRes 4) keep the drive's CPU time down; the
    // card fills the same way, the test pattern compresses alike at every rate.
    std::string scenario = R"(
duration = 7200
[card]
size_mb = 1024
[config]
videoRes = 4
sndFlag = 1
PostEventTime = 0
)";
    for (int t = 300; t < 7200; t += 600) scenario += "[[at]]\nt = " + std::to_string(t) + "\nkey = \"event\"\n";
    const auto run = simtest::run_sim(scenario);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("(powered down)"), std::string::npos) << run.err;

    // Each check prints the event folder's line, then the ordinary folder's; the removals of a
    // folder follow its line.
    static const std::regex line(R"((Disk Space: Occupy= *(\d+)\t\tLimit= *(\d+))|(Remove file (\S+) \(size=(\d+)\)))");
    struct Check {
        std::string folder;
        uint64_t occupy;
        uint64_t limit;
    };
    std::vector<Check> checks;
    std::map<std::string, std::vector<int>> removed;
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), line); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        if (m[1].matched) {
            checks.push_back({checks.size() % 2 == 0 ? "event" : "normal", std::stoull(m[2]), std::stoull(m[3])});
        } else {
            ASSERT_FALSE(checks.empty());
            const std::string path = m[5];
            EXPECT_NE(path.find("/data/" + checks.back().folder + "/"), std::string::npos) << path;
            checks.back().occupy -= std::stoull(m[6]);
            removed[checks.back().folder].push_back(index_of(path));
        }
    }
    for (size_t i = 0; i < checks.size(); ++i)
        EXPECT_LT(checks[i].occupy, checks[i].limit) << checks[i].folder << " check " << i / 2;
    ASSERT_FALSE(removed["normal"].empty()) << "the drive never filled the ordinary quota";
    EXPECT_TRUE(std::is_sorted(removed["normal"].begin(), removed["normal"].end()));
    const auto normal = drive::load_dir(run.root / "card/data/normal");
    ASSERT_FALSE(normal.empty());
    // One check before every ordinary file: those removed and those left.
    EXPECT_EQ(checks.size(), 2 * (removed["normal"].size() + normal.size()));
    // The oldest went first: every recording left is younger than every one removed.
    EXPECT_GT(index_of(normal.front().path.string()), removed["normal"].back());
    EXPECT_EQ(drive::load_dir(run.root / "card/data/event").size(), 12u);
    EXPECT_EQ(verify_card(run.root), "");
}

TEST(CardDrive, SixWriteErrorsInARowRepairTheCardAndRecordingResumes)
{
    const auto run = simtest::run_sim(R"(
duration = 90
[config]
videoRes = 4
sndFlag = 1
[[at]]
t = 40
fail = { errno = "EIO", writes = 6 }
)");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(count_of(run.out, "!!!!  write file error [5] !!!!\n"), 6);
    simtest::expect_lines_in_order(run.out, {"!!!!  write file error [5] !!!!", "Main task END", "All threads are ended.",
                                             "Start App[0]"});
    const auto events = run.events();
    const auto checks = shell_runs(events, "/usr/dosfsck -a -w /dev/mmcblk0p1");
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_GT(simtest::number(checks[1], "t"), 40.0);
    const auto opening = prompts(events, "open.raw");
    ASSERT_EQ(opening.size(), 2u);
    EXPECT_GT(simtest::number(opening[1], "t"), simtest::number(checks[1], "t"));

    const auto files = drive::load_dir(run.root / "card/data/normal");
    ASSERT_EQ(files.size(), 2u);
    // The interrupted file was closed with its file information after the records that
    // reached the card; the next one records after the repair.
    EXPECT_TRUE(files[0].closed);
    EXPECT_TRUE(files[1].closed);
    EXPECT_GT(files[1].pictures(), 30u * 20);
    EXPECT_EQ(verify_card(run.root), "");
}

// A recording of `mib` MiB of pictures, written sparse: headers and file information only.
void write_sparse_recording(const fs::path& file, uint32_t index, int mib)
{
    qrf::FileBuilder b(qrf::opened_fileinfo(4, 0, 0));
    constexpr uint32_t kPayload = 655328;
    for (uint32_t n = 0; (n + 1) * (kPayload + qrf::kFrameInfoSize) <= static_cast<uint32_t>(mib) << 20; ++n)
        b.add(fixtures::header(qrf::kTypePFrame, kPayload, index * 1000 + n, 0, n + 1), {});
    const auto bytes = b.close();
    std::ofstream out(file, std::ios::binary);
    constexpr size_t kChunk = 4096;
    for (size_t at = 0; at < bytes.size(); at += kChunk) {
        const size_t n = std::min(kChunk, bytes.size() - at);
        const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(at);
        if (std::all_of(first, first + static_cast<std::ptrdiff_t>(n), [](uint8_t v) { return v == 0; })) continue;
        out.seekp(static_cast<std::streamoff>(at));
        out.write(reinterpret_cast<const char*>(&*first), static_cast<std::streamsize>(n));
    }
    out.close();
    fs::resize_file(file, bytes.size());
}

TEST(CardDrive, AFullCardLosesItsOldestRecordingsAndTheRecordIsWrittenOnce)
{
    const simtest::TempDir dir(simtest::make_temp_dir("qrcard-full"));
    const fs::path root = dir.path() / "unit";
    const fs::path normal = root / "card/data/normal";
    fs::create_directories(normal);
    fs::create_directories(root / "card/data/event");
    uint64_t used = 0;
    for (uint32_t n = 1; n <= 34; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "%08u-NOGPS%08u-1.qr", n, n);
        write_sparse_recording(normal / name, n, 10);
        used += fs::file_size(normal / name);
    }
    // Something that is no recording fills the card up to 4 MiB.
    constexpr uint64_t kCard = 1024ULL << 20;
    std::ofstream(root / "card/filler.bin").close();
    fs::resize_file(root / "card/filler.bin", kCard - used - (4ULL << 20));

    const auto run = simtest::run_sim_on(root, R"(
duration = 90
[card]
size_mb = 1024
[config]
videoRes = 4
sndFlag = 1
)");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_GE(count_of(run.out, "!!!!  write file error [28] !!!!\n"), 1);
    EXPECT_NE(run.out.find("Remove normal files not to exceed "), std::string::npos);
    const auto removed = cardtest::removed_files(run.out);
    ASSERT_EQ(removed.size(), 30u);
    for (size_t i = 0; i < removed.size(); ++i) EXPECT_EQ(index_of(removed[i]), static_cast<int>(i) + 1);
    // No write error: the card was not checked again and recording went on in the same file.
    EXPECT_EQ(shell_runs(run.events(), "/usr/dosfsck -a -w /dev/mmcblk0p1").size(), 1u);
    EXPECT_EQ(run.out.find("Main task END"), run.out.find("Power DOWN!") + std::string("Power DOWN!\n").size());
    const auto files = drive::load_dir(normal);
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(index_of(files.front().path.string()), 31);
    // The record retried after the relief is in the file once: sequences rise throughout.
    const auto& current = files.back();
    for (size_t i = 1; i < current.records.size(); ++i)
        ASSERT_GT(current.records[i].info.sequence, current.records[i - 1].info.sequence) << "record " << i;
    EXPECT_GT(current.records.size(), 0u);
    EXPECT_EQ(verify_card(root), "");
}

TEST(CardDrive, AWriteProtectedCardIsAnnouncedAndStartUpGoesOn)
{
    const auto run = simtest::run_sim(R"(
duration = 60
[card]
write_protected = true
[config]
videoRes = 5
)");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Each record application ends at once after the failed open, its tasks not waited for, so
    // the power loss at the end of the drive finds one running and the unit powers down.
    EXPECT_NE(run.err.find("(powered down)"), std::string::npos) << run.err;
    simtest::expect_lines_in_order(run.out, {"!!!! SD card is write protected.  !!!!", "++++ FileIndex = [1] ++++",
                                             "Start App[0]", "!!!!  Record task openFile error.  !!!!"});
    const auto events = run.events();
    const auto lock = prompts(events, "sdlock.raw");
    ASSERT_EQ(lock.size(), 1u);
    // The 20 s pause after the prompt is the longest time without a kick.
    double longest = 0;
    for (const auto& e : simtest::events_of(events, "watchdog")) longest = std::max(longest, simtest::number(e, "gap"));
    EXPECT_GE(longest, 20.0);
    EXPECT_LT(longest, 23.0);
    EXPECT_TRUE(simtest::events_of(events, "restart").empty());
    // The settings were still read from the protected card: 1280 x 960 capture (command 23).
    const auto commands = simtest::events_of(events, "command");
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [](const auto& e) { return e.at("code") == "23"; }));
}

TEST(QrtoolRepair, CompletesACutRecordingWithTheCardsSettings)
{
    const auto run = simtest::run_sim(R"(
duration = 20
[config]
videoRes = 4
sndFlag = 1
carType = 2
)");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto files = drive::load_dir(run.root / "card/data/normal");
    ASSERT_EQ(files.size(), 1u);
    const fs::path file = files[0].path;
    // Cut as a power loss would: no file information, half a record at the end.
    const auto length = fs::file_size(file);
    const auto last = files[0].records.back();
    fs::resize_file(file, last.offset + 100);
    const std::string qrtool = QRTOOL_PATH;

    auto dry = drive::run(qrtool + " repair --dry-run " + file.string());
    EXPECT_EQ(dry.status, 0);
    EXPECT_NE(dry.out.find("would be repaired: " + std::to_string(files[0].records.size() - 1) + " records kept, 100 bytes cut"),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(fs::file_size(file), last.offset + 100);

    // A configuration that asks for 1280 x 960: the pictures' own size wins.
    const fs::path cfg = run.root / "other.cfg";
    ASSERT_EQ(drive::run(qrtool + " cfg new " + cfg.string()).status, 0);
    ASSERT_EQ(drive::run(qrtool + " cfg set " + cfg.string() + " videoRes=1 carType=5").status, 0);
    const auto repaired = drive::run(qrtool + " repair --config " + cfg.string() + " " + (run.root / "card/data").string());
    EXPECT_EQ(repaired.status, 0) << repaired.out;
    EXPECT_EQ(fs::file_size(file), last.offset + qrf::kFileInfoSize);
    EXPECT_LT(fs::file_size(file), length);
    EXPECT_EQ(verify_card(run.root), "");
    const auto after = drive::load(file);
    ASSERT_TRUE(after.closed);
    EXPECT_EQ(after.info.video_res, 0);
    EXPECT_EQ(after.info.sys_carType, 5);

    // Without --config the card's own configuration file (two folders up) is used.
    fs::resize_file(file, last.offset);
    EXPECT_EQ(drive::run(qrtool + " repair " + file.string()).status, 0);
    EXPECT_EQ(drive::load(file).info.sys_carType, 2);
    EXPECT_EQ(drive::load(file).info.video_res, 4);

    const auto again = drive::run(qrtool + " repair " + file.string());
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("closed, nothing to repair"), std::string::npos) << again.out;
    EXPECT_EQ(drive::run(qrtool + " repair " + (run.root / "no-such.qr").string() + " >/dev/null").status, 1);
    EXPECT_EQ(drive::run(qrtool + " repair 2>/dev/null").status, 2);
}

}  // namespace
