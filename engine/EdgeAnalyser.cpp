// SPDX-License-Identifier: GPL-3.0-or-later
#include "EdgeAnalyser.h"

#include "EngineError.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace nembra {

cv::Mat cannyEdges(const cv::Mat& image, int threshold1, int threshold2)
{
    if (image.empty())
        throw EngineError("The ROI image is empty");
    cv::Mat edges;
    if (image.type() == CV_8UC1) {
        cv::Canny(image, edges, threshold1, threshold2, 3, false);
        return edges;
    }
    if (image.type() != CV_16UC1)
        throw EngineError("The ROI image is not 8-bit or 16-bit grey");
    // Canny's own derivatives are 16-bit signed, too narrow for the 3 x 3 Sobel of 16-bit
    // levels (up to 4 x 65535): they are taken in floating point and scaled by 1/8 to fit
    // (keeping 15 of the 18 bits), with the same border as Canny's. The thresholds, in 8-bit
    // levels, are scaled by 257/8 to match, so a 16-bit image of 257 x an 8-bit one gives that
    // one's edges, up to rounding where a gradient lies exactly on a threshold.
    constexpr double kDerivativeScale = 1.0 / 8.0;
    cv::Mat dx, dy, dx16, dy16;
    cv::Sobel(image, dx, CV_32F, 1, 0, 3, kDerivativeScale, 0, cv::BORDER_REPLICATE);
    cv::Sobel(image, dy, CV_32F, 0, 1, 3, kDerivativeScale, 0, cv::BORDER_REPLICATE);
    dx.convertTo(dx16, CV_16S);
    dy.convertTo(dy16, CV_16S);
    const double scale = 257.0 * kDerivativeScale;
    cv::Canny(dx16, dy16, edges, threshold1 * scale, threshold2 * scale, false);
    return edges;
}

Contours getContours(const cv::Mat& edgeImage)
{
    if (edgeImage.empty() || edgeImage.type() != CV_8UC1)
        throw EngineError("The edge image is not an 8-bit grey image");
    Contours contours;
    cv::findContours(edgeImage, contours, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
    if (contours.empty())
        throw EngineError("No Edge Detected");
    // The order matters later: getExternalContours lets the last of several tying contours win, so
    // after this sort the shortest of them is chosen. Stability keeps the choice repeatable for
    // equal lengths.
    std::stable_sort(contours.begin(), contours.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return contours;
}

EdgePoints getExternalContours(const Contours& contours)
{
    // The starting values also act as limits. A contour whose top is row 10000 can still be chosen
    // as the highest, one starting at row 10001 cannot.
    int bestTop = 10000, bestLeft = 10000, bestRight = 0;
    int topIndex = -1, leftIndex = -1, rightIndex = -1;
    for (int i = 0; i < static_cast<int>(contours.size()); ++i) {
        const auto& c = contours[static_cast<std::size_t>(i)];
        if (c.empty())
            continue;
        int left = c.front().x, right = c.front().x, top = c.front().y;
        for (const cv::Point& p : c) {
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            top = std::min(top, p.y);
        }
        // "<=" and ">=": among contours tying for an extreme the last one wins.
        if (top <= bestTop) {
            bestTop = top;
            topIndex = i;
        }
        if (left <= bestLeft) {
            bestLeft = left;
            leftIndex = i;
        }
        if (right >= bestRight) {
            bestRight = right;
            rightIndex = i;
        }
    }
    if (topIndex < 0 || leftIndex < 0 || rightIndex < 0)
        throw EngineError("No contour lies within the supported image size");

    // One contour often holds several extremes. Sorting first puts equal indices side by side,
    // which std::unique needs: top 2, left 0, right 2 becomes {0, 2}, so contour 2 adds its points
    // once.
    std::vector<int> selected{topIndex, leftIndex, rightIndex};
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());

    EdgePoints points;
    std::size_t total = 0;
    for (int i : selected)
        total += contours[static_cast<std::size_t>(i)].size();
    points.reserve(total);
    for (int i : selected) {
        const auto& c = contours[static_cast<std::size_t>(i)];
        points.insert(points.end(), c.begin(), c.end());
    }
    return points;
}

namespace {

// A point with (middleX, topY) as the origin. Whole pixels are moved in single precision,
// sub-pixel points in double precision and then rounded to single.
cv::Point2f fromOrigin(const cv::Point& p, double middleX, double topY)
{
    return {static_cast<float>(p.x) - static_cast<float>(middleX), static_cast<float>(p.y) - static_cast<float>(topY)};
}
cv::Point2f fromOrigin(const cv::Point2d& p, double middleX, double topY)
{
    return {static_cast<float>(p.x - middleX), static_cast<float>(p.y - topY)};
}

template <typename Point>
std::pair<SidePoints, SidePoints> splitSides(const std::vector<Point>& points, double middleX, double topY)
{
    SidePoints left, right;
    for (const Point& p : points) {
        const cv::Point2f q = fromOrigin(p, middleX, topY);
        // With middleX = 5, a point at x = 3 goes left as -2, x = 8 goes right as 3 and x = 5 is
        // dropped. Left values stay negative, so that side runs from its outermost point towards
        // the axis and the right side runs away from it.
        if (q.x < 0.0f)
            left.push_back(q);
        else if (q.x > 0.0f)
            right.push_back(q);
    }
    // Comparing y as well brings identical points together for std::unique. The comparison sees
    // the rounded floats, so sub-pixel points that differ only beyond single precision merge into
    // one.
    const auto byXThenY = [](const cv::Point2f& a, const cv::Point2f& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    };
    for (SidePoints* side : {&left, &right}) {
        std::sort(side->begin(), side->end(), byXThenY);
        side->erase(std::unique(side->begin(), side->end()), side->end());
    }
    return {std::move(left), std::move(right)};
}

} // namespace

std::pair<SidePoints, SidePoints> getLeftAndRightEdges(const EdgePoints& points, double middleX, double topY)
{
    return splitSides(points, middleX, topY);
}

std::pair<SidePoints, SidePoints> getLeftAndRightSubpixelEdges(const std::vector<cv::Point2d>& points, double middleX,
                                                               double topY)
{
    return splitSides(points, middleX, topY);
}

EdgePoints getEdges(const cv::Mat& image, int threshold1, int threshold2)
{
    return getExternalContours(getContours(cannyEdges(image, threshold1, threshold2)));
}

} // namespace nembra
