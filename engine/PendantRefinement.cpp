// SPDX-License-Identifier: GPL-3.0-or-later
#include "PendantRefinement.h"

#include "DropProfileFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace nembra {

namespace {

constexpr double kRowsAboveTop = 3.0;      // the profile reaches this far above the highest point
constexpr double kBelowJunction = 2.0;     // rows next to the needle, where the outline turns, are left out
constexpr int kLeastPoints = 20;
constexpr double kMicrolitresPerCubicMetre = 1e9;

double volumeUpTo(double b, double radius, double height, double pixelSize)
{
    const ProfileCurve p = integrateProfileCurve(DropHang::Pendant, b, height / radius);
    double volume = 0.0;
    for (std::size_t i = 1; i < p.r.size(); ++i) {
        double z0 = p.z[i - 1] * radius, z1 = p.z[i] * radius;
        double r0 = p.r[i - 1] * radius, r1 = p.r[i] * radius;
        if (z0 >= height)
            break;
        if (z1 > height) { // the step that crosses the top counts up to it
            const double t = (height - z0) / (z1 - z0);
            r1 = r0 + t * (r1 - r0);
            z1 = height;
        }
        volume += std::numbers::pi * (r0 * r0 + r0 * r1 + r1 * r1) / 3.0 * (z1 - z0);
    }
    return volume * pixelSize * pixelSize * pixelSize * kMicrolitresPerCubicMetre;
}

} // namespace

std::optional<RefinedPendantFit> refinePendantFit(const std::vector<cv::Point2d>& points, double dropTop,
                                                  const PendantRefinementStart& start, double pixelSize)
{
    std::vector<cv::Point2d> used;
    used.reserve(points.size());
    for (const cv::Point2d& p : points)
        if (p.y > dropTop + kBelowJunction)
            used.push_back(p);
    if (static_cast<int>(used.size()) < kLeastPoints || !(start.radius > 0.0))
        return std::nullopt;
    double highest = std::numeric_limits<double>::infinity();
    for (const cv::Point2d& p : used)
        highest = std::min(highest, p.y);

    // Ordered along the outline (by angle about the apex) for the residuals' correlation.
    std::sort(used.begin(), used.end(), [&](const cv::Point2d& a, const cv::Point2d& b) {
        return std::atan2(start.apexY - a.y, a.x - start.apexX) < std::atan2(start.apexY - b.y, b.x - start.apexX);
    });
    const auto profile = fitDropProfile(used, DropHang::Pendant,
                                        {start.radius, start.b, start.apexX, start.apexY},
                                        start.apexY - highest + kRowsAboveTop);
    if (!profile || !(profile->parameters.b > 0.01 && profile->parameters.b < 1.0))
        return std::nullopt;

    RefinedPendantFit fit;
    fit.radius = profile->parameters.radius;
    fit.b = profile->parameters.b;
    fit.apexX = profile->parameters.apexX;
    fit.apexY = profile->parameters.apexY;
    double sumAbs = 0.0;
    for (const double r : profile->residuals)
        sumAbs += std::abs(r);
    fit.rmse = sumAbs / static_cast<double>(profile->residuals.size()) / std::numbers::sqrt2;
    // Surface tension goes with R^2 / B: its relative variance from the covariance of R and B.
    const Eigen::Matrix4d& c = profile->covariance;
    const double relative = 4.0 * c(0, 0) / (fit.radius * fit.radius) + c(1, 1) / (fit.b * fit.b)
        - 4.0 * c(0, 1) / (fit.radius * fit.b);
    fit.tensionRelativeUncertainty = std::sqrt(std::max(0.0, relative));
    fit.volume = volumeUpTo(fit.b, fit.radius, fit.apexY - dropTop, pixelSize);
    return fit;
}

} // namespace nembra
