// SPDX-License-Identifier: GPL-3.0-or-later
#include "EdgeAnalyser.h"
#include "EngineError.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

using namespace nembra;

namespace {

std::vector<cv::Point> horizontalLine(int x0, int x1, int y)
{
    std::vector<cv::Point> c;
    for (int x = x0; x <= x1; ++x)
        c.emplace_back(x, y);
    return c;
}

std::vector<cv::Point> square(int x0, int y0, int side)
{
    std::vector<cv::Point> c;
    for (int i = 0; i < side; ++i)
        c.emplace_back(x0 + i, y0);
    for (int i = 0; i < side; ++i)
        c.emplace_back(x0 + side, y0 + i);
    for (int i = 0; i < side; ++i)
        c.emplace_back(x0 + side - i, y0 + side);
    for (int i = 0; i < side; ++i)
        c.emplace_back(x0, y0 + side - i);
    return c;
}

EdgePoints concat(std::initializer_list<std::vector<cv::Point>> parts)
{
    EdgePoints out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string failureText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EngineError& e) {
        return e.what();
    }
    return "no failure";
}

TEST(GetEdgesTest, BlankImageHasNoEdge)
{
    const cv::Mat blank(100, 120, CV_8UC1, cv::Scalar(40));
    EXPECT_EQ(failureText([&] { getEdges(blank, 200, 100); }), "No Edge Detected");
}

TEST(GetEdgesTest, EmptyOrColourImageGetsAClearFailure)
{
    EXPECT_EQ(failureText([] { getEdges(cv::Mat(), 200, 100); }), "The ROI image is empty");
    EXPECT_EQ(failureText([] { getEdges(cv::Mat(10, 10, CV_8UC3, cv::Scalar::all(0)), 200, 100); }),
              "The ROI image is not 8-bit or 16-bit grey");
}

TEST(GetEdgesTest, ThinRingGivesItsInnerContourAndDropsDust)
{
    // Canny's one-pixel ring around a disc of radius 60 has an outer and an inner contour
    // reaching the same extremes; the inner one is shorter, sorts later and so wins every
    // tie. The speck at the centre is dropped. Expected from the drawing: one closed outline
    // of about 2 pi 60 pixels (an 8-connected circle has 0.9 points per unit of length)
    // hugging the disc's edge from inside, all the way round, nothing near the speck.
    cv::Mat img(200, 300, CV_8UC1, cv::Scalar(0));
    const cv::Point2d centre(150, 100);
    cv::circle(img, {150, 100}, 60, cv::Scalar(255), cv::FILLED);
    cv::circle(img, {150, 100}, 3, cv::Scalar(0), cv::FILLED);
    const cv::Mat copy = img.clone();

    const EdgePoints points = getEdges(img, 200, 100);
    ASSERT_GT(points.size(), 300u);
    EXPECT_LT(points.size(), 400u) << "one outline, not both sides of the ring";
    std::vector<bool> sector(36, false);
    double sum = 0.0;
    for (const cv::Point& p : points) {
        const cv::Point2d d = cv::Point2d(p) - centre;
        const double r = cv::norm(d);
        EXPECT_NEAR(r, 60.0, 1.5) << p;
        sum += r;
        const double angle = std::atan2(d.y, d.x) * 180.0 / CV_PI + 180.0;
        sector[std::min(35, static_cast<int>(angle / 10.0))] = true;
    }
    EXPECT_LT(sum / points.size(), 60.0) << "the inner outline lies inside the disc's edge";
    EXPECT_EQ(std::count(sector.begin(), sector.end(), false), 0) << "the outline goes all the way round";
    EXPECT_EQ(cv::norm(img, copy, cv::NORM_INF), 0.0) << "input modified";
}

TEST(CannyEdgesTest, ThresholdOrderDoesNotMatter)
{
    cv::Mat img(120, 160, CV_8UC1, cv::Scalar(0));
    cv::ellipse(img, {80, 60}, {50, 30}, 15, 0, 360, cv::Scalar(180), cv::FILLED);
    cv::GaussianBlur(img, img, {5, 5}, 0);
    const cv::Mat a = cannyEdges(img, 200, 60);
    const cv::Mat b = cannyEdges(img, 60, 200);
    EXPECT_GT(cv::countNonZero(a), 0);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
}

