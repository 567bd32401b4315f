// SPDX-License-Identifier: GPL-3.0-or-later
// How nembra-ca analyse ends: its exit codes, what Ctrl+C (SIGINT), SIGTERM, SIGHUP and a
// closed output pipe leave behind, and finished results that cannot be put in place, which
// are kept.

#include "CliTestSupport.h"
#include "SyntheticDrop.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

using namespace clitest;
namespace synth = nembra::synth;

namespace {

using namespace std::chrono_literals;

constexpr int kLongFrames = 300;

// Drawn once: a picture of a drop and a 300-frame video of it (960 x 540), in a folder that
// goes when the test program ends.
struct Inputs {
    std::unique_ptr<ScratchFolder> folder;
    std::string picture;
    std::string video;
    std::string roi;
};

const Inputs& inputs()
{
    static const Inputs made = [] {
        Inputs in;
        in.folder = std::make_unique<ScratchFolder>("nembra-exit-inputs");
        synth::RenderStyle style;
        style.width = 960;
        style.height = 540;
        style.tiltDegrees = -0.5; // levelled by the slow runs' rotation of 0.5
        synth::SessileDrop drop;
        drop.contactAngleDeg = 70.0;
        drop.baseWidthPx = 220.0;
        synth::SessileTruth truth;
        const cv::Mat grey = synth::renderSessile(drop, style, &truth);
        in.picture = (in.folder->path() / "drop.png").string();
        cv::imwrite(in.picture, grey);
        in.video = (in.folder->path() / "long.avi").string();
        cv::Mat colour;
        cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
        cv::VideoWriter writer(in.video, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0,
                               colour.size(), true);
        for (int i = 0; i < kLongFrames; ++i)
            writer.write(colour);
        in.roi = synth::roiArgument(truth.roi);
        return in;
    }();
    return made;
}

// The arguments of a run over the long video that takes its time: one job, and a rotation,
// so that every whole frame goes through the preparation.
std::vector<std::string> slowRun(std::vector<std::string> more)
{
    std::vector<std::string> args{"analyse", inputs().video, "--roi", inputs().roi, "--rotation", "0.5", "--jobs", "1"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// How long a whole slowRun with these arguments takes from start to exit on this machine as
// it is now: the quicker of two runs, the first of which may still be reading from disk.
std::chrono::steady_clock::duration wholeRunTime(const std::vector<std::string>& more)
{
    auto quickest = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 2; ++i) {
        TempFolder temp;
        const auto started = std::chrono::steady_clock::now();
        const CliRun run = runCli(slowRun(more), temp.path());
        quickest = std::min(quickest, std::chrono::steady_clock::now() - started);
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }
    return quickest;
}

// The temporary file an output is written to, once it exists.
std::optional<fs::path> temporaryOutput(const fs::path& folder, const std::string& name)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("." + name + "."))
            return entry.path();
    return std::nullopt;
}

fs::path waitForTemporaryOutput(const fs::path& folder, const std::string& name)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const auto path = temporaryOutput(folder, name))
            return *path;
        std::this_thread::sleep_for(2ms);
    }
    ADD_FAILURE() << "no temporary file for " << name << " appeared";
    return {};
}

std::string interruptedLine(int frame, int rows, const std::string& output)
{
    return "nembra-ca: interrupted at frame " + std::to_string(frame) + " of " + inputs().video + "; the "
           + std::to_string(rows) + (rows == 1 ? " row" : " rows") + " finished are in " + output;
}

struct ExitCase {
    const char* name;
    std::vector<std::string> args; // "{drop}" stands for the picture
    int exitCode;
    std::string says; // the start of standard error's last line; empty: nothing on it
    std::function<void(const fs::path& folder)> prepare = {};
    bool outputToFullDevice = false;
};

