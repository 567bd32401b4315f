// SPDX-License-Identifier: GPL-3.0-or-later
// nembra-ca over an archive: a manifest with a row per input, a result file per input in
// --output-dir, --resume after a run killed with SIGKILL, nembra-ca merge, and videos
// decoded in segments by several threads giving the frames a single thread gives.

#include "CliTestSupport.h"
#include "SyntheticDrop.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace clitest;
namespace synth = nembra::synth;

namespace {

using namespace std::chrono_literals;

constexpr int kLongFrames = 200;

synth::RenderStyle smallStyle()
{
    synth::RenderStyle style;
    style.width = 480;
    style.height = 270;
    return style;
}

// A contact-angle video whose angle changes every frame, so that a frame out of place gives
// another row; written with the given codec. Its substrate is tilted by -0.5 degrees, so that
// the runs that turn it by 0.5 (to go through the whole frame's preparation) level it.
bool writeSweep(const fs::path& path, int fourcc, int frames, std::string& roi)
{
    synth::RenderStyle style = smallStyle();
    style.tiltDegrees = -0.5;
    cv::VideoWriter writer(path.string(), cv::CAP_FFMPEG, fourcc, 25.0, cv::Size(style.width, style.height), true);
    if (!writer.isOpened())
        return false;
    synth::SessileDrop drop;
    drop.baseWidthPx = 160.0;
    synth::SessileTruth truth;
    for (int i = 0; i < frames; ++i) {
        drop.contactAngleDeg = 40.0 + 100.0 * i / (frames - 1);
        cv::Mat colour;
        cv::cvtColor(synth::renderSessile(drop, style, &truth), colour, cv::COLOR_GRAY2BGR);
        writer.write(colour);
    }
    roi = synth::roiArgument(truth.roi); // the last drop is the tallest
    return true;
}

// Inputs drawn once: two contact pictures (one without a drop: every frame fails), a
// pendant picture and a 200-frame contact video.
class CliBatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scratch_ = std::make_unique<ScratchFolder>("nembra-batch-inputs");
        folder_ = scratch_->path();
        const synth::RenderStyle style = smallStyle();
        synth::SessileDrop drop;
        drop.contactAngleDeg = 75.0;
        drop.baseWidthPx = 160.0;
        synth::SessileTruth truth;
        cv::imwrite((folder_ / "cap.png").string(), synth::renderSessile(drop, style, &truth));
        capRoi_ = synth::roiArgument(truth.roi);
        cv::imwrite((folder_ / "blank.png").string(), cv::Mat(style.height, style.width, CV_8UC1, cv::Scalar(230)));
        synth::PendantDrop pendant;
        pendant.b = 0.25;
        pendant.apexRadiusPx = 60.0;
        synth::PendantTruth pendantTruth;
        cv::imwrite((folder_ / "hanging.png").string(), synth::renderPendant(pendant, style, &pendantTruth));
        pendantRoi_ = synth::roiArgument(pendantTruth.roi);
        ASSERT_TRUE(writeSweep(folder_ / "sweep.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), kLongFrames,
                               sweepRoi_));
    }
    static void TearDownTestSuite() { scratch_.reset(); }
    static std::string input(const std::string& name) { return (folder_ / name).string(); }

    // A manifest of the inputs' folder: header and rows as given.
    static void writeManifest(const fs::path& path, const std::vector<std::string>& lines)
    {
        std::string text;
        for (const auto& line : lines)
            text += line + "\n";
        writeFile(path, text);
    }

    static inline std::unique_ptr<ScratchFolder> scratch_;
    static inline fs::path folder_;
    static inline std::string capRoi_, pendantRoi_, sweepRoi_;
};

std::string csvQuoted(const std::string& text) { return "\"" + text + "\""; }

