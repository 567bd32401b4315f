// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Pictures of pendant drops with known shape for the tests and the benchmark. The profile
// is integrated here with fourth-order Runge-Kutta and a small step, independently of the
// engine's Euler model, and drawn with exact horizontal pixel coverage.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace nembra::testing {

struct ReferenceProfile {
    std::vector<double> r, z; // units of the apex radius, z above the apex, z increasing
    double volume = 0.0;      // pi * integral of r^2 dz, units of the apex radius cubed
};

// Young-Laplace profile from the apex up to where the drop meets a needle of radius
// needleFraction * (widest r), or up to the neck if it narrows no further.
inline ReferenceProfile referenceProfile(double b, double needleFraction, double ds = 1e-4)
{
    struct State {
        double r, z, phi;
    };
    const auto slope = [b](const State& s) {
        return State{std::cos(s.phi), std::sin(s.phi), 2.0 - b * s.z - std::sin(s.phi) / s.r};
    };
    const auto add = [](const State& s, const State& d, double h) {
        return State{s.r + h * d.r, s.z + h * d.z, s.phi + h * d.phi};
    };
    // Series expansion about the apex, where sin(phi) / r -> 1.
    const double s0 = 1e-4;
    State s{s0, s0 * s0 / 2.0, s0};

    std::vector<State> path{{0.0, 0.0, 0.0}, s};
    double widest = 0.0;
    bool pastEquator = false;
    while (path.size() < 400000) {
        const State k1 = slope(s);
        const State k2 = slope(add(s, k1, ds / 2));
        const State k3 = slope(add(s, k2, ds / 2));
        const State k4 = slope(add(s, k3, ds));
        s = State{s.r + ds / 6 * (k1.r + 2 * k2.r + 2 * k3.r + k4.r),
                  s.z + ds / 6 * (k1.z + 2 * k2.z + 2 * k3.z + k4.z),
                  s.phi + ds / 6 * (k1.phi + 2 * k2.phi + 2 * k3.phi + k4.phi)};
        if (s.phi >= std::numbers::pi)
            break;
        widest = std::max(widest, s.r);
        if (pastEquator && (s.r <= needleFraction * widest || s.phi <= std::numbers::pi / 2))
            break;
        pastEquator = pastEquator || s.phi > std::numbers::pi / 2;
        path.push_back(s);
    }
    ReferenceProfile profile;
    for (std::size_t i = 0; i < path.size(); ++i) {
        profile.r.push_back(path[i].r);
        profile.z.push_back(path[i].z);
        if (i > 0) {
            const double rm = (path[i].r + path[i - 1].r) / 2;
            profile.volume += std::numbers::pi * rm * rm * (path[i].z - path[i - 1].z);
        }
    }
    return profile;
}

struct SyntheticPendantDrop {
    cv::Mat frame;     // the whole picture: dark drop and needle on a light background
    cv::Mat roiImage;  // as the analysis prepares it: 3 x 3 blur, inverted, cut to the ROI
    cv::Rect roi;
    double b = 0.0;
    double apexRadius = 0.0;  // pixels
    double dropHeight = 0.0;  // apex to needle, pixels
    double widestRadius = 0.0; // pixels
    double volumePx3 = 0.0;   // liquid below the needle, cubic pixels
};

// Draws a drop of shape factor b and apex radius apexRadius (pixels) hanging from a
// needle that reaches the top of the picture. The ROI takes needleInRoi pixels of the
// needle above the drop and a margin on the other three sides.
inline SyntheticPendantDrop renderPendantDrop(double b, double apexRadius, double needleFraction = 0.45,
                                              int needleInRoi = 15)
{
    const ReferenceProfile profile = referenceProfile(b, needleFraction);
    const double topZ = profile.z.back();
    const double needleR = profile.r.back();
    const double widest = *std::max_element(profile.r.begin(), profile.r.end());

    SyntheticPendantDrop drop;
    drop.b = b;
    drop.apexRadius = apexRadius;
    drop.dropHeight = topZ * apexRadius;
    drop.widestRadius = widest * apexRadius;
    drop.volumePx3 = profile.volume * apexRadius * apexRadius * apexRadius;

    const int margin = 40;
    const int width = static_cast<int>(2 * drop.widestRadius) + 2 * margin + 1;
    const int height = static_cast<int>(drop.dropHeight) + 2 * margin + 60;
    const double axisX = width / 2.0;
    const double apexY = height - margin - 0.3; // apex inside a pixel row, not on its edge

    // Half width of the dark shape at continuous height y (pixel-edge coordinates).
    const auto halfWidthAt = [&](double y) {
        const double h = (apexY - y) / apexRadius;
        if (h < 0.0)
            return 0.0;
        if (h >= topZ)
            return needleR * apexRadius;
        const auto it = std::lower_bound(profile.z.begin(), profile.z.end(), h);
        const std::size_t k = static_cast<std::size_t>(it - profile.z.begin());
        if (k == 0)
            return 0.0;
        const double t = (h - profile.z[k - 1]) / (profile.z[k] - profile.z[k - 1]);
        return (profile.r[k - 1] + t * (profile.r[k] - profile.r[k - 1])) * apexRadius;
    };

    const double background = 230.0, foreground = 40.0;
    const int subRows = 16;
    cv::Mat frame(height, width, CV_8UC1);
    std::vector<double> coverage(static_cast<std::size_t>(width));
    for (int row = 0; row < height; ++row) {
        std::fill(coverage.begin(), coverage.end(), 0.0);
        for (int sub = 0; sub < subRows; ++sub) {
            const double w = halfWidthAt(row + (sub + 0.5) / subRows);
            for (int col = 0; col < width; ++col) {
                const double inside = std::min(col + 1.0, axisX + w) - std::max(col + 0.0, axisX - w);
                coverage[static_cast<std::size_t>(col)] += std::clamp(inside, 0.0, 1.0) / subRows;
            }
        }
        for (int col = 0; col < width; ++col)
            frame.at<unsigned char>(row, col) = cv::saturate_cast<unsigned char>(
                background - (background - foreground) * coverage[static_cast<std::size_t>(col)]);
    }
    drop.frame = frame;

    const int needleRow = static_cast<int>(std::floor(apexY - drop.dropHeight));
    const int top = std::max(0, needleRow - needleInRoi);
    drop.roi = cv::Rect(margin / 2, top, width - margin, height - margin / 2 - top);
    cv::Mat prepared;
    cv::GaussianBlur(frame, prepared, cv::Size(3, 3), 0);
    prepared = 255 - prepared;
    drop.roiImage = prepared(drop.roi).clone();
    return drop;
}

// Surface tension in mN/m of a drop with shape factor b and apex radius R0 = apexRadius *
// mmPerPixel millimetres: delta rho g R0^2 / b.
inline double trueSurfaceTension(double b, double apexRadius, double mmPerPixel, double dropDensity,
                                 double airDensity)
{
    const double r0 = apexRadius * mmPerPixel / 1000.0;
    return (dropDensity - airDensity) * 1000.0 * 9.80665 * r0 * r0 / b * 1000.0;
}

} // namespace nembra::testing