// Test names show the case's name rather than its bytes.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitCodeTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodeTest, EndsWithItsCodeAndSaysWhy)
{
    const ExitCase& c = GetParam();
    TempFolder temp;
    if (c.prepare)
        c.prepare(temp.path());
    std::vector<std::string> args = c.args;
    for (auto& arg : args)
        if (arg == "{drop}")
            arg = inputs().picture;
    CliProcessOptions options;
    if (c.outputToFullDevice)
        options.outputTo = "/dev/full";
    CliProcess run(args, temp.path(), options);
    const auto exitCode = run.wait(60s);
    ASSERT_TRUE(exitCode) << "still running after 60 s";
    EXPECT_EQ(*exitCode, c.exitCode) << run.err();
    const auto errors = lines(run.err());
    if (c.says.empty()) {
        EXPECT_EQ(run.err(), "");
    } else {
        ASSERT_FALSE(errors.empty());
        EXPECT_TRUE(errors.back().starts_with(c.says)) << run.err();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ExitCodeTest,
    ::testing::Values(
        ExitCase{"EveryInputRead", {"analyse", "{drop}", "--format", "jsonl"}, 0, ""},
        ExitCase{"AnInputUnreadable", {"analyse", "{drop}", "missing.png"}, 1, "nembra-ca: missing.png: no such file"},
        ExitCase{"UsageError", {"analyse", "{drop}", "--jobs", "none"}, 2, "(see nembra-ca analyse --help)"},
        ExitCase{"OutputMayNotBeReplaced",
                 {"analyse", "{drop}", "--output", "out.csv"},
                 2,
                 "nembra-ca: out.csv: file exists",
                 [](const fs::path& folder) { writeFile(folder / "out.csv", "keep me"); }},
        ExitCase{"OutputFolderMissing", {"analyse", "{drop}", "--output", "no-such-folder/out.csv"}, 3,
                 "nembra-ca: no-such-folder/out.csv: cannot create a file in no-such-folder"},
        ExitCase{"StandardOutputFull", {"analyse", "{drop}"}, 3, "nembra-ca: writing to standard output failed",
                 {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliVersion, PrintsTheProjectVersion)
{
    TempFolder temp;
    const CliRun run = runCli({"--version"}, temp.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "nembra-ca " NEMBRA_VERSION "\n");
    EXPECT_EQ(run.err, "");
}

// Ctrl+C after the first line of a run that writes JSON lines to a pipe: the lines already
// written are whole frames in order, the frames decoded by then are finished, nothing after
// them is started, and standard error names the frame reached. Several jobs, so that the
// stop meets decoding and measuring threads at work (this test also runs under
// ThreadSanitizer).
TEST(CliInterrupt, SigintWithSeveralJobsWritesTheFramesDoneAndExits130)
{
    TempFolder temp;
    CliProcessOptions options;
    options.pipeOutput = true;
    CliProcess run(slowRun({"--format", "jsonl", "--jobs", "2"}), temp.path(), options);
    const auto first = run.readLine();
    ASSERT_TRUE(first) << run.err();
    run.signal(SIGINT);
    const auto rest = lines(run.readRest());
    const auto exitCode = run.wait(60s);
    ASSERT_TRUE(exitCode) << "still running 60 s after SIGINT";
    EXPECT_EQ(*exitCode, 130) << run.err();

    std::vector<std::string> objects{*first};
    objects.insert(objects.end(), rest.begin(), rest.end());
    ASSERT_LT(objects.size(), static_cast<std::size_t>(kLongFrames)) << "the run was not stopped";
    for (std::size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(jsonNumber(objects[i], "framenum"), static_cast<double>(i));
        EXPECT_FALSE(jsonValue(objects[i], "error")) << objects[i];
    }
    const int rows = static_cast<int>(objects.size());
    EXPECT_EQ(run.err(), interruptedLine(rows - 1, rows, "standard output") + "\n");
}

// SIGTERM, or SIGHUP (the terminal closed), during a run that writes a CSV file: the file
// is put in place and is a complete table of the frames finished, frame after frame from
// the first.
class CliStopSignal : public ::testing::TestWithParam<int> {};

TEST_P(CliStopSignal, LeavesACompleteCsvOfTheFramesDone)
{
    TempFolder temp;
    // Signalled a third of the way through (whole runs of the same arguments timed first),
    // so that some frames are finished and many are still ahead however fast the machine
    // is: the table is only written at the end, so the run shows no progress to wait for.
    const auto whole = wholeRunTime({"--output", "out.csv"});
    const auto started = std::chrono::steady_clock::now();
    CliProcess run(slowRun({"--output", "out.csv"}), temp.path());
    waitForTemporaryOutput(temp.path(), "out.csv");
    std::this_thread::sleep_until(started + whole / 3);
    run.signal(GetParam());
    const auto exitCode = run.wait(60s);
    ASSERT_TRUE(exitCode) << "still running 60 s after the signal";
    EXPECT_EQ(*exitCode, 130) << run.err();

    const auto rows = parseCsv(readFile(temp.path() / "out.csv"));
    ASSERT_GE(rows.size(), 1u);
    EXPECT_EQ(rows[0].front(), "Frame Number");
    const int done = static_cast<int>(rows.size()) - 1;
    ASSERT_LT(done, kLongFrames) << "the run was not stopped";
    for (int i = 1; i <= done; ++i) {
        ASSERT_EQ(rows[i].size(), rows[0].size());
        EXPECT_EQ(std::stoi(rows[i][0]), i - 1);
        EXPECT_EQ(rows[i].back(), ""); // measured, no error
    }
    if (done > 0)
        EXPECT_EQ(run.err(), interruptedLine(done - 1, done, "out.csv") + "\n");
    else
        EXPECT_EQ(run.err(), "nembra-ca: interrupted before the first frame was measured; the 0 rows finished are "
                             "in out.csv\n");
    EXPECT_FALSE(temporaryOutput(temp.path(), "out.csv")) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(Signals, CliStopSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "Sigterm" : "Sighup"); });

// Standard output is a pipe whose reader goes away after the first line (as tee does on
// Ctrl+C, taking with it what the pipe still held): the run stops, and every finished row,
// those already written to the pipe included, is kept in a file in the current folder that
// standard error names.
TEST(CliInterrupt, ClosedOutputPipeKeepsEveryFinishedRowInANamedFile)
{
    TempFolder temp;
    CliProcessOptions options;
    options.pipeOutput = true;
    CliProcess run(slowRun({"--format", "jsonl"}), temp.path(), options);
    ASSERT_TRUE(run.readLine()) << run.err();
    run.closeOutput();
    const auto exitCode = run.wait(60s);
    ASSERT_TRUE(exitCode) << "still running 60 s after its output closed";
    EXPECT_EQ(*exitCode, 3) << run.err();

    const fs::path kept = temp.path() / "nembra-ca-kept.jsonl";
    ASSERT_TRUE(fs::exists(kept)) << run.err();
    const auto objects = lines(readFile(kept));
    ASSERT_GE(objects.size(), 1u);
    ASSERT_LT(objects.size(), static_cast<std::size_t>(kLongFrames)) << "the run was not stopped";
    for (std::size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(jsonNumber(objects[i], "framenum"), static_cast<double>(i));
    const int rows = static_cast<int>(objects.size());
    EXPECT_EQ(run.err(), "nembra-ca: standard output was closed; stopped at frame " + std::to_string(rows - 1) + " of "
                             + inputs().video + "; the " + std::to_string(rows) + (rows == 1 ? " row" : " rows")
                             + " finished are kept in ./nembra-ca-kept.jsonl\n");
}

// Something appears where the output goes while the run works: the finished results are not
// put in its place, nor deleted, but kept under their temporary name, which standard error
// gives. Another program's file is refused without --force (2); a folder cannot be replaced
// even with it (3: the output could not be put in place).
struct KeptCase {
    const char* name;
    bool force;
    bool folder; // a folder appears rather than a file
    int exitCode;
    const char* says;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class CliKeptResults : public ::testing::TestWithParam<KeptCase> {};

TEST_P(CliKeptResults, ResultsStayUnderTheTemporaryName)
{
    const KeptCase& c = GetParam();
    TempFolder temp;
    std::vector<std::string> more{"--frames", "0:29", "--format", "jsonl", "--output", "out.jsonl"};
    if (c.force)
        more.push_back("--force");
    CliProcess run(slowRun(more), temp.path());
    const fs::path temporary = waitForTemporaryOutput(temp.path(), "out.jsonl");
    // Held still while the file appears, so that it cannot finish first.
    run.signal(SIGSTOP);
    ASSERT_FALSE(fs::exists(temp.path() / "out.jsonl")) << "the run ended before it could be held";
    if (c.folder) {
        fs::create_directories(temp.path() / "out.jsonl" / "inside");
    } else {
        writeFile(temp.path() / "out.jsonl", "someone else's\n");
    }
    run.signal(SIGCONT);
    const auto exitCode = run.wait(60s);
    ASSERT_TRUE(exitCode) << "still running after 60 s";
    EXPECT_EQ(*exitCode, c.exitCode) << run.err();

    if (c.folder)
        EXPECT_TRUE(fs::is_directory(temp.path() / "out.jsonl" / "inside"));
    else
        EXPECT_EQ(readFile(temp.path() / "out.jsonl"), "someone else's\n");
    ASSERT_TRUE(fs::exists(temporary));
    const auto objects = lines(readFile(temporary));
    ASSERT_EQ(objects.size(), 30u);
    for (std::size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(jsonNumber(objects[i], "framenum"), static_cast<double>(i));
    const auto errors = lines(run.err());
    ASSERT_EQ(errors.size(), 1u) << run.err();
    EXPECT_TRUE(errors[0].starts_with(std::string("nembra-ca: out.jsonl: ") + c.says)) << errors[0];
    const std::string kept = "; the results are kept in ";
    const auto at = errors[0].find(kept);
    ASSERT_NE(at, std::string::npos) << errors[0];
    const fs::path named = errors[0].substr(at + kept.size());
    EXPECT_TRUE(named.is_absolute()) << named;
    EXPECT_TRUE(fs::equivalent(named, temporary)) << named;
}

INSTANTIATE_TEST_SUITE_P(Appeared, CliKeptResults,
                         ::testing::Values(KeptCase{"FileWithoutForce", false, false, 2, "file exists"},
                                           KeptCase{"FolderWithForce", true, true, 3, "cannot be put in place"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