// The manifest's rows reach the measurement: each input measured with its own ROI and type
// gives what the command line gives for it alone, the File column names it as the manifest
// does, and its path is taken from the manifest's folder, wherever the program runs.
TEST_F(CliBatchTest, ManifestRowsMeasureEachInputWithItsOwnSettings)
{
    TempFolder temp;
    const fs::path manifest = folder_ / "own-settings.csv";
    writeManifest(manifest, {"file,roi,rotation", "cap.png," + csvQuoted(capRoi_) + ",",
                             "sweep.avi," + csvQuoted(sweepRoi_) + ",0.5"});
    const CliRun run = runCli({"analyse", "--manifest", manifest.string(), "--format", "jsonl", "--frames", "0:2"},
                              temp.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const CliRun cap = runCli({"analyse", input("cap.png"), "--roi", capRoi_, "--format", "jsonl"}, temp.path());
    const CliRun sweep = runCli({"analyse", input("sweep.avi"), "--roi", sweepRoi_, "--rotation", "0.5", "--format",
                                 "jsonl", "--frames", "0:2"},
                                temp.path());
    const auto rows = lines(run.out);
    auto expected = lines(cap.out);
    const auto more = lines(sweep.out);
    expected.insert(expected.end(), more.begin(), more.end());
    ASSERT_EQ(rows.size(), 4u) << run.out;
    ASSERT_EQ(expected.size(), 4u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(jsonValue(rows[i], "file"), csvQuoted(i == 0 ? "cap.png" : "sweep.avi"));
        // Everything but the file's name, as each single run gave it.
        const auto tail = [](const std::string& line) { return line.substr(line.find("\"framenum\"")); };
        EXPECT_EQ(tail(rows[i]), tail(expected[i]));
    }
}

struct ManifestCase {
    const char* name;
    std::vector<std::string> lines; // the manifest; "{cap}" stands for the cap's ROI
    std::vector<std::string> more;  // further arguments; none: --output-dir out
    std::string says;               // standard error's first line holds this
};

void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.name; }

class CliManifestUsage : public CliBatchTest, public ::testing::WithParamInterface<ManifestCase> {};

// A bad manifest is a usage error (2) that names the row, and nothing is written.
TEST_P(CliManifestUsage, BadManifestIsAUsageErrorNamingTheRow)
{
    const ManifestCase& c = GetParam();
    TempFolder temp;
    std::vector<std::string> text;
    for (std::string line : c.lines) {
        const auto at = line.find("{cap}");
        if (at != std::string::npos)
            line.replace(at, 5, csvQuoted(capRoi_));
        text.push_back(line);
    }
    const fs::path manifest = folder_ / (std::string(c.name) + ".csv");
    writeManifest(manifest, text);
    std::vector<std::string> args{"analyse", "--manifest", manifest.string()};
    const std::vector<std::string> more = c.more.empty() ? std::vector<std::string>{"--output-dir", "out"} : c.more;
    args.insert(args.end(), more.begin(), more.end());
    const CliRun run = runCli(args, temp.path());
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(lines(run.err).at(0).find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(temp.path() / "out") || fs::exists(temp.path() / "one.csv"))
        << "a usage error wrote results";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliManifestUsage,
    ::testing::Values(
        ManifestCase{"BadRoi", {"file,roi", "cap.png,{cap}", "blank.png,\"1,2,3\""}, {},
                     "row 2 (line 3): --roi: expected X,Y,W,H"},
        ManifestCase{"PendantWithoutScale", {"file,type", "cap.png,contact", "hanging.png,pendant"}, {},
                     "row 2 (line 3): --type pendant needs --mm-per-pixel"},
        ManifestCase{"UnknownType", {"file,type", "cap.png,sessile"}, {},
                     "row 1 (line 2): --type: expected contact or pendant"},
        ManifestCase{"MissingField", {"file,type,roi", "cap.png,contact,{cap}", "blank.png,contact"}, {},
                     "row 2 (line 3): has 2 fields, the header 3"},
        ManifestCase{"NoFile", {"file,type", "cap.png,contact", ",contact"}, {}, "row 2 (line 3): no file"},
        ManifestCase{"SameFileName", {"file", "cap.png", "other/cap.png"}, {},
                     "row 2 (line 3): the file name cap.png is also row 1's"},
        ManifestCase{"UnknownColumn", {"file,angle", "cap.png,90"}, {}, "unknown column 'angle'"},
        ManifestCase{"NoFileColumn", {"type,roi", "contact,{cap}"}, {}, "no column 'file'"},
        ManifestCase{"OpenQuote", {"file,roi", "cap.png,\"1,2,3,4"}, {}, "line 2: a quoted field is not closed"},
        ManifestCase{"RowBeyondTheEnd", {"file", "cap.png", "blank.png"}, {"--row", "3", "--output-dir", "out"},
                     "--row 3: "},
        ManifestCase{"MixedTypesInOneTable",
                     {"file,type,mm-per-pixel", "cap.png,contact,", "hanging.png,pendant,0.01"},
                     {"--output", "one.csv"}, "one table holds one analysis"}),
    [](const auto& info) { return std::string(info.param.name); });

