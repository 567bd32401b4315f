// SPDX-License-Identifier: GPL-3.0-or-later
// nembra-ca analyse, run as a program on drops drawn by the ground-truth renderer.

#include "CliTestSupport.h"
#include "MjpegAviWriter.h"
#include "SyntheticDrop.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace clitest;
namespace synth = nembra::synth;

namespace {

const std::vector<std::string> kContactTitles = {
    "Frame Number", "Time (s)", "Left Angle (\u00B0)", "Right Angle (\u00B0)", "Average Angle (\u00B0)",
    "Left RMSE", "Right RMSE", "Left Contact Point (Pixel)", "Right Contact Point (Pixel)",
    "Droplet Width (Pixels)", "Method", "Left Angle Uncertainty (\u00B0)", "Right Angle Uncertainty (\u00B0)",
    "Baseline Height (Pixel)", "Baseline Tilt (\u00B0)", "Drop Volume (\u00B5L)", "Base Diameter (mm)", "Error"};

synth::RenderStyle smallStyle()
{
    synth::RenderStyle style;
    style.width = 960;
    style.height = 540;
    return style;
}

// Wide and high enough for both drops; the bottom edge stays the tighter one, above the
// substrate line.
synth::Roi enclosingRoi(const synth::Roi& a, const synth::Roi& b)
{
    const double left = std::min(a.x, b.x);
    const double top = std::min(a.y, b.y);
    const double right = std::max(a.x + a.width, b.x + b.width);
    const double bottom = std::min(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

// Inputs shared by the tests, drawn once.
class CliAnalyseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scratch_ = std::make_unique<ScratchFolder>("nembra-cli-inputs");
        folder_ = scratch_->path();
        const auto style = smallStyle();

        // A 60 degree drop.
        synth::SessileDrop drop;
        drop.contactAngleDeg = 60.0;
        drop.baseWidthPx = 200.0;
        drop.centreX = 430.0; // off centre, so that the ROI origin matters
        cv::imwrite((folder_ / "drop60.png").string(), synth::renderSessile(drop, style, &truth60_));

        // A video: frame i shows a drop of 30 + 10 i degrees, except frames 2 and 7, which show
        // no drop at all. The ROI suits every drop.
        cv::VideoWriter writer((folder_ / "sweep.avi").string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0,
                               cv::Size(style.width, style.height), true);
        ASSERT_TRUE(writer.isOpened());
        // The same frames as the camera recorder writes them, in parts of at most 64 kB,
        // so that the file also has the parts of a large recording.
        nembra::MjpegAviWriter recorder;
        nembra::MjpegAviWriter::Options parts;
        parts.riff_limit = 64 * 1024;
        ASSERT_TRUE(recorder.open((folder_ / "recorded.avi").string(), 2.5, cv::Size(style.width, style.height), parts))
            << recorder.error();
        synth::SessileDrop sweep;
        sweep.baseWidthPx = 160.0;
        for (int i = 0; i < kSweepFrames; ++i) {
            sweep.contactAngleDeg = 30.0 + 10.0 * i;
            synth::SessileTruth truth;
            cv::Mat grey = synth::renderSessile(sweep, style, &truth);
            sweepRoi_ = i == 0 ? truth.roi : enclosingRoi(sweepRoi_, truth.roi);
            if (i == 2 || i == 7)
                grey.setTo(style.background);
            cv::Mat colour;
            cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
            writer.write(colour);
            ASSERT_TRUE(recorder.write(colour)) << recorder.error();
        }
        writer.release();
        ASSERT_TRUE(recorder.close()) << recorder.error();

        // A pendant drop, B = 0.25, apex radius 120 px at 0.01 mm per pixel.
        synth::PendantDrop pendant;
        pendant.b = 0.25;
        pendant.apexRadiusPx = 120.0;
        cv::imwrite((folder_ / "pendant.png").string(), synth::renderPendant(pendant, style, &pendantTruth_));
    }
    static void TearDownTestSuite() { scratch_.reset(); }

    static std::string input(const std::string& name) { return (folder_ / name).string(); }

    static constexpr int kSweepFrames = 13;
    static inline std::unique_ptr<ScratchFolder> scratch_;
    static inline fs::path folder_;
    static inline synth::SessileTruth truth60_;
    static inline synth::PendantTruth pendantTruth_;
    static inline synth::Roi sweepRoi_;
};

struct UsageCase {
    const char* name;
    std::vector<std::string> args; // "{drop}" stands for a readable picture
};

class CliUsageTest : public CliAnalyseTest, public ::testing::WithParamInterface<UsageCase> {};

} // namespace

