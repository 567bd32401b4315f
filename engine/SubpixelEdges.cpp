// SPDX-License-Identifier: GPL-3.0-or-later
#include "SubpixelEdges.h"

#include "EngineError.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace nembra {

namespace {

constexpr double kHalfWindow = 3.0;    // profile read from -3 to +3 pixels across the edge
constexpr double kShortestWindow = 1.5; // near the image's border the window may shrink to this
constexpr double kStep = 0.25;          // sample spacing along the profile
constexpr double kLongestShift = 1.5;   // an edge pixel lies within this of the true edge
constexpr double kWeakContrastShare = 0.3;
constexpr double kLeastContrast = 4.0;  // grey levels

// Bilinear grey level at (x, y); the caller keeps the point inside the image. Pixel is uchar
// for an 8-bit image, float for a 16-bit one taken in 8-bit levels.
template <typename Pixel>
double sample(const cv::Mat& image, double x, double y)
{
    const int x0 = std::min(static_cast<int>(x), image.cols - 2);
    const int y0 = std::min(static_cast<int>(y), image.rows - 2);
    const double fx = x - x0, fy = y - y0;
    const Pixel* row0 = image.ptr<Pixel>(y0);
    const Pixel* row1 = image.ptr<Pixel>(y0 + 1);
    const double top = row0[x0] + fx * (row0[x0 + 1] - row0[x0]);
    const double bottom = row1[x0] + fx * (row1[x0 + 1] - row1[x0]);
    return top + fy * (bottom - top);
}

bool inside(const cv::Mat& image, cv::Point2d p)
{
    return p.x >= 0.0 && p.y >= 0.0 && p.x <= image.cols - 1 && p.y <= image.rows - 1;
}

// The longest half window up to kHalfWindow whose ends lie inside the image.
double halfWindowAt(const cv::Mat& image, cv::Point2d centre, cv::Point2d normal)
{
    for (double half = kHalfWindow; half >= kShortestWindow; half -= kStep)
        if (inside(image, centre + half * normal) && inside(image, centre - half * normal))
            return half;
    return 0.0;
}

struct Crossing {
    double offset = 0.0;   // along the normal, from the window's centre
    double contrast = 0.0; // grey-level difference between the window's ends
};

// Where the profile through centre along normal crosses the level halfway between its ends;
// the crossing nearest the centre when there are several.
template <typename Pixel>
std::optional<Crossing> halfLevelCrossing(const cv::Mat& image, cv::Point2d centre, cv::Point2d normal)
{
    const double half = halfWindowAt(image, centre, normal);
    if (half == 0.0)
        return std::nullopt;
    const int count = static_cast<int>(std::lround(2.0 * half / kStep)) + 1;
    double values[64];
    for (int i = 0; i < count; ++i) {
        const double t = -half + i * kStep;
        values[i] = sample<Pixel>(image, centre.x + t * normal.x, centre.y + t * normal.y);
    }
    // Each end averages its two outermost samples against noise.
    const double low = 0.5 * (values[0] + values[1]);
    const double high = 0.5 * (values[count - 1] + values[count - 2]);
    const double level = 0.5 * (low + high);
    std::optional<double> best;
    for (int i = 0; i + 1 < count; ++i) {
        const double a = values[i] - level, b = values[i + 1] - level;
        if ((a <= 0.0 && b > 0.0) || (a >= 0.0 && b < 0.0)) {
            const double t = -half + kStep * (i + a / (a - b));
            if (!best || std::abs(t) < std::abs(*best))
                best = t;
        }
    }
    if (!best)
        return std::nullopt;
    return Crossing{*best, std::abs(high - low)};
}

struct Placed {
    cv::Point2d point;
    double contrast;
};

template <typename Pixel>
std::optional<Placed> place(const cv::Mat& image, cv::Point pixel)
{
    const int x = pixel.x, y = pixel.y;
    if (x < 1 || y < 1 || x > image.cols - 2 || y > image.rows - 2)
        return std::nullopt;
    const auto at = [&](int dx, int dy) { return static_cast<double>(image.at<Pixel>(y + dy, x + dx)); };
    const double gx = (at(1, -1) + 2.0 * at(1, 0) + at(1, 1)) - (at(-1, -1) + 2.0 * at(-1, 0) + at(-1, 1));
    const double gy = (at(-1, 1) + 2.0 * at(0, 1) + at(1, 1)) - (at(-1, -1) + 2.0 * at(0, -1) + at(1, -1));
    const double norm = std::hypot(gx, gy);
    if (norm == 0.0)
        return std::nullopt;
    const cv::Point2d normal(gx / norm, gy / norm);
    const cv::Point2d start(x, y);
    const auto first = halfLevelCrossing<Pixel>(image, start, normal);
    if (!first)
        return std::nullopt;
    // Centre the window on the first estimate, so that both ends are equally far from the edge.
    const cv::Point2d centred = start + first->offset * normal;
    const auto second = halfLevelCrossing<Pixel>(image, centred, normal);
    if (!second)
        return std::nullopt;
    const double shift = first->offset + second->offset;
    if (std::abs(shift) > kLongestShift)
        return std::nullopt;
    return Placed{start + shift * normal, second->contrast};
}

} // namespace

