// The built qrtool on fixture recordings: exit status and output lines of info and verify.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "recording_fixtures.h"

namespace {

namespace fs = std::filesystem;

// Runs the built qrtool through a shell on recordings made by the fixtures and compares exit
// status, standard output and error output. A test builds a recording in memory, may overwrite
// bytes at known offsets, writes it to a directory of its own and passes the path to run(). The
// expected offsets and sizes follow from the layout of kLetters, so a change to the fixture's
// record sizes moves them all. Faults found by verify are expected on standard output, while its
// summary and the messages of info and repair go to error output.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class Qrtool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep tests that run at the same time in separate
        // directories.
        dir_ = fs::temp_directory_path() /
               ("qrtool-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process that ended early may have left a directory under the same id; its files would
        // be counted when verify walks the folder.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Standard output comes through the pipe and error output through a file, so the tool cannot
    // block on a second pipe that nobody reads. A status of -1 means that the shell did not start
    // or did not exit normally, and it matches no expected status.
    Outcome run(const std::string& args) const
    {
        const fs::path err_file = dir_ / "stderr.txt";
        const std::string cmd = std::string(QRTOOL_PATH) + " " + args + " 2>" + err_file.string();
        FILE* p = ::popen(cmd.c_str(), "r");
        Outcome r{-1, {}, {}};
        if (p == nullptr) return r;
        std::array<char, 4096> buf{};
        std::size_t n = 0;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
        // Called after the pipe is read to its end; it waits for the process, so the error file is
        // complete when it is opened below.
        const int st = ::pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        std::ifstream e(err_file);
        std::stringstream ss;
        ss << e.rdbuf();
        r.err = ss.str();
        return r;
    }

    fs::path write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const fs::path p = dir_ / name;
        // Names may contain a folder, such as normal/ or event/, which has to exist before the
        // file is written.
        fs::create_directories(p.parent_path());
        fixtures::write_file(p, bytes);
        return p;
    }

    fs::path dir_;
};

// I P P G A I P P G, closed: the file information begins at 15500.
const char* const kLetters = "IPPGAIPPG";

TEST_F(Qrtool, VerifyGoodRecordingIsSilentAndSucceeds)
{
    const auto file = write("good.qr", fixtures::recording({kLetters}));
    const Outcome r = run("verify " + file.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(Qrtool, VerifyFolderReportsEveryFaultOfEveryRecordingBelowIt)
{
    write("normal/00000001-NOGPS00000001-1.qr", fixtures::recording({kLetters}));
    auto damaged = fixtures::recording({kLetters});
    // The size field lies 36 bytes into the file information, at 15500 + 36 = 15536. The true size
    // is 15500 + 112 = 15612.
    qrf::put_u32(damaged.data() + 15500 + 36, 1);  // size in the file information
    // The marker is at 1028 + 24 = 1052. Read as a little-endian number, the bytes X, S, K, 1 give
    // the 0x014B5358 of the message. The fault at 15536 is still expected, so a bad marker must
    // not end the check.
    damaged[1028 + 24] = 'X';                       // marker of the second record
    write("event/00000002-NOGPS00000002-2.qr", damaged);
    // Without file information the file is 15500 bytes long, so its last 112 bytes begin at 15388.
    write("normal/00000003-NOGPS00000003-1.qr", fixtures::unclosed_recording({kLetters}));
    write("normal/notes.txt", {1, 2, 3});
    const Outcome r = run("verify " + dir_.string());
    EXPECT_EQ(r.status, 1);
    const std::string ev = (dir_ / "event/00000002-NOGPS00000002-2.qr").string();
    const std::string un = (dir_ / "normal/00000003-NOGPS00000003-1.qr").string();
    // The event file comes first although a normal one was written before it. The summary counts
    // three recordings: notes.txt is left out and the good one is counted without a line of its
    // own.
    EXPECT_EQ(r.out, ev + ": offset 1052: record marker 0x014B5358 does not carry \"WSK\"\n" + ev +
                         ": offset 15536: file information size is 1, 15612 expected\n" + un +
                         ": offset 15388: no file information: the last 112 bytes do not begin with \"Tramelok\"\n");
    EXPECT_EQ(r.err, "3 recording(s) checked, 2 with faults\n");
}

TEST_F(Qrtool, VerifyMissingPathIsABadInput)
{
    const std::string missing = (dir_ / "missing.qr").string();
    const Outcome r = run("verify " + missing);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, missing + ": No such file or directory\n");
}

TEST_F(Qrtool, VerifyEmptyAndGarbageFiles)
{
    const auto empty = write("empty.qr", {});
    // The first four bytes read as the size 4294967295. The end of the file is checked as well, at
    // 300 - 112 = 188, so this file gives two lines and the empty one a single line.
    const auto garbage = write("garbage.qr", std::vector<uint8_t>(300, 0xFF));
    const Outcome r = run("verify " + empty.string() + " " + garbage.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, empty.string() + ": offset 0: file of 0 bytes is too small for its 112-byte file information\n" +
                         garbage.string() + ": offset 0: invalid frame size 4294967295 (1 to 655360)\n" +
                         garbage.string() +
                         ": offset 188: no file information: the last 112 bytes do not begin with \"Tramelok\"\n");
}

// A damaged time gives one line and exit status 1 at once, whether it is one record or the
// rest of the file.
TEST_F(Qrtool, VerifyReportsATimeThatJumpsOnce)
{
    // Only the second record is moved, so the third returns to the old time. That step back must
    // not add a line.
    auto spike = fixtures::recording({kLetters});
    qrf::put_u32(spike.data() + 1028 + 8, 0x7FFFFFF0);  // the second picture
    auto moved = fixtures::recording({kLetters});
    // The offsets of all records after the first. They move together, so the only jump is the one
    // from the first record to the second.
    for (const uint32_t at : {1028U, 2056U, 3084U, 3640U, 11860U, 12888U, 13916U, 14944U})
        qrf::put_u32(moved.data() + at + 8, 0x7FFFFFF0);
    // The end time in the file information moves with the records, which leaves its distance from
    // the start time 1000 as the second fault of this file.
    qrf::put_u32(moved.data() + 15500 + 32, 0x7FFFFFF0);  // etime
    const auto spike_file = write("spike.qr", spike);
    const auto moved_file = write("moved.qr", moved);
    const Outcome r = run("verify " + spike_file.string() + " " + moved_file.string());
    EXPECT_EQ(r.status, 1);
    // The seconds field is replaced but the 40 ms are kept: 0x7FFFFFF0 is 2147483632, and
    // 2147483632.040 less the first record's 1000.000 is the jump shown.
    const std::string jump = ": offset 1036: time 2147483632.040 s jumps 2147482632.040 s ahead of the record before (10.000 s at most)\n";
    EXPECT_EQ(r.out, spike_file.string() + jump + moved_file.string() + jump + moved_file.string() +
                         ": offset 15532: file information etime 2147483632 is more than 600 s after stime 1000\n");
}

// An unreadable configuration is a bad input, not a usage error.
TEST_F(Qrtool, RepairWithAnUnreadableConfiguration)
{
    const auto file = write("unclosed.qr", fixtures::unclosed_recording({kLetters}));
    const auto cfg = write("short.cfg", {1, 2, 3});
    for (const std::string& config : {cfg.string(), (dir_ / "missing.cfg").string()}) {
        const Outcome r = run("repair --config " + config + " " + file.string());
        EXPECT_EQ(r.status, 1) << config << ": " << r.err;
        // A result of 0 from rfind with start 0 means that the text begins with the prefix. The
        // reason after it is left open, as it differs between a short file and a missing one.
        EXPECT_EQ(r.err.rfind("qrtool repair: " + config + ": ", 0), 0U) << r.err;
    }
}

TEST_F(Qrtool, UsageErrorsAndHelp)
{
    struct Case {
        const char* args;
        int status;
        const char* out_part;
    };
    const Case cases[] = {
        {"", 2, ""},
        {"verify", 2, ""},
        {"info", 2, ""},
        {"frobnicate", 2, ""},
        {"verify --bogus x.qr", 2, ""},
        {"--help", 0, "Usage: qrtool"},
        {"verify --help", 0, "Usage: qrtool verify"},
        {"info --help", 0, "--json"},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.out.find(c.out_part), std::string::npos) << c.args << "\n" << r.out;
        if (c.status == 2) {
            EXPECT_EQ(r.err.rfind("qrtool: ", 0), 0u) << c.args << ": " << r.err;
            // One line break means one line of error text, so a usage error must not print the
            // whole help.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": " << r.err;
        }
    }
}