TEST_P(CliUsageTest, BadArgumentsExitWithTwo)
{
    TempFolder temp;
    std::vector<std::string> args = GetParam().args;
    for (auto& arg : args)
        if (arg == "{drop}")
            arg = input("drop60.png");
    const CliRun run = runCli(args, temp.path());
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_FALSE(run.err.empty());
    EXPECT_TRUE(run.out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CliUsageTest,
    ::testing::Values(UsageCase{"NoCommand", {}}, UsageCase{"UnknownCommand", {"measure", "{drop}"}},
                      UsageCase{"NoFiles", {"analyse"}},
                      UsageCase{"UnknownType", {"analyse", "{drop}", "--type", "sessile"}},
                      UsageCase{"RoiWithThreeValues", {"analyse", "{drop}", "--roi", "1,2,3"}},
                      UsageCase{"RoiWithoutHeight", {"analyse", "{drop}", "--roi", "1,2,30,0"}},
                      UsageCase{"CannyOutOfRange", {"analyse", "{drop}", "--canny", "300,100"}},
                      UsageCase{"FramesBackwards", {"analyse", "{drop}", "--frames", "5:2"}},
                      UsageCase{"NoJobs", {"analyse", "{drop}", "--jobs", "0"}},
                      UsageCase{"UnknownFormat", {"analyse", "{drop}", "--format", "xml"}},
                      UsageCase{"UnknownOption", {"analyse", "{drop}", "--bogus"}},
                      UsageCase{"MissingValue", {"analyse", "{drop}", "--mm-per-pixel"}},
                      UsageCase{"NotANumber", {"analyse", "{drop}", "--rotation", "5deg"}},
                      // 1 mm per pixel would give surface tensions 10^4 times too large for a
                      // typical 0.01 mm per pixel picture
                      UsageCase{"PendantWithoutScale", {"analyse", "{drop}", "--type", "pendant"}},
                      UsageCase{"FlagGivenAValue", {"analyse", "{drop}", "--force=no"}},
                      UsageCase{"RefineGivenAValue", {"analyse", "{drop}", "--refine=yes"}},
                      UsageCase{"HelpGivenAValue", {"analyse", "--help=yes"}},
                      UsageCase{"FrameBeyondTheLargestInt", {"analyse", "{drop}", "--frames", "0:2147483648"}},
                      UsageCase{"NegativeFirstFrame", {"analyse", "{drop}", "--frames", "-1:3"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliAnalyseTest, PictureGivesTheApplicationsCsvInFrameCoordinates)
{
    TempFolder temp;
    const CliRun run = runCli({"analyse", input("drop60.png"), "--roi", synth::roiArgument(truth60_.roi)}, temp.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto rows = parseCsv(run.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], kContactTitles);
    // A fully measured picture writes every value as a real, but the frame number stays whole.
    EXPECT_EQ(rows[1][0], "0");
    EXPECT_EQ(rows[1][1], "0.0");
    EXPECT_EQ(rows[1][10], "Standard");
    EXPECT_EQ(rows[1].back(), "");
    // The refined measurement's own columns stay empty for the standard one.
    for (std::size_t k = 11; k + 1 < rows[1].size(); ++k)
        EXPECT_EQ(rows[1][k], "") << kContactTitles[k];
    EXPECT_NEAR(std::stod(rows[1][4]), 60.0, 3.0);
    // Contact points in frame pixels: near the true crossing points, not near the ROI's.
    EXPECT_NEAR(std::stod(rows[1][7]), truth60_.leftContactX, 3.0);
    EXPECT_NEAR(std::stod(rows[1][8]), truth60_.rightContactX, 3.0);
}

// --refine reaches the measurement of both kinds, and every row says which one produced it.
// The 60 degree drop is the standard fit's worst case (over a degree low); the refined
// measurement finds the substrate line below the ROI's bottom edge and is held to 0.3 degrees
// of the true angle here (the engine's table holds it tighter), with its uncertainties, the
// line at the substrate row (pixel-centre coordinates: half a row above the row's edge) and
// the volume and base with the scale given.
TEST_F(CliAnalyseTest, RefineGivesTheRefinedMeasurementAndSaysSo)
{
    TempFolder temp;
    const CliRun csv = runCli(
        {"analyse", input("drop60.png"), "--roi", roiArgument(truth60_.roi), "--refine", "--mm-per-pixel", "0.01"},
        temp.path());
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    const auto rows = parseCsv(csv.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], kContactTitles);
    EXPECT_EQ(rows[1][10], "Refined");
    EXPECT_NEAR(std::stod(rows[1][2]), 60.0, 0.3);
    EXPECT_NEAR(std::stod(rows[1][3]), 60.0, 0.3);
    EXPECT_GT(std::stod(rows[1][11]), 0.0);
    EXPECT_GT(std::stod(rows[1][12]), 0.0);
    EXPECT_NEAR(std::stod(rows[1][13]), truth60_.substrateY - 0.5, 0.1);
    EXPECT_NEAR(std::stod(rows[1][14]), 0.0, 0.1);
    EXPECT_NEAR(std::stod(rows[1][15]), synth::microlitres(truth60_.volumePx3, 0.01), 0.01 * std::stod(rows[1][15]));
    EXPECT_NEAR(std::stod(rows[1][16]), truth60_.baseWidthPx * 0.01, 0.01 * truth60_.baseWidthPx * 0.01);

    const double tension = synth::surfaceTension(0.25, 120.0, 0.01, 0.998, 0.00126);
    const CliRun json = runCli({"analyse", input("pendant.png"), "--type", "pendant", "--format", "jsonl",
                                "--mm-per-pixel", "0.01", "--roi", roiArgument(pendantTruth_.roi), "--refine"},
                               temp.path());
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto objects = lines(json.out);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(*jsonValue(objects[0], "method"), "\"Refined\"");
    EXPECT_NEAR(jsonNumber(objects[0], "surface tension"), tension, 0.005 * tension);
}

TEST_F(CliAnalyseTest, FractionalRoiOriginGivesPointsOfThePixelsCut)
{
    // The cut starts at the whole pixel below the origin, so an origin 0.75 further right and
    // down cuts the same pixels and must give the same frame coordinates, not ones shifted
    // by the fraction.
    TempFolder temp;
    const synth::Roi roi = truth60_.roi;
    synth::Roi shifted = roi;
    shifted.x += 0.75;
    shifted.y += 0.75;
    const CliRun whole =
        runCli({"analyse", input("drop60.png"), "--format", "jsonl", "--roi", synth::roiArgument(roi)}, temp.path());
    const CliRun fraction =
        runCli({"analyse", input("drop60.png"), "--format", "jsonl", "--roi", synth::roiArgument(shifted)}, temp.path());
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    ASSERT_EQ(fraction.exitCode, 0) << fraction.err;
    EXPECT_EQ(whole.out, fraction.out);
}

TEST_F(CliAnalyseTest, RoiNextToTheFrameEdgesGivesTheSameResultAsTheWholeFrame)
{
    // Without rotation only the ROI and its neighbour pixels are converted and prepared;
    // a full turn makes the whole frame go through the preparation, with the same pixels.
    // Both must agree: where the ROI touches the frame's edges (the blur's border), and
    // where the pixels just outside it matter (a ROI cutting through the drop's flank and
    // ending on the row above the substrate line, whose darkness the blur carries in).
    TempFolder temp;
    for (const std::string roi : {"0,0,960,377", "350.5,250.25,300,127.75"}) {
        SCOPED_TRACE(roi);
        const CliRun part =
            runCli({"analyse", input("drop60.png"), "--format", "jsonl", "--roi", roi}, temp.path());
        const CliRun whole = runCli(
            {"analyse", input("drop60.png"), "--format", "jsonl", "--roi", roi, "--rotation", "360"}, temp.path());
        ASSERT_EQ(part.exitCode, 0) << part.err;
        EXPECT_EQ(part.out, whole.out);
    }
}

TEST_F(CliAnalyseTest, DefaultRoiIsTheCentredHalf)
{
    // Without --roi the ROI is (W/4, H/4, W/2, H/2) of the 960 x 540 frame; other ROIs give
    // other results on this picture (the substrate line runs through the centred half).
    TempFolder temp;
    const CliRun implicit = runCli({"analyse", input("drop60.png"), "--format", "jsonl"}, temp.path());
    const CliRun given = runCli({"analyse", input("drop60.png"), "--format", "jsonl", "--roi", "240,135,480,270"},
                                temp.path());
    ASSERT_EQ(implicit.exitCode, 0) << implicit.err;
    EXPECT_EQ(implicit.out, given.out);
}

TEST_F(CliAnalyseTest, UnreadableFileAmongGoodOnesExitsWithOneAndTheRestIsMeasured)
{
    TempFolder temp;
    writeFile(temp.path() / "broken.png", "this is not a picture");
    writeFile(temp.path() / "notes.txt", "hello");
    const CliRun run = runCli({"analyse", input("drop60.png"), "missing.png", "broken.png", "notes.txt",
                               input("sweep.avi"), "--format", "jsonl", "--roi", synth::roiArgument(sweepRoi_)},
                              temp.path());
    EXPECT_EQ(run.exitCode, 1);
    const auto errors = lines(run.err);
    ASSERT_EQ(errors.size(), 4u) << run.err;
    EXPECT_EQ(errors[0], "nembra-ca: missing.png: no such file");
    EXPECT_EQ(errors[1], "nembra-ca: broken.png: not a PNG, JPEG, BMP or TIFF picture");
    EXPECT_NE(errors[2].find("notes.txt: not an accepted file type"), std::string::npos);
    // The sweep's two frames without a drop.
    EXPECT_EQ(errors[3], "nembra-ca: 2 of 14 frames could not be measured");
    const auto out = lines(run.out);
    ASSERT_EQ(out.size(), 1u + kSweepFrames);
    EXPECT_EQ(*jsonValue(out[0], "file"), "\"" + input("drop60.png") + "\"");
    EXPECT_EQ(*jsonValue(out[1], "file"), "\"" + input("sweep.avi") + "\"");
}

// Several inputs make one CSV table with a first column "File": each file's lines in the
// order given, frame numbers counting from 0 in each, names as given (quoted where they hold
// a comma), and every number written by the rule of the whole table: the sweep's failed
// frames leave fields empty, so the picture's frame number and time are whole too.
TEST_F(CliAnalyseTest, SeveralInputsGiveOneCsvTableWithTheirFileNames)
{
    TempFolder temp;
    fs::copy_file(input("drop60.png"), temp.path() / "drop60.png");
    fs::copy_file(input("sweep.avi"), temp.path() / "sweep.avi");
    fs::copy_file(input("drop60.png"), temp.path() / "drop, again.png");
    const std::string roi = synth::roiArgument(sweepRoi_);
    const CliRun all = runCli({"analyse", "drop60.png", "sweep.avi", "drop, again.png", "--roi", roi}, temp.path());
    ASSERT_EQ(all.exitCode, 0) << all.err;
    const CliRun picture = runCli({"analyse", "drop60.png", "--roi", roi}, temp.path());
    const CliRun sweep = runCli({"analyse", "sweep.avi", "--roi", roi}, temp.path());
    ASSERT_EQ(picture.exitCode, 0) << picture.err;
    ASSERT_EQ(sweep.exitCode, 0) << sweep.err;

    const auto rows = parseCsv(all.out);
    ASSERT_EQ(rows.size(), 1u + 1u + kSweepFrames + 1u) << all.out;
    std::vector<std::string> titles{"File"};
    titles.insert(titles.end(), kContactTitles.begin(), kContactTitles.end());
    EXPECT_EQ(rows[0], titles);
    EXPECT_NE(all.out.find("\r\n\"drop, again.png\",0,0,"), std::string::npos) << all.out;

    // The picture alone has no empty field, so its numbers are all reals there (but the frame
    // number, always whole).
    const auto alone = parseCsv(picture.out);
    ASSERT_EQ(alone.size(), 2u);
    ASSERT_EQ(alone[1][0], "0");
    ASSERT_EQ(alone[1][1], "0.0");
    ASSERT_NE(alone[1][2], "") << picture.out; // measured
    for (const std::size_t line : {std::size_t(1), rows.size() - 1}) {
        SCOPED_TRACE("line " + std::to_string(line));
        const auto& row = rows[line];
        ASSERT_EQ(row.size(), titles.size());
        EXPECT_EQ(row[0], line == 1 ? "drop60.png" : "drop, again.png");
        EXPECT_EQ(row[1], "0");
        EXPECT_EQ(row[2], "0");
        EXPECT_EQ(std::vector<std::string>(row.begin() + 3, row.end()),
                  std::vector<std::string>(alone[1].begin() + 2, alone[1].end()));
    }
    // The sweep's lines are its own table's, behind its name.
    const auto own = parseCsv(sweep.out);
    ASSERT_EQ(own.size(), 1u + kSweepFrames);
    for (int frame = 0; frame < kSweepFrames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const auto& row = rows[2 + frame];
        EXPECT_EQ(row[0], "sweep.avi");
        EXPECT_EQ(std::vector<std::string>(row.begin() + 1, row.end()), own[1 + frame]);
    }
}

TEST_F(CliAnalyseTest, TruncatedVideoKeepsItsDecodedFramesAndExitsWithOne)
{
    TempFolder temp;
    const std::string whole = readFile(input("sweep.avi"));
    writeFile(temp.path() / "cut.avi", whole.substr(0, whole.size() / 2));
    const CliRun run =
        runCli({"analyse", "cut.avi", "--format", "jsonl", "--roi", synth::roiArgument(sweepRoi_)}, temp.path());
    EXPECT_EQ(run.exitCode, 1);
    const auto objects = lines(run.out);
    ASSERT_GT(objects.size(), 0u);
    ASSERT_LT(objects.size(), static_cast<std::size_t>(kSweepFrames));
    const int withoutDrop = (objects.size() > 2) + (objects.size() > 7); // frames 2 and 7
    std::string expected = "nembra-ca: cut.avi: decoding stopped at frame " + std::to_string(objects.size()) + " of "
                           + std::to_string(kSweepFrames) + "\n";
    if (withoutDrop > 0)
        expected += "nembra-ca: " + std::to_string(withoutDrop) + " of " + std::to_string(objects.size())
                    + " frames could not be measured\n";
    EXPECT_EQ(run.err, expected);
}

TEST_F(CliAnalyseTest, RefusesToReplaceAnOutputWithoutForce)
{
    TempFolder temp;
    writeFile(temp.path() / "out.csv", "keep me");
    const std::vector<std::string> args = {"analyse", input("drop60.png"), "--output", "out.csv"};
    CliRun run = runCli(args, temp.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("out.csv"), std::string::npos);
    EXPECT_EQ(readFile(temp.path() / "out.csv"), "keep me");

    auto withForce = args;
    withForce.push_back("--force");
    run = runCli(withForce, temp.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile(temp.path() / "out.csv").rfind("Frame Number,", 0), 0u);

    // The output may not be one of the inputs, even with --force.
    fs::copy_file(input("drop60.png"), temp.path() / "copy.png");
    run = runCli({"analyse", "copy.png", "--output", "copy.png", "--force"}, temp.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(readFile(temp.path() / "copy.png"), readFile(input("drop60.png")));

    // No temporary files are left behind.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"out.csv", "copy.png"}));
}

// A pipe or a device (a FIFO here, /dev/null in use) is written in place, without --force,
// and is still a pipe afterwards: a rename of the finished file onto it would have put a
// regular file in its place (as root, /dev/null itself).
TEST_F(CliAnalyseTest, OutputToAPipeIsWrittenInPlace)
{
    TempFolder temp;
    const fs::path fifo = temp.path() / "results.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    // The read end is open before the run, without waiting for a writer, so the run's open
    // does not block; the table (one line) fits the pipe's buffer. A run that never opens
    // the pipe leaves it empty, and the test fails instead of waiting.
    const int readEnd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0) << std::strerror(errno);
    const CliRun run =
        runCli({"analyse", input("drop60.png"), "--roi", synth::roiArgument(truth60_.roi), "--output", "results.csv"},
               temp.path());
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = read(readEnd, buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(n));
    close(readEnd);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo))) << "the pipe was replaced";
    EXPECT_EQ(received.rfind("Frame Number,", 0), 0u) << received;
    const auto rows = parseCsv(received);
    ASSERT_EQ(rows.size(), 2u);
    // Nothing but the pipe is left in the folder.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.path()))
        if (entry.path().filename().string().rfind(".cli-", 0) != 0)
            names.insert(entry.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"results.csv"});
}

