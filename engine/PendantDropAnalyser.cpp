// SPDX-License-Identifier: GPL-3.0-or-later
#include "PendantDropAnalyser.h"

#include "EngineError.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <numbers>

namespace nembra {

namespace {

constexpr double kArcStep = 0.005;
constexpr double kCubicMetresToMicrolitres = 1e9;

// Model points scaled to pixels and ordered by row (y ascending), then x ascending.
struct ScaledModel {
    std::vector<double> x;
    std::vector<double> y;
};

// Number of profile points that take part in a comparison: those up to the neck.
std::size_t pointsToNeck(const DropProfile& profile)
{
    return std::min(profile.neckEnd, profile.r.size());
}

ScaledModel scaleModel(const DropProfile& profile, double radius, double edgeBottom)
{
    const std::size_t n = pointsToNeck(profile);
    std::vector<double> xs(n);
    std::vector<double> ys(n);
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = profile.r[i] * radius;
        ys[i] = edgeBottom - profile.z[i] * radius;
    }
    // The dimensionless row order is already right up to ties that scaling can create;
    // an insertion sort settles those in linear time on such nearly sorted input.
    std::vector<int> order;
    order.reserve(n);
    if (profile.rowOrder.size() == profile.r.size()) {
        for (int i : profile.rowOrder)
            if (static_cast<std::size_t>(i) < n)
                order.push_back(i);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            order.push_back(static_cast<int>(i));
    }
    const auto before = [&](int a, int b) { return ys[a] < ys[b] || (ys[a] == ys[b] && xs[a] < xs[b]); };
    for (std::size_t k = 1; k < order.size(); ++k) {
        const int item = order[k];
        std::size_t m = k;
        while (m > 0 && before(item, order[m - 1])) {
            order[m] = order[m - 1];
            --m;
        }
        order[m] = item;
    }
    ScaledModel model;
    model.x.resize(n);
    model.y.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        model.x[k] = xs[order[k]];
        model.y[k] = ys[order[k]];
    }
    return model;
}

// Finds for each edge point the first model point (in model order) at the smallest
// distance and adds that distance to sum. The model is sorted by y, so the scan starts
// at the edge point's row and walks outwards until the row distance alone rules out
// every further point. xSign = -1 mirrors the model for the left side.
//
// The comparisons work on squared distances: one clearly smaller or larger than the best
// so far also has a smaller or larger square root. Only squares within a relative 1e-12
// of the best, whose roots may round to the same distance, are compared as distances,
// the earlier index winning a tie; the result is that of comparing every distance.
void matchNearest(const ScaledModel& model, double xSign, const EdgeSide& edge,
                  std::vector<cv::Point2d>& closest, double& sum)
{
    const std::vector<double>& ys = model.y;
    const std::size_t n = ys.size();
    constexpr double kCloseBelow = 1.0 - 1e-12;
    constexpr double kCloseAbove = 1.0 + 1e-12;
    closest.reserve(edge.size());
    std::size_t start = 0;
    for (const cv::Point2f& p : edge) {
        const double ex = p.x;
        const double ey = p.y;
        // start = first model row at or below the edge point. Edge sides usually come
        // ordered by row: walk from the previous start, with a binary search for a jump.
        int steps = 0;
        while (start < n && ys[start] < ey && ++steps < 16)
            ++start;
        while (start > 0 && ys[start - 1] >= ey && ++steps < 16)
            --start;
        if (steps >= 16)
            start = static_cast<std::size_t>(std::lower_bound(ys.begin(), ys.end(), ey) - ys.begin());

        double bestSquared = std::numeric_limits<double>::infinity();
        double acceptBelow = bestSquared;
        double rejectAbove = bestSquared;
        std::size_t bestIndex = n;
        const auto consider = [&](std::size_t k, double dy) {
            const double dx = xSign * model.x[k] - ex;
            const double squared = dx * dx + dy * dy;
            if (squared > rejectAbove)
                return;
            if (squared >= acceptBelow) {
                const double d = std::sqrt(squared);
                const double best = std::sqrt(bestSquared);
                if (d > best || (d == best && k > bestIndex))
                    return;
            }
            bestSquared = squared;
            bestIndex = k;
            acceptBelow = squared * kCloseBelow;
            rejectAbove = squared * kCloseAbove;
        };
        // A point's squared distance is at least its squared row distance, so once that
        // exceeds rejectAbove no further point in this direction can be taken.
        for (std::size_t k = start; k < n; ++k) {
            const double dy = ys[k] - ey;
            if (dy * dy > rejectAbove)
                break;
            consider(k, dy);
        }
        for (std::size_t k = start; k-- > 0;) {
            const double dy = ey - ys[k];
            if (dy * dy > rejectAbove)
                break;
            consider(k, dy);
        }
        closest.emplace_back(xSign * model.x[bestIndex], ys[bestIndex]);
        sum += std::sqrt(bestSquared);
    }
}

