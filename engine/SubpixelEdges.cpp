// SPDX-License-Identifier: GPL-3.0-or-later
#include "SubpixelEdges.h"

#include "CircleFit.h"
#include "EngineError.h"
#include "ImageProcessing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <numbers>
#include <optional>

namespace nembra {

namespace {

constexpr double kHalfWindow = 3.0;    // profile read from -3 to +3 pixels across the edge
constexpr double kShortestWindow = 1.5; // near the image's border the window may shrink to this
constexpr double kStep = 0.25;          // sample spacing along the profile
constexpr double kLongestShift = 1.5;   // an edge pixel lies within this of the true edge
constexpr double kWeakContrastShare = 0.3;
constexpr double kLeastContrast = 4.0;  // grey levels

// A pixel's grey level in 8-bit levels: a 16-bit level of 257 x v is the 8-bit level v, so
// the contrasts below keep their meaning at both depths (greyLevelScale).
constexpr double level(uchar v) { return v; }
constexpr double level(std::uint16_t v) { return v / 257.0; }

// Bilinear grey level at (x, y), in 8-bit levels; the caller keeps the point inside the
// image. Pixel is uchar for an 8-bit image, std::uint16_t for a 16-bit one read at its full
// depth.
template <typename Pixel>
double sample(const cv::Mat& image, double x, double y)
{
    const int x0 = std::min(static_cast<int>(x), image.cols - 2);
    const int y0 = std::min(static_cast<int>(y), image.rows - 2);
    const double fx = x - x0, fy = y - y0;
    const Pixel* row0 = image.ptr<Pixel>(y0);
    const Pixel* row1 = image.ptr<Pixel>(y0 + 1);
    const double top = level(row0[x0]) + fx * (level(row0[x0 + 1]) - level(row0[x0]));
    const double bottom = level(row1[x0]) + fx * (level(row1[x0 + 1]) - level(row1[x0]));
    return top + fy * (bottom - top);
}

// The image's depth as a pixel type, for the functions that read pixels; throws EngineError
// for an image that is not 8-bit or 16-bit grey.
template <typename Read>
auto byDepth(const cv::Mat& image, Read read)
{
    checkRoiGrey(image);
    return image.depth() == CV_16U ? read(std::uint16_t{}) : read(uchar{});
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
    double spread = 0.0;   // distance from the quarter to the three-quarter level, pixels
};

// The grey-level profile across an edge: samples kStep apart from -half to +half along the
// normal through the centre, each read when first asked for, in 8-bit levels as sample()
// reads them.
template <typename Pixel>
class EdgeProfile {
public:
    EdgeProfile(const cv::Mat& image, cv::Point2d centre, cv::Point2d normal, double half)
        : image_(image), centre_(centre), normal_(normal), half_(half),
          count_(static_cast<int>(std::lround(2.0 * half / kStep)) + 1),
          // Down a pixel column (the substrate line's steps) the bilinear weights across it
          // vanish, and the samples are those sample<Pixel>() gives, read from the column alone.
          column_(normal.x == 0.0 && centre.x == std::floor(centre.x) && centre.x <= image.cols - 2)
    {
    }
    int count() const { return count_; }
    double half() const { return half_; }
    double at(int i)
    {
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (!(read_ & bit)) {
            const double t = -half_ + i * kStep;
            if (column_) {
                const double y = centre_.y + t * normal_.y;
                const int y0 = std::min(static_cast<int>(y), image_.rows - 2);
                const int x0 = static_cast<int>(centre_.x);
                const double top = level(image_.ptr<Pixel>(y0)[x0]);
                const double bottom = level(image_.ptr<Pixel>(y0 + 1)[x0]);
                values_[i] = top + (y - y0) * (bottom - top);
            } else {
                values_[i] = sample<Pixel>(image_, centre_.x + t * normal_.x, centre_.y + t * normal_.y);
            }
            read_ |= bit;
        }
        return values_[i];
    }

private:
    const cv::Mat& image_;
    cv::Point2d centre_, normal_;
    double half_;
    int count_;
    bool column_;
    double values_[64];
    std::uint64_t read_ = 0; // one bit per sample read
};

// Where the profile crosses each of `levels` nearest the position `near` (all in window
// units), linearly between samples; of crossings equally near, the first along the profile.
// The samples are read outwards from `near`, only as far as a nearer crossing could lie.
template <int Levels, typename Pixel>
std::array<std::optional<double>, Levels> crossingsNear(EdgeProfile<Pixel>& profile,
                                                        const std::array<double, Levels>& levels, double near)
{
    const int segments = profile.count() - 1;
    const double half = profile.half();
    std::array<double, Levels> best{}, bestDistance;
    std::array<int, Levels> bestSegment;
    bestDistance.fill(std::numeric_limits<double>::infinity());
    bestSegment.fill(-1);
    // Segment i spans samples i to i + 1; `at` is where `near` falls, in samples. A segment
    // further from it than a level's best crossing holds no nearer one of that level.
    const double at = (near + half) / kStep;
    const auto look = [&](int i, double reach) {
        bool open = false;
        for (int k = 0; k < Levels; ++k)
            open = open || reach <= bestDistance[k] + 1e-12;
        if (!open)
            return false;
        const double v0 = profile.at(i), v1 = profile.at(i + 1);
        for (int k = 0; k < Levels; ++k) {
            const double a = v0 - levels[k], b = v1 - levels[k];
            if ((a <= 0.0 && b > 0.0) || (a >= 0.0 && b < 0.0)) {
                const double t = -half + kStep * (i + a / (a - b));
                const double distance = std::abs(t - near);
                if (distance < bestDistance[k] || (distance == bestDistance[k] && i < bestSegment[k])) {
                    best[k] = t;
                    bestDistance[k] = distance;
                    bestSegment[k] = i;
                }
            }
        }
        return true;
    };
    const int first = std::clamp(static_cast<int>(std::floor(at)), 0, segments - 1);
    for (int r = 0;; ++r) {
        const int below = first - r, above = first + r;
        if (below < 0 && above >= segments)
            break;
        bool looked = false;
        if (below >= 0)
            looked = look(below, kStep * std::max(0.0, at - (below + 1))) || looked;
        if (r > 0 && above < segments)
            looked = look(above, kStep * std::max(0.0, above - at)) || looked;
        bool found = true;
        for (int k = 0; k < Levels; ++k)
            found = found && bestSegment[k] >= 0;
        if (!looked && found)
            break;
    }
    std::array<std::optional<double>, Levels> out;
    for (int k = 0; k < Levels; ++k)
        if (bestSegment[k] >= 0)
            out[k] = best[k];
    return out;
}

// Where the profile through centre along normal crosses the level halfway between its ends;
// the crossing nearest the centre when there are several.
template <typename Pixel>
std::optional<Crossing> halfLevelCrossing(const cv::Mat& image, cv::Point2d centre, cv::Point2d normal,
                                          bool withSpread = false)
{
    const double half = halfWindowAt(image, centre, normal);
    if (half == 0.0)
        return std::nullopt;
    EdgeProfile<Pixel> profile(image, centre, normal, half);
    const int count = profile.count();
    // Each end averages its two outermost samples against noise.
    const double low = 0.5 * (profile.at(0) + profile.at(1));
    const double high = 0.5 * (profile.at(count - 1) + profile.at(count - 2));
    const std::optional<double> best = crossingsNear<1>(profile, {0.5 * (low + high)}, 0.0)[0];
    if (!best)
        return std::nullopt;
    if (!withSpread)
        return Crossing{*best, std::abs(high - low), 0.0};
    const auto [quarter, threeQuarters] =
        crossingsNear<2>(profile, {0.75 * low + 0.25 * high, 0.25 * low + 0.75 * high}, *best);
    const double spread = quarter && threeQuarters ? std::abs(*threeQuarters - *quarter) : 2.0 * half;
    return Crossing{*best, std::abs(high - low), spread};
}

// The crossing along `normal` from `start`, the window then centred on the first estimate so
// that both ends are equally far from the edge, and the crossing found again.
template <typename Pixel>
std::optional<EdgeCrossing> crossingFrom(const cv::Mat& image, cv::Point2d start, cv::Point2d normal)
{
    const auto first = halfLevelCrossing<Pixel>(image, start, normal);
    if (!first)
        return std::nullopt;
    const cv::Point2d centred = start + first->offset * normal;
    const auto second = halfLevelCrossing<Pixel>(image, centred, normal, true);
    if (!second)
        return std::nullopt;
    const double shift = first->offset + second->offset;
    if (std::abs(shift) > kLongestShift)
        return std::nullopt;
    return EdgeCrossing{start + shift * normal, second->contrast, second->spread};
}

template <typename Pixel>
std::optional<EdgeCrossing> place(const cv::Mat& image, cv::Point pixel)
{
    const int x = pixel.x, y = pixel.y;
    if (x < 1 || y < 1 || x > image.cols - 2 || y > image.rows - 2)
        return std::nullopt;
    const auto at = [&](int dx, int dy) { return static_cast<double>(image.at<Pixel>(y + dy, x + dx)); };
    const double gx = (at(1, -1) + 2.0 * at(1, 0) + at(1, 1)) - (at(-1, -1) + 2.0 * at(-1, 0) + at(-1, 1));
    const double gy = (at(-1, 1) + 2.0 * at(0, 1) + at(1, 1)) - (at(-1, -1) + 2.0 * at(0, -1) + at(1, -1));
    const double norm = std::sqrt(gx * gx + gy * gy);
    if (norm == 0.0)
        return std::nullopt;
    const cv::Point2d normal(gx / norm, gy / norm);
    return crossingFrom<Pixel>(image, cv::Point2d(x, y), normal);
}

} // namespace

std::optional<EdgeCrossing> placeEdgeAlong(const cv::Mat& image, cv::Point2d start, cv::Point2d direction)
{
    return byDepth(image, [&](auto pixel) -> std::optional<EdgeCrossing> {
        const double norm = std::hypot(direction.x, direction.y);
        if (!(norm > 0.0) || !inside(image, start))
            return std::nullopt;
        return crossingFrom<decltype(pixel)>(image, start, direction / norm);
    });
}

std::vector<EdgeCrossing> placeEdges(const cv::Mat& image, const EdgePoints& points)
{
    std::vector<EdgeCrossing> placed = byDepth(image, [&](auto pixel) {
        EdgePoints pixels = points;
        std::sort(pixels.begin(), pixels.end(),
                  [](const cv::Point& a, const cv::Point& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); });
        pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
        std::vector<EdgeCrossing> crossings;
        crossings.reserve(pixels.size());
        for (const cv::Point& p : pixels)
            if (const auto crossing = place<decltype(pixel)>(image, p))
                crossings.push_back(*crossing);
        return crossings;
    });
    if (placed.empty())
        return {};