TEST_F(CliAnalyseTest, CsvReadsBackToTheJsonLinesValues)
{
    TempFolder temp;
    const std::vector<std::string> common = {"analyse", input("sweep.avi"), "--roi", synth::roiArgument(sweepRoi_)};
    auto csvArgs = common;
    csvArgs.insert(csvArgs.end(), {"--output", "sweep.csv"});
    auto jsonArgs = common;
    jsonArgs.insert(jsonArgs.end(), {"--format", "jsonl", "--output", "sweep.jsonl"});
    ASSERT_EQ(runCli(csvArgs, temp.path()).exitCode, 0);
    ASSERT_EQ(runCli(jsonArgs, temp.path()).exitCode, 0);

    const auto rows = parseCsv(readFile(temp.path() / "sweep.csv"));
    const auto objects = lines(readFile(temp.path() / "sweep.jsonl"));
    ASSERT_EQ(rows.size(), 1u + kSweepFrames);
    ASSERT_EQ(objects.size(), static_cast<std::size_t>(kSweepFrames));
    EXPECT_EQ(rows[0], kContactTitles);
    const std::vector<std::string> keys = {"framenum",  "time",       "angle1",
                                           "angle2",    "average_angle", "left rmse",
                                           "right rmse", "left contact point", "right contact point",
                                           "drop width"};
    for (int i = 0; i < kSweepFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const auto& row = rows[i + 1];
        const auto& object = objects[i];
        ASSERT_EQ(row.size(), kContactTitles.size());
        // Some fields are empty, so frame numbers are whole; times are frame / 25 s.
        EXPECT_EQ(row[0], std::to_string(i));
        EXPECT_EQ(std::stod(row[1]), i * (1.0 / 25.0));
        if (i == 2 || i == 7)
            continue; // checked in FailedFramesCarryTheFailureText
        for (std::size_t k = 0; k < keys.size(); ++k)
            EXPECT_EQ(std::stod(row[k]), jsonNumber(object, keys[k])) << keys[k];
        EXPECT_EQ(row[10], "Standard");
        EXPECT_EQ(*jsonValue(object, "method"), "\"Standard\"");
        EXPECT_EQ(row.back(), "");
    }
}