// The joined result files of --output-dir are the table one run over the same inputs
// writes, byte for byte: with a frame that failed (whole numbers without a decimal part)
// and without (every number a real).
TEST_F(CliBatchTest, MergedResultFilesEqualOneRun)
{
    for (const bool withFailure : {true, false}) {
        SCOPED_TRACE(withFailure ? "with a failed frame" : "every frame measured");
        TempFolder temp;
        const fs::path manifest = temp.path() / "archive.csv";
        std::vector<std::string> rows{"file,roi", input("cap.png") + "," + csvQuoted(capRoi_),
                                      input("sweep.avi") + "," + csvQuoted(sweepRoi_)};
        if (withFailure)
            rows.push_back(input("blank.png") + "," + csvQuoted(capRoi_));
        writeManifest(manifest, rows);
        const CliRun one = runCli({"analyse", "--manifest", manifest.string(), "--frames", "0:4"}, temp.path());
        ASSERT_EQ(one.exitCode, 0) << one.err;
        const CliRun each = runCli(
            {"analyse", "--manifest", manifest.string(), "--frames", "0:4", "--output-dir", "results"}, temp.path());
        ASSERT_EQ(each.exitCode, 0) << each.err;
        std::vector<std::string> merge{"merge", "results/cap.png.csv", "results/sweep.avi.csv"};
        if (withFailure)
            merge.push_back("results/blank.png.csv");
        const CliRun merged = runCli(merge, temp.path());
        ASSERT_EQ(merged.exitCode, 0) << merged.err;
        EXPECT_EQ(merged.out, one.out);
        const auto table = parseCsv(merged.out);
        ASSERT_EQ(table.size(), withFailure ? 8u : 7u);
        EXPECT_EQ(table[1][2], withFailure ? "0" : "0.0"); // the picture's time, a whole 0
        EXPECT_EQ(table[1][1], "0");                       // frame numbers are always whole
    }
}

TEST_F(CliBatchTest, MergedJsonLinesKeepEveryLineInOrder)
{
    TempFolder temp;
    const fs::path manifest = temp.path() / "archive.csv";
    writeManifest(manifest, {"file,roi", input("cap.png") + "," + csvQuoted(capRoi_),
                             input("sweep.avi") + "," + csvQuoted(sweepRoi_)});
    const CliRun one = runCli({"analyse", "--manifest", manifest.string(), "--frames", "0:4", "--format", "jsonl"},
                              temp.path());
    const CliRun each = runCli({"analyse", "--manifest", manifest.string(), "--frames", "0:4", "--format", "jsonl",
                                "--output-dir", "results"},
                               temp.path());
    ASSERT_EQ(each.exitCode, 0) << each.err;
    const CliRun merged = runCli({"merge", "results/cap.png.jsonl", "results/sweep.avi.jsonl", "--output", "all.jsonl"},
                                 temp.path());
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_EQ(readFile(temp.path() / "all.jsonl"), one.out);
    EXPECT_EQ(lines(one.out).size(), 6u);
}

// Results that do not belong in one table are refused, naming both files.
TEST_F(CliBatchTest, MergeRefusesResultsThatDisagree)
{
    TempFolder temp;
    const auto measure = [&](std::vector<std::string> args) { return runCli(args, temp.path()).exitCode; };
    ASSERT_EQ(measure({"analyse", input("cap.png"), "--roi", capRoi_, "--output-dir", "standard"}), 0);
    ASSERT_EQ(measure({"analyse", input("cap.png"), "--roi", capRoi_, "--refine", "--output-dir", "refined"}), 0);
    ASSERT_EQ(measure({"analyse", input("hanging.png"), "--type", "pendant", "--roi", pendantRoi_, "--mm-per-pixel",
                       "0.01", "--output-dir", "pendant"}),
              0);
    const CliRun methods = runCli({"merge", "standard/cap.png.csv", "refined/cap.png.csv"}, temp.path());
    EXPECT_EQ(methods.exitCode, 2);
    EXPECT_EQ(methods.err, "nembra-ca: the results were measured with different methods: standard/cap.png.csv with "
                           "Standard, refined/cap.png.csv with Refined\n");
    const CliRun columns = runCli({"merge", "standard/cap.png.csv", "pendant/hanging.png.csv"}, temp.path());
    EXPECT_EQ(columns.exitCode, 2);
    EXPECT_NE(columns.err.find("different columns: standard/cap.png.csv and pendant/hanging.png.csv"),
              std::string::npos)
        << columns.err;
    EXPECT_EQ(methods.out + columns.out, "");
}

