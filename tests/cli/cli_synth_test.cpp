// SPDX-License-Identifier: GPL-3.0-or-later
// nembra-ca synth: the pictures, videos and truth files it writes.

#include "CliTestSupport.h"
#include "SyntheticDrop.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <gtest/gtest.h>

using namespace clitest;

TEST(CliSynth, PictureAndTruthMatchTheRenderer)
{
    TempFolder temp;
    const CliRun run = runCli({"synth", "contact", "--angle", "120", "--base-width", "300", "--shear", "0.2",
                               "--size", "800x600", "--output", "drop.png"},
                              temp.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const cv::Mat written = cv::imread((temp.path() / "drop.png").string(), cv::IMREAD_GRAYSCALE);

    nembra::synth::RenderStyle style;
    style.width = 800;
    style.height = 600;
    nembra::synth::SessileDrop drop;
    drop.contactAngleDeg = 120.0;
    drop.baseWidthPx = 300.0;
    drop.shear = 0.2;
    nembra::synth::SessileTruth truth;
    const cv::Mat expected = nembra::synth::renderSessile(drop, style, &truth);
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_EQ(cv::norm(written, expected, cv::NORM_INF), 0.0);

    const std::string json = readFile(temp.path() / "drop.json");
    std::ostringstream arguments;
    arguments << "--type contact --roi " << truth.roi.x << "," << truth.roi.y << "," << truth.roi.width << ","
              << truth.roi.height;
    EXPECT_EQ(*jsonValue(json, "analyse arguments"), "\"" + arguments.str() + "\"");
    EXPECT_DOUBLE_EQ(jsonNumber(json, "contact angle"), 120.0);
    EXPECT_NEAR(jsonNumber(json, "left contact angle"), truth.leftAngleDeg, 1e-9);
    EXPECT_NEAR(jsonNumber(json, "right contact angle"), truth.rightAngleDeg, 1e-9);
    EXPECT_LT(truth.leftAngleDeg, 120.0); // the apex leans right: the left side flatter
    EXPECT_GT(truth.rightAngleDeg, 120.0);
    EXPECT_DOUBLE_EQ(jsonNumber(json, "cap height"), truth.heightPx);
}

// The angle runs evenly with both ends included: frame i has 40 + i * (60 - 40) / (3 - 1), which
// gives 40, 50 and 60. The angles are read from the truth file, not measured in the pictures.
TEST(CliSynth, VideoStepsTheAngleOverItsFrames)
{
    TempFolder temp;
    const CliRun run = runCli({"synth", "contact", "--angle", "40", "--angle-end", "60", "--frame-count", "3",
                               "--size", "640x360", "--base-width", "150", "--output", "sweep.avi"},
                              temp.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    cv::VideoCapture capture((temp.path() / "sweep.avi").string());
    ASSERT_TRUE(capture.isOpened());
    EXPECT_EQ(capture.get(cv::CAP_PROP_FOURCC), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
    int frames = 0;
    // Counts the frames that really decode, rather than relying on the count the container states.
    for (cv::Mat frame; capture.read(frame); ++frames)
        EXPECT_EQ(frame.size(), cv::Size(640, 360));
    EXPECT_EQ(frames, 3);

    const std::string json = readFile(temp.path() / "sweep.json");
    std::vector<double> angles;
    // Matches plain decimals only; a sign or an exponent would not be captured whole.
    const std::regex angle("\"contact angle\":([0-9.]+)");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), angle); it != std::sregex_iterator(); ++it)
        angles.push_back(std::stod((*it)[1].str()));
    EXPECT_EQ(angles, (std::vector<double>{40.0, 50.0, 60.0}));
}

TEST(CliSynth, RefusesToReplaceFilesWithoutForce)
{
    TempFolder temp;
    // Only the truth file is in the way, not the picture, so the refusal has to cover both outputs
    // before either is written.
    writeFile(temp.path() / "drop.json", "keep me");
    const std::vector<std::string> args = {"synth", "pendant", "--size", "320x240", "--apex-radius", "40",
                                           "--output", "drop.png"};
    EXPECT_EQ(runCli(args, temp.path()).exitCode, 2);
    EXPECT_EQ(readFile(temp.path() / "drop.json"), "keep me");
    EXPECT_FALSE(fs::exists(temp.path() / "drop.png")); // nothing half-done is left

    auto forced = args;
    forced.push_back("--force");
    EXPECT_EQ(runCli(forced, temp.path()).exitCode, 0);
    EXPECT_NE(readFile(temp.path() / "drop.json").find("\"type\":\"pendant\""), std::string::npos);
}

TEST(CliSynth, ImpossibleDropsAreUsageErrors)
{
    TempFolder temp;
    // A circle meeting the surface at 180 degrees only touches it, which leaves no base width.
    EXPECT_EQ(runCli({"synth", "contact", "--angle", "180", "--output", "a.png"}, temp.path()).exitCode, 2);
    EXPECT_EQ(runCli({"synth", "pendant", "--needle", "1.5", "--output", "a.png"}, temp.path()).exitCode, 2);
    EXPECT_EQ(runCli({"synth", "contact", "--output", "a.bmp"}, temp.path()).exitCode, 2);
    // B = 0.34 narrows to a neck of radius 0.49 apex radii (73 pixels for the default 150)
    // and widens again: no such drop hangs from a needle 40 pixels wide.
    EXPECT_EQ(runCli({"synth", "pendant", "--b", "0.34", "--needle-width", "40", "--output", "a.png"}, temp.path())
                  .exitCode,
              2);
    EXPECT_FALSE(fs::exists(temp.path() / "a.png"));
}
