// SPDX-License-Identifier: GPL-3.0-or-later
#include "ContactAngleAnalyser.h"
#include "EngineError.h"
#include "ImageProcessing.h"
#include "NumberFormat.h"
#include "RefinedContactAngle.h"
#include "SyntheticDrop.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <filesystem>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <thread>

using namespace nembra;

namespace {

constexpr double kDeg = 180.0 / std::numbers::pi;

// A sessile drop drawn by the ground-truth generator: a cap of contact angle `angle` on a
// sphere of `radius` pixels standing on a substrate whose surface is the line y = substrateY.
// The ROI it suggests holds the whole drop and ends one row above that line.
struct CapPicture {
    cv::Mat frame; // 8-bit grey, dark drop on a light background
    RoiRect roi;
    synth::SessileTruth truth;
};

CapPicture drawCap(double angle, double radius, cv::Size size = {1000, 600}, double centreX = 500.0,
                   double substrateY = 520.0)
{
    synth::RenderStyle style;
    style.width = size.width;
    style.height = size.height;
    synth::SessileDrop drop;
    drop.contactAngleDeg = angle;
    drop.baseWidthPx = 2.0 * radius * std::sin(angle / kDeg);
    drop.centreX = centreX;
    drop.substrateY = substrateY;
    CapPicture picture;
    picture.frame = synth::renderSessile(drop, style, &picture.truth);
    const synth::Roi& roi = picture.truth.roi;
    picture.roi = {roi.x, roi.y, roi.width, roi.height};
    return picture;
}

// The three extreme points of an outline `width` wide and `height` high with its apex at row `top`.
EdgePoints outline(int width, int height, int top = 10, int left = 50)
{
    return {{left, top + height}, {left + width / 2, top}, {left + width, top + height}};
}

struct OutlineCase {
    const char* name;
    int width, height;
    double circleRadius;
    double estimate; // degrees, to 2 decimals
    int fitType;
};

class CapEstimateTest : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(CapEstimateTest, FeaturesEstimateAndFitType)
{
    const OutlineCase& c = GetParam();
    const DropFeatures f = getDropFeatures(outline(c.width, c.height));
    EXPECT_EQ(f.highestY, 10);
    EXPECT_EQ(f.lowestY, 10 + c.height);
    EXPECT_EQ(f.leftMostX, 50);
    EXPECT_EQ(f.rightMostX, 50 + c.width);
    EXPECT_EQ(f.heightFromWidestPoint, c.height);
    EXPECT_DOUBLE_EQ(f.halfWidth, c.width / 2.0);
    EXPECT_DOUBLE_EQ(f.middleX, 50 + c.width / 2.0);
    EXPECT_DOUBLE_EQ(f.middleY, 10 + c.width / 2.0);
    if (std::isinf(c.circleRadius)) {
        EXPECT_TRUE(std::isinf(f.circleRadius) && f.circleRadius > 0);
    } else {
        EXPECT_NEAR(f.circleRadius, c.circleRadius, 1e-4);
    }
    const double estimate = capAngleEstimate(f);
    EXPECT_EQ(roundHalfEven(estimate, 2), c.estimate);
    EXPECT_EQ(fitTypeFor(estimate), c.fitType);
}

INSTANTIATE_TEST_SUITE_P(
    Outlines, CapEstimateTest,
    ::testing::Values(OutlineCase{"w200_h40", 200, 40, 145.0, 43.60, 1},
                      OutlineCase{"w200_h8", 200, 8, 629.0, 9.15, 0},
                      OutlineCase{"w200_h100_hemisphere", 200, 100, 100.0, 90.0, 2},
                      // taller than a hemisphere: the obtuse branch (the acute one would read 55.52)
                      OutlineCase{"w200_h190", 200, 190, 121.3157894737, 124.48, 2},
                      OutlineCase{"w200_h0_flat", 200, 0, std::numeric_limits<double>::infinity(), 0.0, 0},
                      OutlineCase{"w201_h60_odd_width", 201, 60, 114.16875, 61.68, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CapEstimateTest, RisesSteadilyWithHeightSoSteepDropsNeverFallBackToFitType1)
{
    double previous = -1.0;
    int previousType = 0;
    for (int h = 1; h <= 600; ++h) {
        const double estimate = capAngleEstimate(getDropFeatures(outline(200, h)));
        EXPECT_GT(estimate, previous) << "height " << h;
        EXPECT_LT(estimate, 180.0);
        const int type = fitTypeFor(estimate);
        EXPECT_GE(type, previousType) << "height " << h;
        previous = estimate;
        previousType = type;
    }
}

TEST(DropFeaturesTest, MiddleYCountsFromTheBottomWhenTheApexIsOnTheTopRow)
{
    EXPECT_DOUBLE_EQ(getDropFeatures(outline(200, 40, 0)).middleY, 40 - 100.0);
    EXPECT_DOUBLE_EQ(getDropFeatures(outline(200, 40, 1)).middleY, 1 + 100.0);
    EXPECT_THROW(getDropFeatures({}), EngineError);
}

TEST(FitTypeTest, Boundaries)
{
    EXPECT_EQ(fitTypeFor(9.999), 0);
    EXPECT_EQ(fitTypeFor(10.0), 1);
    EXPECT_EQ(fitTypeFor(59.999), 1);
    EXPECT_EQ(fitTypeFor(60.0), 2);
    EXPECT_EQ(fitTypeFor(std::nan("")), 2);
}

TEST(FitContactAngleTest, FlatDropTakesTheCapEstimateWithoutFitting)
{
    const DropFeatures f = getDropFeatures(outline(200, 8));
    const SidePoints side{{-100.0f, 8.0f}, {-50.0f, 2.0f}};
    const ContactAngleFit fit = fitContactAngle(side, {}, f, 30.0);
    EXPECT_EQ(fit.fitType, 0);
    // A cap 200 wide and 8 high lies on a circle of radius 4 + 200^2 / 64 = 629, whose chord of
    // half length 100 meets the baseline at asin(100 / 629) = 9.15 degrees.
    EXPECT_NEAR(fit.leftAngle, std::asin(100.0 / 629.0) * kDeg, 1e-9);
    EXPECT_NEAR(fit.leftAngle, 9.15, 0.005);
    EXPECT_EQ(fit.rightAngle, fit.leftAngle);
    EXPECT_EQ(fit.leftRmse, 0.0);
    EXPECT_EQ(fit.rightRmse, 0.0);
    EXPECT_TRUE(fit.leftFit.empty());
    EXPECT_TRUE(fit.rightFit.empty());
    EXPECT_EQ(fit.contactPoints[0], cv::Point2d(50.0, 40.0)); // (left most x, depth + highest y)
    EXPECT_EQ(fit.contactPoints[1], cv::Point2d(250.0, 40.0));
}

// Side points (apex frame) of a profile v = 2u - u^2/64 measured from the outermost, lowest
// point (X, Y) = (90, 40): a degree-4 fit is exact, the root nearest 0 is u0 = 0 and the
// tangent there rises at atan(2).
SidePoints parabolaSide(bool left)
{
    SidePoints side;
    for (int u = 0; u <= 60; ++u) {
        const float x = 90.0f - static_cast<float>(u);
        side.emplace_back(left ? -x : x, 40.0f - (2.0f * u - u * u / 64.0f));
    }
    return side;
}

TEST(FitContactAngleTest, HeightOverPositionFitOnAnExactProfile)
{
    const DropFeatures f = getDropFeatures(outline(200, 40)); // fit type 1, middle x 150, top 10
    const ContactAngleFit fit = fitContactAngle(parabolaSide(true), parabolaSide(false), f, 50.0);
    ASSERT_EQ(fit.fitType, 1);
    EXPECT_NEAR(fit.leftAngle, std::atan(2.0) * kDeg, 1e-6);
    EXPECT_NEAR(fit.rightAngle, std::atan(2.0) * kDeg, 1e-6);
    EXPECT_LT(fit.leftRmse, 1e-9);
    EXPECT_LT(fit.rightRmse, 1e-9);
    // Contact at the side's lowest point: x = middle x -/+ X, y = Y + highest y.
    EXPECT_NEAR(fit.contactPoints[0].x, 60.0, 1e-6);
    EXPECT_NEAR(fit.contactPoints[0].y, 50.0, 1e-9);
    EXPECT_NEAR(fit.contactPoints[1].x, 240.0, 1e-6);
    // The top tenth (6 of 61 points) is not fitted; the curve runs from the contact inwards.
    ASSERT_EQ(fit.leftFit.size(), 55u);
    EXPECT_NEAR(fit.leftFit.front().x, 60.0, 1e-9);
    EXPECT_NEAR(fit.leftFit.front().y, 50.0, 1e-6);
    EXPECT_NEAR(fit.rightFit.back().x, 240.0 - 54.0, 1e-9);
}

// Side points on a circle of radius 100 about the apex: Q is constant and the tangent is the
// chord between two test points around phi_max = 1.2 rad.
SidePoints arcSide(bool left)
{
    SidePoints side;
    for (int i = 0; i <= 100; ++i) {
        const double phi = 0.2 + 0.01 * i;
        const double x = 100.0 * std::cos(phi);
        side.emplace_back(static_cast<float>(left ? -x : x), static_cast<float>(100.0 * std::sin(phi)));
    }
    return side;
}

struct PolarCase {
    const char* name;
    double baselineDepth;
    double angle;   // degrees
    double contactPhi; // polar angle of the contact test point, radians
};

class PolarFitTest : public ::testing::TestWithParam<PolarCase> {};

TEST_P(PolarFitTest, RadiusOverAngleFitOnACircle)
{
    const PolarCase& c = GetParam();
    const SidePoints left = arcSide(true), right = arcSide(false);
    // Exact phi_max as the fit sees it (from the float coordinates).
    const double phiMax = std::atan2(right.back().y, right.back().x);
    const DropFeatures f = getDropFeatures(outline(200, 100)); // fit type 2, middle x 150, top 10
    const ContactAngleFit fit = fitContactAngle(left, right, f, c.baselineDepth);
    ASSERT_EQ(fit.fitType, 2);
    EXPECT_NEAR(fit.leftAngle, c.angle + (phiMax - 1.2) * kDeg, 1e-3);
    EXPECT_NEAR(fit.rightAngle, fit.leftAngle, 1e-9);
    EXPECT_LT(fit.rightRmse, 1e-5); // float side coordinates
    const double phi = phiMax - 1.2 + c.contactPhi;
    EXPECT_NEAR(fit.contactPoints[1].x, 150.0 + 100.0 * std::cos(phi), 1e-3);
    EXPECT_NEAR(fit.contactPoints[1].y, 10.0 + 100.0 * std::sin(phi), 1e-3);
    EXPECT_NEAR(fit.contactPoints[0].x, 150.0 - 100.0 * std::cos(phi), 1e-3);
    // 91 remaining points, ordered from the apex downwards.
    ASSERT_EQ(fit.rightFit.size(), 91u);
    EXPECT_LT(fit.rightFit.front().y, fit.rightFit.back().y);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, PolarFitTest,
    ::testing::Values(
        // baseline below every test point: the last two (1.209, 1.210 rad), chord at 1.2095 rad + 90 deg
        PolarCase{"deep_baseline", 1000.0, 1.2095 * kDeg + 90.0, 1.21},
        // baseline above them: k = 0, whose predecessor is the last test point (1.19 -> 1.21 chord)
        PolarCase{"shallow_baseline", 0.0, 1.2 * kDeg + 90.0 - 180.0, 1.19}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FitContactAngleTest, EmptySideCannotBeFitted)
{
    const DropFeatures f = getDropFeatures(outline(200, 40));
    EXPECT_THROW(
        try { fitContactAngle({}, parabolaSide(false), f, 50.0); } catch (const EngineError& e) {
            EXPECT_STREQ(e.what(), "Can't Fit Left");
            throw;
        },
        EngineError);
    EXPECT_THROW(
        try { fitContactAngle(parabolaSide(true), {}, f, 50.0); } catch (const EngineError& e) {
            EXPECT_STREQ(e.what(), "Can't Fit Right");
            throw;
        },
        EngineError);
}

TEST(CalcLinesTest, LinesRiseFromTheContactPoints)
{
    const TangentLines lines = calcLines({cv::Point2d(10, 100), cv::Point2d(300, 100)}, 30.0, 120.0, 200.0);
    EXPECT_EQ(lines.left[0], cv::Point2d(10, 100));
    EXPECT_NEAR(lines.left[1].x, 183.205, 5e-4);
    EXPECT_NEAR(lines.left[1].y, 0.000, 5e-4);
    EXPECT_EQ(lines.right[0], cv::Point2d(300, 100));
    EXPECT_NEAR(lines.right[1].x, 400.000, 5e-4);
    EXPECT_NEAR(lines.right[1].y, -73.205, 5e-4);
}

// ROI images (already prepared: drop bright on dark) that make analyseFrame fail.
cv::Mat blank() { return cv::Mat(200, 300, CV_8UC1, cv::Scalar(0)); }

cv::Mat singlePixel()
{
    cv::Mat m = blank();
    m.at<unsigned char>(100, 150) = 255; // Canny rings it with 8 edge pixels
    return m;
}

cv::Mat brightLowerHalf()
{
    cv::Mat m = blank();
    m.rowRange(100, 200).setTo(255); // every edge point on one row: height 0
    return m;
}

// A drop at one end of the picture plus a lone bright pixel in the far top corner: that
// pixel's edge is the only thing left of (or right of) the middle line.
cv::Mat dropWithCornerSpeck(cv::Size size, cv::Point centre, cv::Size axes, bool mirrored)
{
    cv::Mat m(size, CV_8UC1, cv::Scalar(0));
    cv::ellipse(m, centre, axes, 0, 180, 360, cv::Scalar(255), cv::FILLED);
    m.rowRange(centre.y, size.height).setTo(0);
    m.at<unsigned char>(0, 0) = 255;
    if (mirrored)
        cv::flip(m, m, 1);
    return m;
}

struct FailureCase {
    const char* name;
    std::function<cv::Mat()> image;
    const char* text;
};

class AnalyseFrameFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AnalyseFrameFailureTest, FailsWithItsText)
{
    const AnalyserContact analyser;
    try {
        analyser.analyseFrame(GetParam().image(), 7);
        ADD_FAILURE() << "no failure";
    } catch (const EngineError& e) {
        EXPECT_STREQ(e.what(), GetParam().text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, AnalyseFrameFailureTest,
    ::testing::Values(
        FailureCase{"blank", blank, "No Edge Detected"},
        FailureCase{"fewer_than_20_edge_points", singlePixel, "Can't find edges"},
        FailureCase{"flat_line", brightLowerHalf, "Left Angle Error"},
        // flat drop (fit type 1): the one-point side fits the zero polynomial, which has no root
        FailureCase{"no_real_root_left", [] { return dropWithCornerSpeck({1400, 120}, {1000, 100}, {300, 60}, false); },
                    "Error in Polynomial Fit"},
        FailureCase{"no_real_root_right", [] { return dropWithCornerSpeck({1400, 120}, {1000, 100}, {300, 60}, true); },
                    "Error in Polynomial Fit"},
        // steep drop (fit type 2): a one-point side gives a one-point curve
        FailureCase{"too_few_left", [] { return dropWithCornerSpeck({400, 300}, {300, 280}, {90, 80}, false); },
                    "Can't Fit Left"},
        FailureCase{"too_few_right", [] { return dropWithCornerSpeck({400, 300}, {300, 280}, {90, 80}, true); },
                    "Can't Fit Right"},
        FailureCase{"empty_image", [] { return cv::Mat(); }, "The ROI image is empty"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SyntheticCase {
    double angle;       // true contact angle of the cap on the substrate, degrees
    double radius;      // circle radius, pixels
    int fitType;        // expected fit type, -1 where the estimate lies close to a boundary
};

class SyntheticDropTest : public ::testing::TestWithParam<SyntheticCase> {};

TEST_P(SyntheticDropTest, MeasuresTheCapAngleAtTheRoiBottom)
{
    const SyntheticCase& c = GetParam();
    const CapPicture drop = drawCap(c.angle, c.radius);
    PrepareOptions options;
    options.roi = drop.roi;
    const PreparedFrame prepared = prepareFrame(drop.frame, options);
    const ContactAngleResult r = AnalyserContact().analyseFrame(prepared.roiImage, 3);

    RecordProperty("angle1", formatFixed(r.angle1, 2));
    RecordProperty("angle2", formatFixed(r.angle2, 2));
    EXPECT_EQ(r.framenum, 3);
    if (c.fitType >= 0) {
        EXPECT_EQ(r.fitType, c.fitType);
    }
    EXPECT_NEAR(r.angle1, drop.truth.angleAtRoiBottomDeg, 2.5);
    EXPECT_NEAR(r.angle2, drop.truth.angleAtRoiBottomDeg, 2.5);
    EXPECT_NEAR(r.angle1, r.angle2, 1.0) << "the cap is symmetric";
    EXPECT_LT(r.leftRmse, 1.0);
    EXPECT_LT(r.rightRmse, 1.0);

    // Fitted contact points lie on the circle, close to the ROI's bottom edge (fit type 2 takes
    // a test point up to 0.01 rad past the last edge point). Pixel indices are the pixels'
    // top-left corners, so a pixel's centre lies half a pixel further.
    const cv::Point2d centre(drop.truth.sphereCentreX, drop.truth.sphereCentreY);
    const cv::Point2d origin = cv::Point2d(drop.roi.x, drop.roi.y) + cv::Point2d(0.5, 0.5);
    for (const cv::Point2d& contact : r.baseintercepts) {
        if (r.fitType == 0)
            break;
        EXPECT_NEAR(cv::norm(contact + origin - centre), drop.truth.sphereRadiusPx, 1.5) << contact;
        EXPECT_NEAR(contact.y, prepared.roiImage.rows, 4.0) << contact;
    }
    EXPECT_LT(r.leftContactPoint, centre.x - drop.roi.x);
    EXPECT_GT(r.rightContactPoint, centre.x - drop.roi.x);
    EXPECT_DOUBLE_EQ(r.dropWidth, roundHalfEven(std::abs(r.rightContactPoint - r.leftContactPoint), 1));
    EXPECT_DOUBLE_EQ(r.averageAngle, roundHalfEven(r.averageAngle, 2));
    EXPECT_NEAR(r.averageAngle, (r.angle1 + r.angle2) / 2.0, 0.0051);

    // Tangent lines: 200 pixels long from the unrounded contact points.
    EXPECT_EQ(r.leftLine[0], r.baseintercepts[0]);
    EXPECT_EQ(r.rightLine[0], r.baseintercepts[1]);
    EXPECT_NEAR(cv::norm(r.leftLine[1] - r.leftLine[0]), 200.0, 1e-9);
    EXPECT_NEAR(cv::norm(r.rightLine[1] - r.rightLine[0]), 200.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Caps, SyntheticDropTest,
                         ::testing::Values(SyntheticCase{10.0, 1150.0, 0}, SyntheticCase{30.0, 400.0, 1},
                                           SyntheticCase{60.0, 231.0, -1}, SyntheticCase{90.0, 200.0, 2},
                                           SyntheticCase{120.0, 220.0, 2}, SyntheticCase{150.0, 220.0, 2},
                                           SyntheticCase{170.0, 220.0, 2}),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param.angle)) + "deg"; });

// A 6 degree cap: flatter than 10 degrees, so the result is the spherical-cap estimate from
// the outline's width and height. The expected values come from the drawn sphere. Its
// outline is found in whole pixels: the height is counted from the apex pixel to the last
// row's pixel, up to one row less than the cap spans above the ROI's bottom edge, and one
// row of a 376 pixel wide cap moves the estimate by 0.6 degrees. The 3 x 3 blur lets the last
// row see the row below the ROI, where the cap is wider, so the outline's ends lie between
// the sphere's chord at the ROI's bottom edge and its chord one row lower.
TEST(SyntheticDropTest, FlatDropResultHasNoCurvesAndTheOutlineWidth)
{
    const CapPicture drop = drawCap(6.0, 1800.0);
    PrepareOptions options;
    options.roi = drop.roi;
    const cv::Mat roiImage = prepareFrame(drop.frame, options).roiImage;
    const ContactAngleResult r = AnalyserContact().analyseFrame(roiImage, 0);

    const double radius = drop.truth.sphereRadiusPx;
    const auto halfChordAt = [&](double y) {
        const double dy = drop.truth.sphereCentreY - y;
        return std::sqrt(radius * radius - dy * dy);
    };
    const double baseline = drop.roi.y + drop.roi.height;
    const double inner = halfChordAt(baseline), outer = halfChordAt(baseline + 1.0);
    ASSERT_EQ(r.fitType, 0);
    EXPECT_NEAR(r.angle1, drop.truth.angleAtRoiBottomDeg, 0.8);
    EXPECT_EQ(r.angle2, r.angle1);
    EXPECT_EQ(r.leftRmse, 0.0);
    EXPECT_EQ(r.rightRmse, 0.0);
    EXPECT_TRUE(r.leftFit.empty());
    EXPECT_TRUE(r.rightFit.empty());
    // Contact points: the outline's ends, at the depth of the ROI's height below the apex.
    const double centreX = drop.truth.sphereCentreX - drop.roi.x;
    EXPECT_GE(r.baseintercepts[0].x, centreX - outer - 1.0);
    EXPECT_LE(r.baseintercepts[0].x, centreX - inner + 1.0);
    EXPECT_GE(r.baseintercepts[1].x, centreX + inner - 1.0);
    EXPECT_LE(r.baseintercepts[1].x, centreX + outer + 1.0);
    const double apexRow = drop.truth.apexY - drop.roi.y;
    for (const cv::Point2d& contact : r.baseintercepts)
        EXPECT_NEAR(contact.y, roiImage.rows + apexRow, 1.5);
    EXPECT_EQ(r.dropWidth, r.baseintercepts[1].x - r.baseintercepts[0].x);
}

struct RealDropCase {
    const char* name;
    const char* file;    // below the real-data folder
    RoiRect roi;         // bottom edge two rows above the neck of the outline
    double angle;        // from the outline's slope just above the contact line, degrees
    double leftX, rightX; // outline columns at the ROI's bottom row
};

class RealDropTest : public ::testing::TestWithParam<RealDropCase> {};

TEST_P(RealDropTest, MeasuresNearTheOutlineSlope)
{
    const RealDropCase& c = GetParam();
    const std::filesystem::path file = std::filesystem::path(NEMBRA_REAL_DATA_DIR) / c.file;
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "real drop pictures not available";
    cv::Mat grey;
    cv::cvtColor(cv::imread(file.string()), grey, cv::COLOR_RGB2GRAY); // the program's grey conversion
    PrepareOptions options;
    options.roi = c.roi;
    const ContactAngleResult r = AnalyserContact().analyseFrame(prepareFrame(grey, options).roiImage, 0);
    RecordProperty("angle1", formatFixed(r.angle1, 2));
    RecordProperty("angle2", formatFixed(r.angle2, 2));
    EXPECT_EQ(r.fitType, 2);
    EXPECT_NEAR(r.angle1, c.angle, 5.0);
    EXPECT_NEAR(r.angle2, c.angle, 5.0);
    EXPECT_NEAR(r.leftContactPoint + c.roi.x, c.leftX, 3.0);
    EXPECT_NEAR(r.rightContactPoint + c.roi.x, c.rightX, 3.0);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, RealDropTest,
    ::testing::Values(
        // large drop, left outline 8 columns over the last 24 rows: about 108 degrees
        RealDropCase{"droppy_sample", "droppy/sample.jpg", {10.0, 10.0, 700.0, 368.0}, 108.0, 90.0, 602.0},
        // nearly spherical drop, taller than half its width; left outline 13 columns over the
        // last 8 rows: about 148 degrees
        RealDropCase{"droppy_oleo", "droppy/25FA-Oleo-04.png", {250.0, 200.0, 350.0, 224.0}, 149.0, 353.0, 480.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Results that cannot be true are failures with their reason, for the standard method: the
// cases the standard fit reported as numbers before. A level drop turned by half a degree and
// measured so gives feet rows apart (the drawn sweep of the batch tests, 80 to 130 degrees);
// two real pictures (skipped without the data) give a left angle of -19.5 degrees for a flat
// drop and a one-pixel dust speck taken for the drop. The refined measurement finds the drop
// on its substrate line in both.
struct ImpossibleCase {
    const char* name;
    const char* file; // under the external pictures' folder; empty: drawn
    RoiRect roi;
    const char* text;
};

class ImpossibleResultTest : public ::testing::TestWithParam<ImpossibleCase> {};

TEST_P(ImpossibleResultTest, IsAnErrorWithItsReason)
{
    const ImpossibleCase& c = GetParam();
    cv::Mat grey;
    PrepareOptions options;
    options.roi = c.roi;
    if (*c.file == '\0') {
        synth::RenderStyle style;
        style.width = 480;
        style.height = 270;
        synth::SessileDrop drop;
        drop.contactAngleDeg = 140.0; // the sweep's ROI, that of its tallest drop
        drop.baseWidthPx = 160.0;
        synth::SessileTruth truth;
        synth::renderSessile(drop, style, &truth);
        options.roi = {truth.roi.x, truth.roi.y, truth.roi.width, truth.roi.height};
        drop.contactAngleDeg = 100.0;
        grey = synth::renderSessile(drop, style, &truth);
        options.rotation = 0.5;
    } else {
        const std::filesystem::path file =
            std::filesystem::path(NEMBRA_REAL_DATA_DIR) / "../external/opendrop-ml" / c.file;
        if (!std::filesystem::exists(file))
            GTEST_SKIP() << "external drop pictures not available";
        grey = cv::imread(file.string(), cv::IMREAD_GRAYSCALE);
    }
    try {
        AnalyserContact().analyseFrame(prepareFrame(grey, options).roiImage, 0);
        ADD_FAILURE() << "measured";
    } catch (const EngineError& e) {
        EXPECT_STREQ(e.what(), c.text);
    }
    if (*c.file == '\0')
        return;
    options.rowsBelow = refinedRowsBelow(options.roi.width);
    const PreparedFrame prepared = prepareFrame(grey, options);
    ContactOptions refined;
    refined.method = MeasurementMethod::Refined;
    refined.roiRows = prepared.roiImage.rows;
    const ContactAngleResult r = AnalyserContact().analyseFrame(prepared.extendedRoiImage, 0, refined);
    // The drop, not a speck (an angle outside 0-180 would have thrown above's error).
    EXPECT_GT(r.dropWidth, 150.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImpossibleResultTest,
    ::testing::Values(ImpossibleCase{"feet_rows_apart", "", {}, kFeetNotOnOneLine},
                      ImpossibleCase{"negative_left_angle", "180504_hopgsam1.png", {87, 319, 331, 75}, kLeftAngleOutside},
                      ImpossibleCase{"dust_speck", "a0018.png", {80, 89, 418, 321}, kDropTooNarrow}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnalyserContactTest, ThresholdsStartAtTheSliderDefaultsAndAreReplacedTogether)
{
    AnalyserContact analyser;
    EXPECT_EQ(analyser.thresholds(), std::make_pair(200, 100));
    analyser.setAnaThresh(40, 255);
    EXPECT_EQ(analyser.thresholds(), std::make_pair(40, 255));
}

TEST(AnalyserContactTest, ConcurrentAnalysesSeeAConsistentThresholdPair)
{
    // Pairs A and B give different edges, and so does a torn mix of them; while one thread
    // keeps switching between A and B, every analysis must match A's or B's result.
    // The ROI spans the picture's width, so that the texture below gives low thresholds
    // plenty more to find.
    const CapPicture drop = drawCap(75.0, 150.0, {500, 300}, 250.0, 260.0);
    PrepareOptions options;
    options.roi = {20.0, std::floor(drop.truth.apexY) - 20.0, 460.0, 258.0 - (std::floor(drop.truth.apexY) - 20.0)};
    cv::Mat roiImage = prepareFrame(drop.frame, options).roiImage;
    cv::Mat noise(roiImage.size(), CV_8UC1);
    cv::randu(noise, 0, 40);
    roiImage += noise; // faint texture so that low thresholds pick up more edges

    const std::pair<int, int> a{250, 200}, b{30, 10};
    const auto edgesWith = [&](std::pair<int, int> t) { return getEdges(roiImage, t.first, t.second).size(); };
    const std::size_t edgesA = edgesWith(a), edgesB = edgesWith(b);
    ASSERT_NE(edgesA, edgesB);
    ASSERT_NE(edgesWith({a.first, b.second}), edgesA);
    ASSERT_NE(edgesWith({a.first, b.second}), edgesB);
    ASSERT_NE(edgesWith({b.first, a.second}), edgesA);
    ASSERT_NE(edgesWith({b.first, a.second}), edgesB);

    AnalyserContact analyser(a.first, a.second);
    std::atomic<bool> stop{false};
    std::thread switcher([&] {
        for (int i = 0; !stop; ++i)
            analyser.setAnaThresh(i % 2 ? b.first : a.first, i % 2 ? b.second : a.second);
    });
    std::atomic<int> mismatches{0}, runs{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
        workers.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                std::size_t n = 0;
                try {
                    n = analyser.analyseFrame(roiImage, i).edge.size();
                } catch (const EngineError&) {
                    continue; // a failed fit says nothing about the thresholds
                }
                ++runs;
                if (n != edgesA && n != edgesB)
                    ++mismatches;
            }
        });
    for (auto& t : workers)
        t.join();
    stop = true;
    switcher.join();
    EXPECT_GT(runs.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