std::vector<cv::Point2d> subpixelEdges(const cv::Mat& image, const EdgePoints& points)
{
    if (image.empty() || (image.type() != CV_8UC1 && image.type() != CV_16UC1))
        throw EngineError("The ROI image is not 8-bit or 16-bit grey");
    // A 16-bit image is read at its full depth in 8-bit levels (v / 257), so the contrasts
    // below keep their meaning.
    cv::Mat levels = image;
    if (image.depth() == CV_16U)
        image.convertTo(levels, CV_32F, 1.0 / 257.0);
    const bool wide = levels.depth() == CV_32F;
    EdgePoints pixels = points;
    std::sort(pixels.begin(), pixels.end(),
              [](const cv::Point& a, const cv::Point& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); });
    pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());

    std::vector<Placed> placed;
    placed.reserve(pixels.size());
    for (const cv::Point& pixel : pixels)
        if (const auto p = wide ? place<float>(levels, pixel) : place<uchar>(levels, pixel))
            placed.push_back(*p);
    if (placed.empty())
        return {};

    // Weak edges (a shadow, a faint reflection caught by the outline's contour) are left out.
    std::vector<double> contrasts(placed.size());
    std::transform(placed.begin(), placed.end(), contrasts.begin(), [](const Placed& p) { return p.contrast; });
    const auto middle = contrasts.begin() + static_cast<std::ptrdiff_t>(contrasts.size() / 2);
    std::nth_element(contrasts.begin(), middle, contrasts.end());
    const double least = std::max(kLeastContrast, kWeakContrastShare * *middle);

    std::vector<cv::Point2d> out;
    out.reserve(placed.size());
    for (const Placed& p : placed)
        if (p.contrast >= least)
            out.push_back(p.point);
    return out;
}

std::optional<double> subpixelBandWidth(const cv::Mat& image, const EdgePoints& points)
{
    // Left-most and right-most placed edge of each row. Across an upright edge the gradient
    // is level, so a placed point keeps its pixel's row.
    std::map<long, std::pair<double, double>> rows;
    for (const cv::Point2d& p : subpixelEdges(image, points)) {
        const auto [it, added] = rows.try_emplace(std::lround(p.y), p.x, p.x);
        if (!added) {
            it->second.first = std::min(it->second.first, p.x);
            it->second.second = std::max(it->second.second, p.x);
        }
    }
    // Two points closer than the profile's window are one edge seen twice, not a band.
    std::vector<double> widths;
    for (const auto& [row, span] : rows)
        if (span.second - span.first > 2.0 * kHalfWindow)
            widths.push_back(span.second - span.first);
    if (widths.empty())
        return std::nullopt;
    const auto middle = widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2);
    std::nth_element(widths.begin(), middle, widths.end());
    return *middle;
}

} // namespace nembra