// A result already there is never replaced without being asked: refused (2) before any
// work, skipped with --resume, replaced with --force.
TEST_F(CliBatchTest, OutputDirNeverReplacesAResultUnasked)
{
    TempFolder temp;
    fs::create_directories(temp.path() / "out");
    writeFile(temp.path() / "out" / "cap.png.csv", "mine\n");
    const std::vector<std::string> args{"analyse", input("cap.png"), input("blank.png"), "--roi", capRoi_,
                                        "--output-dir", "out"};
    const CliRun refused = runCli(args, temp.path());
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("out/cap.png.csv: a result is already there"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(temp.path() / "out" / "blank.png.csv"));

    auto resume = args;
    resume.push_back("--resume");
    const CliRun resumed = runCli(resume, temp.path());
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(resumed.err, "nembra-ca: 1 of 2 inputs already have results in out; measuring the others\n"
                           "nembra-ca: 1 of 1 frames could not be measured\n");
    EXPECT_EQ(readFile(temp.path() / "out" / "cap.png.csv"), "mine\n");
    EXPECT_TRUE(fs::exists(temp.path() / "out" / "blank.png.csv"));

    auto force = args;
    force.push_back("--force");
    EXPECT_EQ(runCli(force, temp.path()).exitCode, 0);
    EXPECT_EQ(parseCsv(readFile(temp.path() / "out" / "cap.png.csv")).at(1).at(0), input("cap.png"));
}

// A run killed with SIGKILL half-way leaves the results of the inputs it finished, and
// nothing that passes for a result of the one it was measuring; --resume then measures only
// the inputs without a result, leaves the others untouched, and every result is complete.
TEST_F(CliBatchTest, ResumeAfterSigkillMeasuresOnlyTheMissingInputs)
{
    TempFolder temp;
    std::vector<std::string> args{"analyse"};
    for (int i = 1; i <= 4; ++i) {
        const fs::path copy = temp.path() / ("sweep-" + std::to_string(i) + ".avi");
        fs::copy_file(folder_ / "sweep.avi", copy);
        args.push_back(copy.string());
    }
    // One job and a rotation: slow enough to be caught at work.
    args.insert(args.end(), {"--roi", sweepRoi_, "--rotation", "0.5", "--jobs", "1", "--output-dir", "out"});
    const auto results = [&] {
        std::map<std::string, std::pair<fs::file_time_type, std::uintmax_t>> found;
        if (fs::exists(temp.path() / "out"))
            for (const auto& entry : fs::directory_iterator(temp.path() / "out"))
                if (entry.path().filename().string().front() != '.'
                    && !entry.path().filename().string().ends_with(".partial.csv"))
                    found[entry.path().filename().string()] = {entry.last_write_time(), fs::hard_link_count(entry)};
        return found;
    };
    {
        CliProcess run(args, temp.path());
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (results().empty() && std::chrono::steady_clock::now() < deadline && !run.wait(0ms))
            std::this_thread::sleep_for(2ms);
        run.signal(SIGKILL);
        ASSERT_EQ(run.wait(10s), 128 + SIGKILL) << "the run ended before it could be killed";
    }
    const auto before = results();
    ASSERT_GE(before.size(), 1u);
    ASSERT_LT(before.size(), 4u) << "every input was done before the kill";
    for (const auto& [name, stamp] : before)
        EXPECT_EQ(parseCsv(readFile(temp.path() / "out" / name)).size(), static_cast<std::size_t>(kLongFrames) + 1)
            << name << " is there but not complete";

    args.push_back("--resume");
    const CliRun resumed = runCli(args, temp.path());
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(resumed.err, "nembra-ca: " + std::to_string(before.size())
                               + " of 4 inputs already have results in out; measuring the others\n");
    const auto after = results();
    ASSERT_EQ(after.size(), 4u);
    for (const auto& [name, stamp] : before)
        EXPECT_EQ(after.at(name), stamp) << name << " was measured again";
    for (const auto& [name, stamp] : after) {
        const auto table = parseCsv(readFile(temp.path() / "out" / name));
        ASSERT_EQ(table.size(), static_cast<std::size_t>(kLongFrames) + 1) << name;
        for (int frame = 0; frame < kLongFrames; ++frame)
            EXPECT_EQ(table[frame + 1][1], std::to_string(frame)) << name;
    }
}