TEST_F(CliAnalyseTest, FailedFramesCarryTheFailureText)
{
    TempFolder temp;
    const std::vector<std::string> common = {"analyse", input("sweep.avi"), "--roi", synth::roiArgument(sweepRoi_)};
    const CliRun csv = runCli(common, temp.path());
    auto jsonArgs = common;
    jsonArgs.insert(jsonArgs.end(), {"--format", "jsonl"});
    const CliRun json = runCli(jsonArgs, temp.path());
    ASSERT_EQ(csv.exitCode, 0) << csv.err; // a frame that cannot be measured is not a read failure
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // Standard error ends with how many frames failed, out of how many.
    EXPECT_EQ(csv.err, "nembra-ca: 2 of 13 frames could not be measured\n");
    EXPECT_EQ(json.err, csv.err);
    const auto rows = parseCsv(csv.out);
    const auto objects = lines(json.out);
    ASSERT_EQ(rows.size(), 1u + kSweepFrames);
    ASSERT_EQ(objects.size(), static_cast<std::size_t>(kSweepFrames));
    for (const int i : {2, 7}) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(*jsonValue(objects[i], "error"), "\"No Edge Detected\"");
        EXPECT_FALSE(jsonValue(objects[i], "angle1"));
        const auto& row = rows[i + 1];
        EXPECT_EQ(row.back(), "No Edge Detected");
        EXPECT_FALSE(jsonValue(objects[i], "method"));
        for (std::size_t k = 2; k + 1 < row.size(); ++k) // the values and the method
            EXPECT_EQ(row[k], "") << kContactTitles[k];
    }
    EXPECT_FALSE(jsonValue(objects[3], "error"));
}

