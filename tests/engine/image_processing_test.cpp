// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineError.h"
#include "ImageProcessing.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <limits>

using namespace nembra;

namespace {

// A frame whose pixel value encodes its position, so a cut can be located exactly.
cv::Mat positionCoded(int rows, int cols)
{
    cv::Mat m(rows, cols, CV_8UC1);
    // One row down changes the value by 7 and one column across by 13, modulo 251, so a cut that
    // is off by a single row or column differs in its pixels. The modulus keeps values within a
    // byte.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            m.at<unsigned char>(r, c) = static_cast<unsigned char>((r * 7 + c * 13) % 251);
    return m;
}

// The rectangle is given as x, y, width, height in doubles, and may reach outside the frame or
// have no area.
struct RoiCase {
    const char* name;
    cv::Size frame;
    RoiRect roi;
    cv::Rect expected; // pixels inside the frame; empty for an empty cut
};

class GetRoiTest : public ::testing::TestWithParam<RoiCase> {};

TEST_P(GetRoiTest, CutsTruncatedRowsAndColumns)
{
    const RoiCase& c = GetParam();
    const cv::Mat frame = positionCoded(c.frame.height, c.frame.width);
    const cv::Mat cut = getROI(frame, c.roi);
    // Sizes are asserted first because cv::norm throws on matrices of different sizes. An empty
    // cut must have zero rows and zero columns, even where only one side of the rectangle is zero.
    ASSERT_EQ(cut.rows, c.expected.height);
    ASSERT_EQ(cut.cols, c.expected.width);
    if (!c.expected.empty()) {
        EXPECT_EQ(cv::norm(cut, frame(c.expected), cv::NORM_INF), 0.0);
    }
}

// Clipping follows truncation. For negative_origin_clipped the columns run from -10 to 20, leaving
// 0..19, and the rows end at -5.5 + 20 = 14.5, cut to 14, leaving 0..13. For past_right_and_bottom
// the ends 160 and 150 are pulled back to 100 and 80, which leaves 40 columns and 30 rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetRoiTest,
    ::testing::Values(
        RoiCase{"centred_half_of_full_hd", {1920, 1080}, {480.0, 270.0, 960.0, 540.0}, {480, 270, 960, 540}},
        // sums are formed before truncation: 10.0 + 100.5 -> rows 10..109, 10.5 + 100.5 -> rows 10..110
        RoiCase{"half_pixel_height", {200, 200}, {0.0, 10.0, 5.0, 100.5}, {0, 10, 5, 100}},
        RoiCase{"half_pixel_origin_and_height", {200, 200}, {0.0, 10.5, 5.0, 100.5}, {0, 10, 5, 101}},
        RoiCase{"three_baseline_down_steps", {400, 300}, {20.0, 50.0, 60.0, 101.5}, {20, 50, 60, 101}},
        RoiCase{"past_right_and_bottom", {100, 80}, {60.0, 50.0, 100.0, 100.0}, {60, 50, 40, 30}},
        RoiCase{"negative_origin_clipped", {100, 80}, {-10.0, -5.5, 30.0, 20.0}, {0, 0, 20, 14}},
        RoiCase{"zero_width", {100, 80}, {10.0, 10.0, 0.0, 20.0}, {}},
        RoiCase{"zero_height", {100, 80}, {10.0, 10.0, 20.0, 0.0}, {}},
        RoiCase{"inverted", {100, 80}, {50.0, 50.0, -20.0, 10.0}, {}},
        RoiCase{"wholly_outside", {100, 80}, {150.0, 10.0, 20.0, 10.0}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GetRoiTest, CutStaysValidAfterTheSourceIsReused)
{
    cv::Mat frame = positionCoded(50, 60);
    // A sub-matrix shares its parent's pixels, so the expected values must be cloned before the
    // frame is overwritten.
    const cv::Mat expected = frame(cv::Rect(5, 5, 20, 10)).clone();
    const cv::Mat cut = getROI(frame, {5.0, 5.0, 20.0, 10.0});
    // Overwriting is what exposes a cut that shares the frame's memory. Releasing alone would not,
    // since a sharing cut would keep the buffer alive through its reference count.
    frame.setTo(0);
    frame.release();
    EXPECT_EQ(cv::norm(cut, expected, cv::NORM_INF), 0.0);
}

TEST(GetRoiTest, NonFiniteRectangleIsRejected)
{
    const cv::Mat frame = positionCoded(10, 10);
    // Converting NaN or infinity to an integer is undefined in C++, so such values have to be
    // refused before the edges are truncated.
    EXPECT_THROW(getROI(frame, {std::numeric_limits<double>::quiet_NaN(), 0.0, 5.0, 5.0}), EngineError);
    EXPECT_THROW(getROI(frame, {0.0, 0.0, std::numeric_limits<double>::infinity(), 5.0}), EngineError);
}

TEST(RotateTest, TenDegreesLeavesWhiteCornersOnBlack)
{
    // With an all-black source, any white in the result must come from the fill of the area the
    // turned frame does not cover.
    const cv::Mat black(200, 300, CV_8UC1, cv::Scalar(0));
    const cv::Mat turned = rotateByCentre(black, 10.0);
    ASSERT_EQ(turned.size(), black.size());
    for (const cv::Point corner : {cv::Point(0, 0), cv::Point(299, 0), cv::Point(0, 199), cv::Point(299, 199)})
        EXPECT_EQ(turned.at<unsigned char>(corner), 255) << corner;
    // The arguments here are row, then column, so this is the middle of the frame; the corner
    // points above are x, then y.
    EXPECT_EQ(turned.at<unsigned char>(100, 150), 0);
}

TEST(RotateTest, ZeroDegreesAboutAnyPointChangesNothing)
{
    const cv::Mat frame = positionCoded(40, 70);
    // The pivot is off-centre and fractional, so an offset that did not cancel at zero degrees
    // would shift or blend the pixels.
    EXPECT_EQ(cv::norm(rotateByPoint(frame, 0.0, {12.5, 7.0}), frame, cv::NORM_INF), 0.0);
}

TEST(RotateTest, OddColumnCountTurnsAboutAHalfPixelCentre)
{
    // 101 x 51 pixels: centre (50.5, 25.5). A half turn maps pixel (x, y) to (101 - x, 51 - y);
    // a centre of (50, 25) would give (100 - x, 50 - y) instead.
    cv::Mat frame(51, 101, CV_8UC1, cv::Scalar(0));
    frame.at<unsigned char>(20, 10) = 200;
    const cv::Mat turned = rotateByCentre(frame, 180.0);
    // The marked pixel is x = 10, y = 20, so it lands on x = 101 - 10 = 91, y = 51 - 20 = 31. The
    // next check looks at (90, 30), where a centre of (50, 25) would have put it.
    EXPECT_EQ(turned.at<unsigned char>(31, 91), 200);
    EXPECT_EQ(turned.at<unsigned char>(30, 90), 0);
}

// Reference for the ROI image: the whole frame blurred, inverted, then cut.
cv::Mat referenceRoiImage(const cv::Mat& shown, const RoiRect& roi)
{
    cv::Mat blurred;
    // Blurring before the cut lets pixels on the edge of the rectangle draw on neighbours outside
    // it. Cutting first would make up those neighbours from the border rule and change the
    // outermost rows and columns.
    cv::GaussianBlur(shown, blurred, cv::Size(3, 3), 0);
    return getROI(255 - blurred, roi);
}

class PrepareFrameRoiTest : public ::testing::TestWithParam<RoiRect> {};

TEST_P(PrepareFrameRoiTest, MatchesBlurringTheWholeFrameThenCutting)
{
    cv::Mat frame(120, 160, CV_8UC1);
    cv::randu(frame, 0, 256);
    // A deep copy is needed to notice writes to the input; a plain assignment would share the
    // pixels and change along with them.
    const cv::Mat original = frame.clone();
    // Rotation and threshold keep their defaults. The reference is built from the untouched frame,
    // so the comparison also relies on those defaults leaving the picture unchanged.
    PrepareOptions options;
    options.roi = GetParam();
    const PreparedFrame p = prepareFrame(frame, options);
    const cv::Mat expected = referenceRoiImage(frame, options.roi);
    ASSERT_EQ(p.roiImage.size(), expected.size());
    EXPECT_EQ(cv::norm(p.roiImage, expected, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(frame, original, cv::NORM_INF), 0.0) << "input modified";
}

// The rectangles that touch the frame's border matter most: there the blur must use the border
// rule, while on their inner sides it must use the real neighbouring pixels. The one past the
// right edge is clipped to 10 columns and 10 rows.
INSTANTIATE_TEST_SUITE_P(Rois, PrepareFrameRoiTest,
                         ::testing::Values(RoiRect{40.0, 30.0, 60.0, 50.0},      // inside
                                           RoiRect{0.0, 0.0, 160.0, 120.0},      // whole frame
                                           RoiRect{0.0, 70.0, 30.0, 50.0},       // bottom-left corner
                                           RoiRect{150.0, 0.0, 40.0, 10.5},      // past the right edge
                                           RoiRect{10.0, 10.0, 1.0, 1.0}));      // one pixel

TEST(PrepareFrameRoiTest, RandomRoisMatchTheWholeFrameBlur)
{
    cv::RNG rng(20240607);
    for (int i = 0; i < 60; ++i) {
        cv::Mat frame(rng.uniform(8, 300), rng.uniform(8, 400), CV_8UC1);
        rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
        PrepareOptions options;
        // Origins may lie up to 5 pixels before the frame, and extents may run past its far sides,
        // so clipping can occur on all four. A rectangle can also miss the frame: x = -4.5 with
        // width 1.2 ends at -3.3, which gives an empty cut.
        options.roi = {rng.uniform(-5.0, frame.cols - 1.0), rng.uniform(-5.0, frame.rows - 1.0),
                       rng.uniform(1.0, frame.cols + 10.0), rng.uniform(1.0, frame.rows + 10.0)};
        const cv::Mat expected = referenceRoiImage(frame, options.roi);
        const PreparedFrame p = prepareFrame(frame, options);
        ASSERT_EQ(p.roiImage.size(), expected.size()) << i;
        // An empty result has no pixels to compare; the size check above already covers it.
        if (!expected.empty()) {
            ASSERT_EQ(cv::norm(p.roiImage, expected, cv::NORM_INF), 0.0) << i;
        }
    }
}

TEST(PrepareFrameTest, ZeroRotationShowsAnUnsharedCopyOfTheFrame)
{
    const cv::Mat frame = positionCoded(60, 80);
    PrepareOptions options;
    options.roi = {0.0, 0.0, 80.0, 60.0};
    const PreparedFrame p = prepareFrame(frame, options);
    EXPECT_EQ(cv::norm(p.shown, frame, cv::NORM_INF), 0.0);
    // Equal pixels alone would also hold for a shared matrix, so the buffer addresses are compared
    // too.
    EXPECT_NE(p.shown.data, frame.data);
}

TEST(PrepareFrameTest, SmallRotationTurnsTheFrame)
{
    const cv::Mat black(400, 600, CV_8UC1, cv::Scalar(0));
    PrepareOptions options;
    options.roi = {0.0, 0.0, 600.0, 400.0};
    // At this angle the frame's side edges, 300 pixels from the centre, move by only about 300 *
    // 0.0017 = 0.5 pixel. A corner may therefore be a blend of black and white, which is why the
    // check below asks for more than 0 and not for 255.
    options.rotation = 0.1;
    const PreparedFrame p = prepareFrame(black, options);
    EXPECT_EQ(cv::norm(p.shown, rotateByCentre(black, 0.1), cv::NORM_INF), 0.0);
    EXPECT_GT(p.shown.at<unsigned char>(0, 0), 0); // white creeps into the corners
    EXPECT_EQ(p.shown.at<unsigned char>(200, 300), 0);
}

TEST(PrepareFrameTest, BinaryThresholdSplitsAboveTheValue)
{
    // Left half 90, right half 91: with the slider at 90 they become 0 and 255 in the display,
    // and (blurred, inverted) 255 and 0 in the ROI image away from the boundary.
    cv::Mat frame(20, 40, CV_8UC1, cv::Scalar(90));
    frame.colRange(20, 40).setTo(91);
    PrepareOptions options;
    options.roi = {0.0, 0.0, 40.0, 20.0};
    // The comparison is strict: 90 is not above 90 and goes to 0, while 91 goes to 255.
    options.binaryThreshold = 90;
    const PreparedFrame p = prepareFrame(frame, options);
    EXPECT_EQ(p.shown.at<unsigned char>(10, 5), 0);
    EXPECT_EQ(p.shown.at<unsigned char>(10, 35), 255);
    EXPECT_EQ(p.roiImage.at<unsigned char>(10, 5), 255);
    EXPECT_EQ(p.roiImage.at<unsigned char>(10, 35), 0);

    // Clearing the optional switches thresholding off, so the grey levels come through and the ROI
    // image holds 255 - 91 = 164 on the right.
    options.binaryThreshold.reset();
    const PreparedFrame plain = prepareFrame(frame, options);
    EXPECT_EQ(plain.shown.at<unsigned char>(10, 5), 90);
    EXPECT_EQ(plain.roiImage.at<unsigned char>(10, 35), 255 - 91);
}

TEST(PrepareFrameTest, EmptyRoiGivesAnEmptyRoiImage)
{
    PrepareOptions options;
    // A zero width is a valid request and no error: the ROI image is empty, but the display
    // picture is still produced at full size.
    options.roi = {10.0, 10.0, 0.0, 5.0};
    const PreparedFrame p = prepareFrame(positionCoded(30, 30), options);
    EXPECT_TRUE(p.roiImage.empty());
    EXPECT_EQ(p.shown.size(), cv::Size(30, 30));
}

TEST(PrepareFrameTest, RejectsAnEmptyOrNon8BitFrameAndANonFiniteAngle)
{
    EXPECT_THROW(prepareFrame(cv::Mat(), {}), EngineError);
    EXPECT_THROW(prepareFrame(cv::Mat(10, 10, CV_32FC1, cv::Scalar(0)), {}), EngineError);
    PrepareOptions options;
    // The frame is valid here, so the exception has to come from the angle.
    options.rotation = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(prepareFrame(positionCoded(10, 10), options), EngineError);
}

TEST(PrepareFrameTest, RotationThenThresholdMatchesTheStepsOneByOne)
{
    cv::Mat frame(90, 120, CV_8UC1);
    cv::randu(frame, 0, 256);
    PrepareOptions options;
    options.roi = {10.0, 10.0, 100.0, 70.0};
    options.rotation = -7.5;
    options.binaryThreshold = 100;
    const PreparedFrame p = prepareFrame(frame, options);
    cv::Mat expected;
    // The order matters. Rotation interpolates and creates in-between greys, which the threshold
    // then forces to 0 or 255; thresholding first would leave those greys in the display.
    cv::threshold(rotateByCentre(frame, -7.5), expected, 100, 255, cv::THRESH_BINARY);
    EXPECT_EQ(cv::norm(p.shown, expected, cv::NORM_INF), 0.0);
    // The reference starts from the rotated and thresholded picture, so the ROI image must be
    // blurred after both steps and can hold greys again along black and white edges.
    EXPECT_EQ(cv::norm(p.roiImage, referenceRoiImage(expected, options.roi), cv::NORM_INF), 0.0);
}

} // namespace