TEST_F(Qrtool, InfoSummarisesTheRecording)
{
    const auto file = write("a.qr", fixtures::recording({kLetters}));
    const Outcome r = run("info " + file.string());
    EXPECT_EQ(r.status, 0) << r.err;
    // The two offsets are those of the last I-picture and the last GPS record. The nine records
    // are 40 ms apart, so the duration is 8 x 40 = 320 ms.
    for (const char* line : {"  video_res      1 (1280 x 960)\n", "  size           15612\n", "  pPrevVFrame    11860\n",
                             "  pPrevGFrame    14944\n", "  type 0   I-picture          2\n",
                             "  type 1   picture            4\n", "  type 2   GPS                2\n",
                             "  type 4   audio              1\n", "Duration: 0.320 s\n", "Pictures: 6\n",
                             "I-pictures: 2\n", "GPS fixes: 2 (2 valid)\n", "Audio blocks: 1\n",
                             "Video size: 1280 x 960\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << "missing: " << line << "in:\n" << r.out;
}

TEST_F(Qrtool, InfoAsJson)
{
    // The 0 selects the other picture size, which is why 640 x 480 is expected here and 1280 x 960
    // above.
    const auto file = write("a.qr", fixtures::recording({kLetters, 0}));
    const Outcome r = run("info --json " + file.string());
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* part : {"\"pictures\": 6", "\"ipictures\": 2", "\"gps_fixes\": 2", "\"audio_blocks\": 1",
                             "\"duration_ms\": 320", "\"width\": 640", "\"height\": 480", "\"pPrevVFrame\": 11860",
                             "\"records_problem\": null"})
        EXPECT_NE(r.out.find(part), std::string::npos) << "missing: " << part << " in:\n" << r.out;
    EXPECT_EQ(r.out.front(), '{');
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n");
}

TEST_F(Qrtool, InfoOnAnUnclosedRecordingShowsItsRecordsAndFails)
{
    const auto file = write("a.qr", fixtures::unclosed_recording({kLetters}));
    const Outcome r = run("info " + file.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("File information: none, no file information (the file was not closed)\n"), std::string::npos)
        << r.out;
    // The count can only come from the records themselves, since this file has no file information
    // to take it from.
    EXPECT_NE(r.out.find("Pictures: 6\n"), std::string::npos) << r.out;
}

TEST_F(Qrtool, InfoOnAMissingFile)
{
    const std::string missing = (dir_ / "missing.qr").string();
    const Outcome r = run("info " + missing);
    EXPECT_EQ(r.status, 1);
    // Unlike verify, info reports a missing file on error output, with the command's name in
    // front.
    EXPECT_EQ(r.err, "qrtool info: " + missing + ": No such file or directory\n");
}

}  // namespace