TEST_F(CliAnalyseTest, FramesStayInOrderWithSeveralJobs)
{
    TempFolder temp;
    const std::vector<std::string> common = {"analyse", input("sweep.avi"), "--format", "jsonl", "--roi",
                                             synth::roiArgument(sweepRoi_)};
    auto parallel = common;
    parallel.insert(parallel.end(), {"--jobs", "4"});
    auto serial = common;
    serial.insert(serial.end(), {"--jobs", "1"});
    const CliRun many = runCli(parallel, temp.path());
    const CliRun one = runCli(serial, temp.path());
    ASSERT_EQ(many.exitCode, 0) << many.err;
    EXPECT_EQ(many.out, one.out);
    const auto objects = lines(many.out);
    ASSERT_EQ(objects.size(), static_cast<std::size_t>(kSweepFrames));
    double previous = 0.0;
    for (int i = 0; i < kSweepFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(jsonNumber(objects[i], "framenum"), i);
        if (i == 2 || i == 7)
            continue;
        // The true angle rises by 10 degrees a frame, so the measured ones must rise too: a
        // row holding another frame's result breaks the order.
        const double angle = jsonNumber(objects[i], "average_angle");
        EXPECT_GT(angle, previous);
        EXPECT_NEAR(angle, 30.0 + 10.0 * i, 8.0);
        previous = angle;
    }
}

