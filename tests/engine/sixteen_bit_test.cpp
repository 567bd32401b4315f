// SPDX-License-Identifier: GPL-3.0-or-later
// 16-bit frames measured at their full depth: the preparation stays 16-bit, the edges come
// from the 16-bit image with the thresholds scaled to its levels; a frame that holds only an
// 8-bit picture (every level 257 x v) is measured as that picture. The refined measurement
// finds its substrate line, places its edges and picks its thresholds at 16 bits as well.
#include "ContactAngleAnalyser.h"
#include "EdgeAnalyser.h"
#include "GreyConversion.h"
#include "ImageProcessing.h"
#include "PendantRun.h"
#include "RefinedContactAngle.h"
#include "SubpixelEdges.h"
#include "SubstrateLine.h"
#include "SyntheticDrop.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

using namespace nembra;

namespace {

cv::Mat wide(const cv::Mat& grey)
{
    cv::Mat out;
    grey.convertTo(out, CV_16U, 257.0);
    return out;
}

// What the 16-bit measurement gets: the drop the generator draws (8-bit), widened to 16
// bits with a few levels of its own added to every pixel, so that it holds more than 8 bits.
cv::Mat deepDrop(const cv::Mat& grey)
{
    cv::Mat out = wide(grey);
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x)
            out.at<std::uint16_t>(y, x) = static_cast<std::uint16_t>(
                std::min(65535, out.at<std::uint16_t>(y, x) + (x * 7 + y * 13) % 97));
    return out;
}

// The generator's sessile drop of `angle` degrees, `baseWidth` pixels across, in `style`.
cv::Mat drawnDrop(double angle, double baseWidth, const synth::RenderStyle& style, synth::SessileTruth& truth,
                  double reflectivity = 0.0)
{
    synth::SessileDrop drop;
    drop.contactAngleDeg = angle;
    drop.baseWidthPx = baseWidth;
    drop.reflectivity = reflectivity;
    return synth::renderSessile(drop, style, &truth);
}