// SIGTERM while an input is being measured: the inputs done keep their result files, the one
// at hand gets none (so that --resume measures it again) and its finished rows are kept in a
// partial file that standard error names; the resumed run replaces that file by the result.
TEST_F(CliBatchTest, StoppedInputKeepsItsRowsInAPartialFileAndIsMeasuredAgain)
{
    TempFolder temp;
    std::vector<std::string> args{"analyse"};
    for (int i = 1; i <= 2; ++i) {
        const fs::path copy = temp.path() / ("sweep-" + std::to_string(i) + ".avi");
        fs::copy_file(folder_ / "sweep.avi", copy);
        args.push_back(copy.string());
    }
    args.insert(args.end(), {"--roi", sweepRoi_, "--rotation", "0.5", "--jobs", "1", "--output-dir", "out"});
    const auto secondStarted = [&] {
        if (!fs::exists(temp.path() / "out"))
            return false;
        for (const auto& entry : fs::directory_iterator(temp.path() / "out"))
            if (entry.path().filename().string().starts_with(".sweep-2.avi.csv."))
                return true;
        return false;
    };
    {
        CliProcess run(args, temp.path());
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!secondStarted() && std::chrono::steady_clock::now() < deadline && !run.wait(0ms))
            std::this_thread::sleep_for(2ms);
        run.signal(SIGTERM);
        ASSERT_EQ(run.wait(60s), 130) << run.err();
        const std::string partial = "out/sweep-2.avi.partial.csv";
        EXPECT_NE(run.err().find(" in " + partial + " (--resume measures that input again)"), std::string::npos)
            << run.err();
        const auto rows = parseCsv(readFile(temp.path() / partial));
        ASSERT_GE(rows.size(), 1u);
        ASSERT_LT(rows.size(), static_cast<std::size_t>(kLongFrames) + 1) << "the second input was finished";
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_EQ(rows[i][1], std::to_string(i - 1));
    }
    const std::size_t complete = static_cast<std::size_t>(kLongFrames) + 1;
    EXPECT_EQ(parseCsv(readFile(temp.path() / "out" / "sweep-1.avi.csv")).size(), complete);
    EXPECT_FALSE(fs::exists(temp.path() / "out" / "sweep-2.avi.csv"));

    args.push_back("--resume");
    const CliRun resumed = runCli(args, temp.path());
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(parseCsv(readFile(temp.path() / "out" / "sweep-2.avi.csv")).size(), complete);
    EXPECT_FALSE(fs::exists(temp.path() / "out" / "sweep-2.avi.partial.csv"));
}

// Several jobs give, frame for frame, what one job gives: a Motion-JPEG video decoded in
// segments by several threads, and an H.264 video (decoded in order, by the decoder's own
// threads).
TEST_F(CliBatchTest, SegmentedDecodingWithSeveralJobsGivesTheFramesOfOneThread)
{
    TempFolder temp;
    std::string h264Roi;
    const fs::path h264 = temp.path() / "sweep-h264.avi";
    ASSERT_TRUE(writeSweep(h264, cv::VideoWriter::fourcc('H', '2', '6', '4'), kLongFrames, h264Roi))
        << "cannot write an H.264 video";
    for (const auto& [video, roi] : {std::pair{input("sweep.avi"), sweepRoi_}, std::pair{h264.string(), h264Roi}}) {
        SCOPED_TRACE(video);
        const std::vector<std::string> common{"analyse", video, "--roi", roi, "--format", "jsonl"};
        auto one = common;
        one.insert(one.end(), {"--jobs", "1"});
        auto three = common;
        three.insert(three.end(), {"--jobs", "3"});
        const CliRun serial = runCli(one, temp.path());
        const CliRun segmented = runCli(three, temp.path());
        ASSERT_EQ(segmented.exitCode, 0) << segmented.err;
        EXPECT_EQ(segmented.out, serial.out);
        const auto objects = lines(segmented.out);
        ASSERT_EQ(objects.size(), static_cast<std::size_t>(kLongFrames));
        // Each frame's own drop: the angle rises by half a degree a frame.
        double previous = 0.0;
        for (int i = 0; i < kLongFrames; i += 10) {
            const double angle = jsonNumber(objects[i], "average_angle");
            EXPECT_GT(angle, previous) << "frame " << i;
            previous = angle;
        }
    }
}

} // namespace