// A video of the camera recorder is measured like any other: every frame, in order, at
// the recorder's frame rate.
TEST_F(CliAnalyseTest, RecordedVideoIsMeasuredFrameByFrame)
{
    TempFolder temp;
    ASSERT_GT(fs::file_size(input("recorded.avi")), 2u * 64u * 1024u);
    const CliRun run = runCli({"analyse", input("recorded.avi"), "--format", "jsonl", "--roi", synth::roiArgument(sweepRoi_)},
                              temp.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto objects = lines(run.out);
    ASSERT_EQ(objects.size(), static_cast<std::size_t>(kSweepFrames));
    for (int i = 0; i < kSweepFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(jsonNumber(objects[i], "framenum"), i);
        EXPECT_NEAR(jsonNumber(objects[i], "time"), i / 2.5, 1e-9);
        if (i == 2 || i == 7)
            EXPECT_TRUE(jsonValue(objects[i], "error"));
        else
            EXPECT_NEAR(jsonNumber(objects[i], "average_angle"), 30.0 + 10.0 * i, 8.0);
    }
}

struct RangeCase {
    const char* name;
    const char* frames;
    int first;   // first frame measured
    int count;   // frames measured
    const char* note; // standard error's first line, if any
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.frames; }

class CliFrameRangeTest : public CliAnalyseTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(CliFrameRangeTest, SelectsFrames)
{
    const RangeCase& c = GetParam();
    TempFolder temp;
    const CliRun run = runCli({"analyse", input("sweep.avi"), "--format", "jsonl", "--frames", c.frames, "--roi",
                               synth::roiArgument(sweepRoi_)},
                              temp.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto objects = lines(run.out);
    ASSERT_EQ(objects.size(), static_cast<std::size_t>(c.count));
    for (int i = 0; i < c.count; ++i)
        EXPECT_EQ(jsonNumber(objects[static_cast<std::size_t>(i)], "framenum"), c.first + i);
    if (c.count > 0 && c.first == 3) {
        EXPECT_NEAR(jsonNumber(objects[0], "average_angle"), 60.0, 4.0);
    }
    const auto errors = lines(run.err);
    if (c.note) {
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0], "nembra-ca: " + input("sweep.avi") + ": " + c.note);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, CliFrameRangeTest,
    ::testing::Values(RangeCase{"Middle", "3:5", 3, 3, nullptr}, RangeCase{"OneFrame", "4", 4, 1, nullptr},
                      RangeCase{"ToTheEnd", "11:", 11, 2, nullptr},
                      // one past the last frame does not fit an int: counted without overflow
                      RangeCase{"UpToTheLargestInt", "0:2147483647", 0, 13, nullptr},
                      RangeCase{"BeyondTheVideo", "20:30", 0, 0, "no frames in the chosen range"}),
    [](const auto& info) { return std::string(info.param.name); });

// A header can claim any number of frames; 2^32 - 1 does not fit the frame counter. The
// claim counts as unknown, and the frames that are there are read.
TEST_F(CliAnalyseTest, HeaderClaimingFourBillionFramesIsReadToItsEnd)
{
    TempFolder temp;
    std::string video = readFile(input("sweep.avi"));
    const auto patch = [&](const std::string& chunk, std::size_t offset) {
        const std::size_t at = video.find(chunk);
        ASSERT_NE(at, std::string::npos) << chunk;
        video.replace(at + 8 + offset, 4, std::string(4, '\xff'));
    };
    patch("avih", 16); // the main header's frame count
    patch("strh", 32); // the video stream's length
    writeFile(temp.path() / "claims.avi", video);
    for (const char* frames : {"0:", "2:4"}) {
        SCOPED_TRACE(frames);
        const CliRun run = runCli({"analyse", "claims.avi", "--format", "jsonl", "--frames", frames, "--roi",
                                   synth::roiArgument(sweepRoi_)},
                                  temp.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(lines(run.out).size(), std::string(frames) == "0:" ? 13u : 3u);
    }
}

TEST_F(CliAnalyseTest, PendantDropGivesTheSurfaceTension)
{
    TempFolder temp;
    const double truth = synth::surfaceTension(0.25, 120.0, 0.01, 0.998, 0.00126);
    const CliRun run = runCli({"analyse", input("pendant.png"), "--type", "pendant", "--format", "jsonl",
                               "--mm-per-pixel", "0.01", "--roi", synth::roiArgument(pendantTruth_.roi)},
                              temp.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto objects = lines(run.out);
    ASSERT_EQ(objects.size(), 1u);
    // The densities and the scale reach the formula: delta rho g (best rad * scale)^2 / best b.
    const double radius = jsonNumber(objects[0], "best rad") * 0.01 / 1000.0;
    const double expected = (0.998 - 0.00126) * 1000.0 * 9.80665 * radius * radius / jsonNumber(objects[0], "best b") * 1000.0;
    EXPECT_NEAR(jsonNumber(objects[0], "surface tension"), expected, 1e-9 * expected);
    // And the search finds a drop close to the one drawn (its grid steps are 0.01 in B and
    // in the radius factor, so a few per cent is what it can do).
    EXPECT_NEAR(jsonNumber(objects[0], "surface tension"), truth, 0.1 * truth);
    EXPECT_NEAR(jsonNumber(objects[0], "best b"), 0.25, 0.021);
    EXPECT_NEAR(jsonNumber(objects[0], "best rad"), 120.0, 3.0);

    // The CSV has the pendant columns.
    const CliRun csv = runCli({"analyse", input("pendant.png"), "--type", "pendant", "--mm-per-pixel", "0.01",
                               "--roi", synth::roiArgument(pendantTruth_.roi)},
                              temp.path());
    const auto rows = parseCsv(csv.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Frame Number", "Time (s)", "Surface Tension (mN/m)", "RMSE",
                                                 "Drop Volume (\u00B5L)", "Method",
                                                 "Surface Tension Uncertainty (mN/m)", "Error"}));
    EXPECT_EQ(std::stod(rows[1][2]), jsonNumber(objects[0], "surface tension"));
}

// A box reaching up the needle: the liquid still ends where the drop meets the needle.
TEST_F(CliAnalyseTest, PendantVolumeEndsAtTheNeedle)
{
    TempFolder temp;
    const double truth = synth::microlitres(pendantTruth_.volumePx3, 0.01);
    for (const double needleRows : {10.0, 80.0}) {
        synth::Roi roi = pendantTruth_.roi;
        const double top = std::floor(pendantTruth_.needleY) - needleRows;
        roi.height += roi.y - top;
        roi.y = top;
        const CliRun run = runCli({"analyse", input("pendant.png"), "--type", "pendant", "--format", "jsonl",
                                   "--mm-per-pixel", "0.01", "--roi", synth::roiArgument(roi)},
                                  temp.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto objects = lines(run.out);
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_NEAR(jsonNumber(objects[0], "drop volume"), truth, 0.015 * truth) << needleRows << " needle rows";
    }
}

TEST_F(CliAnalyseTest, RealVideoIsRead)
{
    const fs::path video = fs::path(NEMBRA_REAL_DATA_DIR) / "sessile-drop-analysis" / "Sample.avi";
    if (!fs::exists(video))
        GTEST_SKIP() << "real data not available";
    TempFolder temp;
    const CliRun run = runCli({"analyse", video.string(), "--frames", "0:2", "--format", "jsonl"}, temp.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto objects = lines(run.out);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(jsonNumber(objects[2], "time"), 2 * (1.0 / 25.0));
}

// A camera's video whose codec FFmpeg decodes on threads of its own, measured by several
// jobs: under ThreadSanitizer this is the run where the decoder's threads, the pipeline's
// and the recycled frame buffers all meet.
TEST_F(CliAnalyseTest, RealVideoWithSeveralJobs)
{
    const fs::path video = fs::path(NEMBRA_REAL_DATA_DIR) / "sessile-drop-analysis" / "Sample.avi";
    if (!fs::exists(video))
        GTEST_SKIP() << "real data not available";
    TempFolder temp;
    const CliRun run =
        runCli({"analyse", video.string(), "--frames", "0:59", "--jobs", "2", "--format", "jsonl"}, temp.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto objects = lines(run.out);
    ASSERT_EQ(objects.size(), 60u);
    for (std::size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(jsonNumber(objects[i], "framenum"), static_cast<double>(i));
}