struct DropCase {
    const char* name;
    double angle;
    double blur;
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class SixteenBitDropTest : public ::testing::TestWithParam<DropCase> {
protected:
    void SetUp() override
    {
        const DropCase& c = GetParam();
        synth::RenderStyle style;
        style.width = 640;
        style.height = 400;
        style.blurSigma = c.blur;
        grey = drawnDrop(c.angle, 220.0, style, truth);
        options.roi = {truth.roi.x, truth.roi.y, truth.roi.width, truth.roi.height};
    }

    cv::Mat grey;
    synth::SessileTruth truth;
    PrepareOptions options;
};

// The thresholds are scaled to 16-bit levels: the 16-bit image of exactly 257 x the 8-bit
// one gives the 8-bit edges, but where a gradient lies within rounding of a threshold.
TEST_P(SixteenBitDropTest, ThresholdsScaledToSixteenBitLevels)
{
    const cv::Mat edges8 = cannyEdges(prepareFrame(grey, options).roiImage, 200, 100);
    const cv::Mat edges16 = cannyEdges(prepareFrame(wide(grey), options).roiImage, 200, 100);
    ASSERT_EQ(edges16.type(), CV_8UC1);
    const int outline = cv::countNonZero(edges8);
    ASSERT_GT(outline, 200);
    cv::Mat differ;
    cv::compare(edges8, edges16, differ, cv::CMP_NE);
    EXPECT_LE(cv::countNonZero(differ), outline / 100) << "of " << outline;
}

// A frame of more than 8 bits is prepared and measured at 16 bits, and measures the drop
// as well as its 8-bit picture does.
TEST_P(SixteenBitDropTest, MeasuredAtSixteenBits)
{
    const cv::Mat deep = deepDrop(grey);
    ASSERT_EQ(reducedIfEightBit(deep).depth(), CV_16U);
    const PreparedFrame prepared = prepareFrame(deep, options);
    ASSERT_EQ(prepared.shown.type(), CV_16UC1);
    ASSERT_EQ(prepared.roiImage.type(), CV_16UC1);
    const AnalyserContact analyser(200, 100);
    const ContactAngleResult refined = analyser.analyseFrame(prepared.roiImage, 0, MeasurementMethod::Refined);
    EXPECT_NEAR(refined.angle1, truth.angleAtRoiBottomDeg, 0.5);
    EXPECT_NEAR(refined.angle2, truth.angleAtRoiBottomDeg, 0.5);
    const ContactAngleResult standard = analyser.analyseFrame(prepared.roiImage, 0, MeasurementMethod::Standard);
    EXPECT_NEAR(standard.averageAngle, truth.angleAtRoiBottomDeg, 2.5);
}

INSTANTIATE_TEST_SUITE_P(Drops, SixteenBitDropTest,
                         ::testing::Values(DropCase{"Sharp60", 60.0, 0.0}, DropCase{"Sharp120", 120.0, 0.0},
                                           DropCase{"Blurred90", 90.0, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// The refined contact angle of a drawn drop's frame (8 or 16 bits), its ROI ending 4 rows
// below the substrate line, with the rows below the ROI that the measurement looks into;
// the prepared image keeps the frame's depth.
ContactAngleResult refinedContact(const cv::Mat& frame, const synth::SessileTruth& truth,
                                  const synth::RenderStyle& style)
{
    const synth::Roi roi = synth::roiAroundDrop(truth, style, 4.0);
    PrepareOptions prepare;
    prepare.roi = {roi.x, roi.y, roi.width, roi.height};
    prepare.rowsBelow = refinedRowsBelow(roi.width);
    const PreparedFrame prepared = prepareFrame(frame, prepare);
    EXPECT_EQ(prepared.extendedRoiImage.depth(), frame.depth());
    ContactOptions options;
    options.method = MeasurementMethod::Refined;
    options.roiRows = prepared.roiImage.rows;
    return AnalyserContact().analyseFrame(prepared.extendedRoiImage, 0, options);
}

} // namespace

// The refined contact angle at 16 bits: a glossy, tilted substrate whose line lies 4 rows
// above the ROI's bottom edge. The 16-bit image of exactly 257 x the 8-bit one gives that
// one's line and angles; one of more than 8 bits measures the drop the generator drew.
struct RefinedCase {
    const char* name;
    double angle;
    double tilt;
    double reflectivity;
};

void PrintTo(const RefinedCase& c, std::ostream* os) { *os << c.name; }

class SixteenBitRefinedTest : public ::testing::TestWithParam<RefinedCase> {};

TEST_P(SixteenBitRefinedTest, SubstrateLineAndAnglesAtSixteenBits)
{
    const RefinedCase& c = GetParam();
    synth::RenderStyle style;
    style.tiltDegrees = c.tilt;
    synth::SessileTruth truth;
    const cv::Mat grey = drawnDrop(c.angle, 300.0, style, truth, c.reflectivity);
    const auto measure = [&](const cv::Mat& frame) { return refinedContact(frame, truth, style); };
    const ContactAngleResult narrow = measure(grey);
    const ContactAngleResult exact = measure(wide(grey));
    EXPECT_NEAR(exact.angle1, narrow.angle1, 0.05);
    EXPECT_NEAR(exact.angle2, narrow.angle2, 0.05);
    ASSERT_TRUE(exact.baselineHeight && narrow.baselineHeight && exact.baselineTilt);
    EXPECT_NEAR(*exact.baselineHeight, *narrow.baselineHeight, 0.05);
    EXPECT_NEAR(*exact.baselineTilt, truth.tiltDeg, 0.1);

    const ContactAngleResult deep = measure(deepDrop(grey));
    EXPECT_NEAR(deep.angle1, c.angle, 0.3);
    EXPECT_NEAR(deep.angle2, c.angle, 0.3);
    ASSERT_TRUE(deep.baselineTilt);
    EXPECT_NEAR(*deep.baselineTilt, truth.tiltDeg, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Drops, SixteenBitRefinedTest,
                         ::testing::Values(RefinedCase{"Matt40", 40.0, 0.0, 0.0},
                                           RefinedCase{"Glossy110", 110.0, 0.0, 0.6},
                                           RefinedCase{"TiltedGlossy75", 75.0, 2.0, 0.6}),
                         [](const auto& info) { return std::string(info.param.name); });

// A leaning drop at 16 bits: a cap sheared about the substrate line, its sides 60 and 80
// degrees, on a glossy substrate tilted by 1 degree. Its sides are fitted apart at both
// depths; the 16-bit image of exactly 257 x the 8-bit one gives that one's angles, and one
// of more than 8 bits the two angles the generator drew.
TEST(SixteenBitShearedCapTest, SidesFittedApartAtSixteenBits)
{
    synth::RenderStyle style;
    style.tiltDegrees = 1.0;
    const synth::ShearedCap cap = synth::shearedCap(60.0, 80.0);
    synth::SessileDrop drop;
    drop.contactAngleDeg = cap.capAngleDeg;
    drop.shear = cap.shear;
    drop.baseWidthPx = 600.0;
    drop.reflectivity = 0.6;
    synth::SessileTruth truth;
    const cv::Mat grey = synth::renderSessile(drop, style, &truth);
    const auto measure = [&](const cv::Mat& frame) { return refinedContact(frame, truth, style); };
    const ContactAngleResult narrow = measure(grey);
    const ContactAngleResult exact = measure(wide(grey));
    EXPECT_EQ(narrow.axisymmetric, false);
    EXPECT_EQ(exact.axisymmetric, false);
    EXPECT_NEAR(exact.angle1, narrow.angle1, 0.05);
    EXPECT_NEAR(exact.angle2, narrow.angle2, 0.05);

    const ContactAngleResult deep = measure(deepDrop(grey));
    EXPECT_EQ(deep.axisymmetric, false);
    EXPECT_NEAR(deep.angle1, truth.leftAngleDeg, 0.3);
    EXPECT_NEAR(deep.angle2, truth.rightAngleDeg, 0.3);
    ASSERT_TRUE(deep.baselineTilt);
    EXPECT_NEAR(*deep.baselineTilt, truth.tiltDeg, 0.1);
}

// The substrate line's steps are judged in 8-bit levels at both depths: a level step between
// rows 29 and 30 of `contrast` levels, across a picture whose width no whole number of
// eight-column vectors fills, is the line at row 29.5 when it is strong enough (7 levels) and
// no line when it is weaker than the least step (5 levels), in the 8-bit picture and in its
// 16-bit picture of 257 x its levels alike. A ramp of 2 levels a row about the expected row,
// whose rows two apart differ by less than a step's must, is no line at either depth either.
TEST(SixteenBitSubstrateLineTest, StepsJudgedInEightBitLevels)
{
    LineSearch search;
    search.expectedRow = 30.0;
    for (const int contrast : {5, 7, 60}) {
        SCOPED_TRACE(::testing::Message() << contrast << " levels");
        cv::Mat grey(60, 203, CV_8UC1, cv::Scalar(150));
        grey.rowRange(30, 60).setTo(150 - contrast);
        const std::optional<SubstrateLine> narrow = findSubstrateLine(grey, search);
        const std::optional<SubstrateLine> deep = findSubstrateLine(wide(grey), search);
        if (contrast < 6) {
            EXPECT_FALSE(narrow);
            EXPECT_FALSE(deep);
            continue;
        }
        ASSERT_TRUE(narrow && deep);
        EXPECT_NEAR(narrow->rowAt(101.0), 29.5, 0.01);
        EXPECT_NEAR(deep->rowAt(101.0), 29.5, 0.01);
        EXPECT_NEAR(narrow->slope, 0.0, 1e-6);
        EXPECT_NEAR(deep->slope, 0.0, 1e-6);
        EXPECT_EQ(deep->samples, narrow->samples);
    }
    cv::Mat ramp(60, 203, CV_8UC1);
    for (int y = 0; y < ramp.rows; ++y)
        ramp.row(y).setTo(100 + 2 * std::clamp(y, 22, 38));
    EXPECT_FALSE(findSubstrateLine(ramp, search));
    EXPECT_FALSE(findSubstrateLine(wide(ramp), search));
}

// The thresholds picked from a picture are in 8-bit levels at both depths: a 16-bit image of
// 257 x an 8-bit one gets that one's, up to rounding.
TEST(SixteenBitRefinedThresholdsTest, PickedInEightBitLevels)
{
    synth::RenderStyle style;
    style.blurSigma = 2.0;
    synth::SessileTruth truth;
    const cv::Mat grey = drawnDrop(70.0, 260.0, style, truth);
    PrepareOptions prepare;
    prepare.roi = {truth.roi.x, truth.roi.y, truth.roi.width, truth.roi.height};
    const auto [high8, low8] = autoThresholds(prepareFrame(grey, prepare).roiImage);
    const auto [high16, low16] = autoThresholds(prepareFrame(wide(grey), prepare).roiImage);
    ASSERT_LT(high8, 200); // a blurred edge: lower than the default pair
    EXPECT_NEAR(high16, high8, 1);
    EXPECT_NEAR(low16, low8, 1);
}

// A 16-bit frame that holds an 8-bit picture goes on as that picture.
TEST(ReducedIfEightBitTest, OnlyFramesWithNothingBeyondEightBits)
{
    cv::Mat grey(6, 7, CV_8UC1);
    cv::randu(grey, 0, 256);
    grey.at<uchar>(0, 0) = 255;
    cv::Mat shifted;
    grey.convertTo(shifted, CV_16U, 256.0);
    for (const cv::Mat& sixteen : {wide(grey), shifted}) {
        const cv::Mat reduced = reducedIfEightBit(sixteen);
        ASSERT_EQ(reduced.type(), CV_8UC1);
        EXPECT_EQ(cv::norm(reduced, grey, cv::NORM_INF), 0.0);
    }
    cv::Mat colour;
    cv::merge(std::vector<cv::Mat>{wide(grey), wide(grey), wide(grey)}, colour);
    EXPECT_EQ(reducedIfEightBit(colour).type(), CV_8UC3);
    // One level beyond 8 bits keeps the frame as it is, whichever channel holds it.
    cv::Mat deeper = wide(grey);
    deeper.at<std::uint16_t>(5, 6) += 1;
    EXPECT_EQ(reducedIfEightBit(deeper).data, deeper.data);
    colour.at<cv::Vec3w>(2, 3)[2] += 1;
    EXPECT_EQ(reducedIfEightBit(colour).depth(), CV_16U);
    EXPECT_EQ(reducedIfEightBit(grey).data, grey.data);
}

TEST(SixteenBitPendantTest, SurfaceTensionAtSixteenBits)
{
    synth::RenderStyle style;
    style.width = 480;
    style.height = 480;
    synth::PendantDrop drop;
    drop.b = 0.25;
    drop.apexRadiusPx = 90.0;
    synth::PendantTruth truth;
    const cv::Mat grey = synth::renderPendant(drop, style, &truth);
    PrepareOptions options;
    options.roi = {truth.roi.x, truth.roi.y, truth.roi.width, truth.roi.height};
    PendantRunInputs inputs;
    inputs.mm_per_pixel = 0.01;
    inputs.drop_density = 0.998;
    inputs.air_density = 0.00126;
    inputs.roi_image = prepareFrame(grey, options).roiImage;
    const auto narrow = pendAnaLoop(inputs);
    inputs.roi_image = prepareFrame(wide(grey), options).roiImage;
    const auto deep = pendAnaLoop(inputs);
    ASSERT_TRUE(narrow && deep);
    EXPECT_NEAR(deep->surface_tension, narrow->surface_tension, 1e-3 * narrow->surface_tension);
    EXPECT_EQ(deep->best_b, narrow->best_b);
    inputs.roi_image = prepareFrame(deepDrop(grey), options).roiImage;
    const auto deeper = pendAnaLoop(inputs);
    ASSERT_TRUE(deeper);
    EXPECT_NEAR(deeper->best_b, truth.b, 0.011);
}

// What the 16-bit image holds beyond 8 bits is used: an edge of 20 8-bit levels, a ramp 2
// pixels wide, is placed from its 16-bit levels to a hundredth of a pixel.
TEST(SixteenBitEdgesTest, PlacedFromTheSixteenBitLevels)
{
    const double edgeX = 40.3;
    cv::Mat ramp(60, 80, CV_16UC1);
    for (int x = 0; x < ramp.cols; ++x) {
        const double t = std::clamp((x - edgeX) / 2.0 + 0.5, 0.0, 1.0);
        ramp.col(x).setTo(std::round(257.0 * (100.0 + 20.0 * t)));
    }
    EdgePoints column;
    for (int y = 10; y < 50; ++y)
        column.emplace_back(static_cast<int>(std::lround(edgeX)), y);
    const std::vector<cv::Point2d> placed = subpixelEdges(ramp, column);
    ASSERT_EQ(placed.size(), column.size());
    for (const cv::Point2d& p : placed)
        EXPECT_NEAR(p.x, edgeX, 0.01);
}

TEST(SixteenBitPreparationTest, ThresholdAndRotationInSixteenBitLevels)
{
    cv::Mat frame(20, 20, CV_16UC1, cv::Scalar(128 * 257));
    frame(cv::Rect(0, 0, 10, 20)).setTo(129 * 257);
    PrepareOptions options;
    options.roi = {0, 0, 20, 20};
    options.binaryThreshold = 128; // 8-bit levels: above 128 x 257 is white
    const PreparedFrame binary = prepareFrame(frame, options);
    EXPECT_EQ(binary.shown.at<std::uint16_t>(5, 2), 65535);
    EXPECT_EQ(binary.shown.at<std::uint16_t>(5, 15), 0);
    // The corners a turn uncovers are white in 16-bit levels too.
    const cv::Mat turned = rotateByCentre(cv::Mat(40, 40, CV_16UC1, cv::Scalar(0)), 30.0);
    EXPECT_EQ(turned.at<std::uint16_t>(0, 0), 65535);
    // Grey conversion keeps the depth.
    cv::Mat colour(4, 4, CV_16UC3, cv::Scalar(257 * 10, 257 * 10, 257 * 10));
    const cv::Mat grey = toGrey(colour);
    EXPECT_EQ(grey.type(), CV_16UC1);
    EXPECT_EQ(grey.at<std::uint16_t>(1, 1), 2570);
}

} // namespace