// Volume in microlitres of the model from the apex up to topHeight pixels above it or
// up to the neck, as discs of each step's new radius; the step that crosses topHeight
// counts in part.
double volumeUpTo(const DropProfile& profile, double radius, double pixelSize, double topHeight)
{
    double volume = 0.0;
    double previousZ = 0.0;
    for (std::size_t i = 0; i < pointsToNeck(profile); ++i) {
        const double scaledR = profile.r[i] * radius * pixelSize;
        double disc = std::numbers::pi * scaledR * scaledR * (profile.dz[i] * radius * pixelSize);
        const double z = profile.z[i] * radius;
        if (z > topHeight) {
            volume += disc * std::clamp((topHeight - previousZ) / (z - previousZ), 0.0, 1.0);
            break;
        }
        volume += disc;
        previousZ = z;
    }
    return volume * kCubicMetresToMicrolitres;
}

std::vector<cv::Point2f> pointsBelow(const EdgeSide& edge, double top)
{
    std::vector<cv::Point2f> kept;
    kept.reserve(edge.size());
    for (const cv::Point2f& p : edge)
        if (p.y > top)
            kept.push_back(p);
    return kept;
}

} // namespace

DropProfile integrateDropProfile(double b)
{
    const int count = static_cast<int>(std::lround(2.0 * std::numbers::pi / kArcStep));
    DropProfile profile;
    profile.b = b;
    profile.r.reserve(count);
    profile.z.reserve(count);
    profile.dz.reserve(count);

    double r = 0.0, z = 0.0, phi = 0.0;
    for (int i = 1; i < count; ++i) {
        const double rNext = r + kArcStep * std::cos(phi);
        const double dz = kArcStep * std::sin(phi);
        const double zNext = z + dz;
        // At the apex sin(phi) / r has the limit 1.
        const double k = (i == 1) ? 1.0 : 2.0 - b * z - std::sin(phi) / r;
        const double phiNext = phi + k * kArcStep;
        if (rNext < 0.0 || k < -2.0)
            break;
        profile.r.push_back(rNext);
        profile.z.push_back(zNext);
        profile.dz.push_back(dz);
        r = rNext;
        z = zNext;
        phi = phiNext;
    }

    profile.neckEnd = profile.r.size();
    bool narrowing = false;
    for (std::size_t i = 1; i < profile.r.size(); ++i) {
        if (profile.r[i] < profile.r[i - 1]) {
            narrowing = true;
        } else if (narrowing) {
            profile.neckEnd = i;
            break;
        }
    }

    profile.rowOrder.resize(profile.r.size());
    for (std::size_t i = 0; i < profile.rowOrder.size(); ++i)
        profile.rowOrder[i] = static_cast<int>(i);
    std::sort(profile.rowOrder.begin(), profile.rowOrder.end(), [&](int a, int c) {
        return profile.z[a] > profile.z[c] || (profile.z[a] == profile.z[c] && profile.r[a] < profile.r[c]);
    });
    return profile;
}

ModelDroplet modelDroplet(double b, double radius, double pixelSize)
{
    const DropProfile profile = integrateDropProfile(b);
    ModelDroplet model;
    model.r.resize(profile.r.size());
    model.z.resize(profile.z.size());
    double volume = 0.0;
    for (std::size_t i = 0; i < profile.r.size(); ++i) {
        model.r[i] = profile.r[i] * radius;
        model.z[i] = profile.z[i] * radius;
        const double scaledR = model.r[i] * pixelSize;
        volume += std::numbers::pi * scaledR * scaledR * (profile.dz[i] * radius * pixelSize);
    }
    model.volume = volume * kCubicMetresToMicrolitres;
    return model;
}

PendantFitResult getFitFromEdges(double b, double radius, double pixelSize, const EdgeSide& left,
                                 const EdgeSide& right)
{
    return getFitFromProfile(integrateDropProfile(b), radius, pixelSize, left, right);
}