    // Weak edges (a shadow, a faint reflection caught by the outline's contour) are left out.
    std::vector<double> contrasts(placed.size());
    std::transform(placed.begin(), placed.end(), contrasts.begin(), [](const EdgeCrossing& p) { return p.contrast; });
    const auto middle = contrasts.begin() + static_cast<std::ptrdiff_t>(contrasts.size() / 2);
    std::nth_element(contrasts.begin(), middle, contrasts.end());
    const double least = std::max(kLeastContrast, kWeakContrastShare * *middle);
    std::erase_if(placed, [least](const EdgeCrossing& p) { return p.contrast < least; });
    return placed;
}

std::vector<cv::Point2d> subpixelEdges(const cv::Mat& image, const EdgePoints& points)
{
    std::vector<cv::Point2d> out;
    for (const EdgeCrossing& p : placeEdges(image, points))
        out.push_back(p.point);
    return out;
}

std::optional<double> greyAt(const cv::Mat& image, cv::Point2d p)
{
    return byDepth(image, [&](auto pixel) -> std::optional<double> {
        if (!inside(image, p))
            return std::nullopt;
        return sample<decltype(pixel)>(image, p.x, p.y);
    });
}

namespace {

// The median width of the rows of placed edge points (see subpixelBandWidth).
std::optional<double> bandWidthOf(const std::vector<cv::Point2d>& placed)
{
    // Left-most and right-most placed edge of each row. Across an upright edge the gradient
    // is level, so a placed point keeps its pixel's row.
    std::map<long, std::pair<double, double>> rows;
    for (const cv::Point2d& p : placed) {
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

} // namespace

std::optional<double> subpixelBandWidth(const cv::Mat& image, const EdgePoints& points)
{
    return bandWidthOf(subpixelEdges(image, points));
}

std::optional<CalibrationWidth> calibrationWidth(const cv::Mat& image, const EdgePoints& points)
{
    const std::vector<cv::Point2d> placed = subpixelEdges(image, points);
    if (const std::optional<Circle> circle = fitCircle(placed)) {
        constexpr int kSectors = 36;
        bool seen[kSectors] = {};
        double squares = 0.0;
        for (const cv::Point2d& p : placed) {
            const double d = std::hypot(p.x - circle->cx, p.y - circle->cy) - circle->r;
            squares += d * d;
            const double turn = std::atan2(p.y - circle->cy, p.x - circle->cx) / (2.0 * std::numbers::pi) + 0.5;
            seen[std::clamp(static_cast<int>(turn * kSectors), 0, kSectors - 1)] = true;
        }
        const double rms = std::sqrt(squares / static_cast<double>(placed.size()));
        const int sectors = static_cast<int>(std::count(std::begin(seen), std::end(seen), true));
        if (sectors * 4 >= 3 * kSectors && rms <= std::max(0.5, 0.01 * circle->r))
            return CalibrationWidth{2.0 * circle->r, true, cv::Point2d(circle->cx, circle->cy)};
    }
    if (const std::optional<double> band = bandWidthOf(placed))
        return CalibrationWidth{*band, false, {}};
    return std::nullopt;
}

} // namespace nembra