TEST(GetContoursTest, LongestFirst)
{
    cv::Mat edges(100, 200, CV_8UC1, cv::Scalar(0));
    cv::rectangle(edges, cv::Rect(10, 10, 10, 10), cv::Scalar(255));   // short
    cv::rectangle(edges, cv::Rect(50, 10, 100, 60), cv::Scalar(255));  // long
    cv::rectangle(edges, cv::Rect(160, 50, 20, 20), cv::Scalar(255));  // middle
    const Contours contours = getContours(edges);
    ASSERT_GE(contours.size(), 3u);
    for (std::size_t i = 1; i < contours.size(); ++i)
        EXPECT_GE(contours[i - 1].size(), contours[i].size());
}

struct SelectionCase {
    const char* name;
    Contours contours;
    EdgePoints expected;
};

class ExternalContoursTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(ExternalContoursTest, SelectsTopLeftAndRightMost)
{
    EXPECT_EQ(getExternalContours(GetParam().contours), GetParam().expected);
}

const auto drop = square(40, 20, 10);            // top 20, x 40..50
const auto substrate = horizontalLine(0, 99, 60); // longer, further left and right, lower
const auto dust = square(70, 40, 2);               // neither extreme

INSTANTIATE_TEST_SUITE_P(
    Cases, ExternalContoursTest,
    ::testing::Values(
        SelectionCase{"single_outline", {drop}, drop},
        // line first (longer): left- and right-most; drop: top-most; dust dropped
        SelectionCase{"drop_on_substrate_line", {substrate, drop, dust}, concat({substrate, drop})},
        // both reach row 20; the later (shorter) one is the top-most choice
        SelectionCase{"tie_on_top_row_picks_the_later", {horizontalLine(0, 99, 20), drop},
                      concat({horizontalLine(0, 99, 20), drop})},
        // ties on left and right: the later contour wins all three
        SelectionCase{"full_tie_picks_the_last", {horizontalLine(0, 9, 5), horizontalLine(0, 9, 5)},
                      horizontalLine(0, 9, 5)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExternalContoursTest, NothingSelectableBeyondTheSizeBound)
{
    EXPECT_THROW(getExternalContours({horizontalLine(10, 20, 10001)}), EngineError);
    EXPECT_THROW(getExternalContours({}), EngineError);
}

TEST(LeftAndRightEdgesTest, ShiftsToTheNewOriginAndSplits)
{
    const auto [left, right] = getLeftAndRightEdges({{10, 3}, {11, 5}}, 10.5, 3.0);
    EXPECT_EQ(left, (SidePoints{{-0.5f, 0.0f}}));
    EXPECT_EQ(right, (SidePoints{{0.5f, 2.0f}}));

    const auto [left0, right0] = getLeftAndRightEdges({{10, 3}, {11, 5}}, 10.0, 3.0);
    EXPECT_TRUE(left0.empty()) << "a point on the middle line belongs to neither side";
    EXPECT_EQ(right0, (SidePoints{{1.0f, 2.0f}}));
}

TEST(LeftAndRightEdgesTest, SortsByXThenYWithoutDuplicates)
{
    const EdgePoints points{{2, 9}, {0, 4}, {2, 3}, {0, 4}, {9, 1}, {7, 6}, {9, 0}, {7, 6}, {2, 3}};
    const auto [left, right] = getLeftAndRightEdges(points, 5.0, 0.0);
    EXPECT_EQ(left, (SidePoints{{-5.0f, 4.0f}, {-3.0f, 3.0f}, {-3.0f, 9.0f}}));
    EXPECT_EQ(right, (SidePoints{{2.0f, 6.0f}, {4.0f, 0.0f}, {4.0f, 1.0f}}));
}

} // namespace