PendantFitResult getFitFromProfile(const DropProfile& profile, double radius, double pixelSize,
                                   const EdgeSide& left, const EdgeSide& right, std::optional<double> dropTop)
{
    if (right.empty())
        throw EngineError(kNoRightEdgeBelowModel);
    if (left.empty())
        throw EngineError(kNoLeftEdgeBelowModel);

    // The model's apex sits on the lowest row of the right edge.
    double edgeBottom = -std::numeric_limits<double>::infinity();
    for (const cv::Point2f& p : right)
        edgeBottom = std::max(edgeBottom, static_cast<double>(p.y));

    const ScaledModel model = scaleModel(profile, radius, edgeBottom);
    // Only the drop takes part, not the needle above it.
    if (!dropTop)
        dropTop = dropTopRow(left, right);
    const double modelTop = std::max(model.y.empty() ? edgeBottom : model.y.front(), *dropTop - 1.0);

    PendantFitResult fit;
    fit.left_edge = pointsBelow(left, modelTop);
    fit.right_edge = pointsBelow(right, modelTop);
    if (fit.left_edge.empty())
        throw EngineError(kNoLeftEdgeBelowModel);
    if (fit.right_edge.empty())
        throw EngineError(kNoRightEdgeBelowModel);

    double leftSum = 0.0;
    double rightSum = 0.0;
    matchNearest(model, -1.0, fit.left_edge, fit.closest_left, leftSum);
    matchNearest(model, 1.0, fit.right_edge, fit.closest_right, rightSum);

    const double n = static_cast<double>(fit.left_edge.size() + fit.right_edge.size());
    const double mean = leftSum / n + rightSum / n;
    fit.rmse = std::sqrt(mean * mean / 2.0);

    // The liquid ends where the drop meets the needle, or at the highest edge point.
    const double edgeTop = std::min(edgeBottom, *dropTop);
    fit.volume = volumeUpTo(profile, radius, pixelSize, edgeBottom - edgeTop);
    return fit;
}

double dropTopRow(const EdgeSide& left, const EdgeSide& right)
{
    constexpr double kWidthTolerance = 2.0; // pixels
    constexpr int kNeedleRows = 3;
    constexpr double kNeedleShare = 0.9; // needle width / widest width, at most

    if (left.empty() && right.empty())
        throw EngineError("No edge points");
    double highest = std::numeric_limits<double>::infinity();
    double lowest = -highest;
    for (const EdgeSide* side : {&left, &right})
        for (const cv::Point2f& p : *side) {
            if (!std::isfinite(p.y))
                continue;
            highest = std::min(highest, static_cast<double>(p.y));
            lowest = std::max(lowest, static_cast<double>(p.y));
        }
    if (!std::isfinite(highest) || !std::isfinite(lowest) || lowest - highest > 1e6)
        return highest;

    // Outer extent of the outline per whole row: the leftmost left point and the rightmost
    // right point. Edge rows are whole pixel rows; others are rounded to one.
    const std::size_t count = static_cast<std::size_t>(std::lround(lowest - highest)) + 1;
    const double none = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> leftX(count, none), rightX(count, none);
    const auto rowOf = [&](const cv::Point2f& p) {
        return static_cast<std::size_t>(std::lround(p.y - highest));
    };
    for (const cv::Point2f& p : left) {
        if (!std::isfinite(p.y))
            continue;
        double& x = leftX[rowOf(p)];
        x = std::isnan(x) ? p.x : std::min(x, static_cast<double>(p.x));
    }
    for (const cv::Point2f& p : right) {
        if (!std::isfinite(p.y))
            continue;
        double& x = rightX[rowOf(p)];
        x = std::isnan(x) ? p.x : std::max(x, static_cast<double>(p.x));
    }

    double widest = 0.0;
    std::optional<double> needleWidth;
    std::optional<std::size_t> junction;
    int run = 0;
    bool runOpen = true;
    for (std::size_t row = 0; row < count; ++row) {
        if (std::isnan(leftX[row]) || std::isnan(rightX[row]))
            continue;
        const double width = rightX[row] - leftX[row];
        widest = std::max(widest, width);
        if (!needleWidth)
            needleWidth = width;
        if (runOpen && std::abs(width - *needleWidth) <= kWidthTolerance) {
            junction = row;
            ++run;
        } else {
            runOpen = false;
        }
    }
    if (!needleWidth || run < kNeedleRows || *needleWidth > kNeedleShare * widest)
        return highest;
    return highest + static_cast<double>(*junction);
}

} // namespace nembra
