// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Synthetic sessile drops for the tests and the benchmark: a spherical cap of known contact
// angle, dark on a light background, standing on a dark substrate, with anti-aliased edges.

#include "ImageProcessing.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nembra::synthetic {

struct SyntheticDrop {
    cv::Mat frame;      // 8-bit grey frame, as media loading would hand it over
    RoiRect roi;        // bottom edge 2 rows above the substrate line, 20 rows of margin above the apex
    double radius = 0;  // circle radius, pixels
    cv::Point2d centre; // circle centre in frame coordinates
    double angleAtRoiBottom = 0; // the cap's contact angle where the ROI's bottom edge cuts it, degrees
};

// Draws a cap of contact angle `angleDeg` whose circle has the given radius. The substrate
// surface is the line y = baselineY (continuous pixel coordinates: pixel (c, r) covers
// [c, c + 1) x [r, r + 1)); the cap is centred at x = centreX.
inline SyntheticDrop makeSyntheticDrop(double angleDeg, double radius, cv::Size size = {1000, 600},
                                       double centreX = 500.0, double baselineY = 520.0)
{
    constexpr double background = 215.0, dark = 35.0;
    const double theta = angleDeg * std::numbers::pi / 180.0;
    const double cy = baselineY + radius * std::cos(theta); // circle centre (y down)
    const double cx = centreX;

    const auto inside = [&](double x, double y) {
        if (y >= baselineY)
            return true; // substrate
        const double dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy <= radius * radius;
    };

    SyntheticDrop d;
    d.radius = radius;
    d.centre = {cx, cy};
    d.frame = cv::Mat(size, CV_8UC1);
    constexpr int sub = 8;
    for (int r = 0; r < size.height; ++r) {
        auto* row = d.frame.ptr<unsigned char>(r);
        for (int c = 0; c < size.width; ++c) {
            const double px = c + 0.5, py = r + 0.5;
            const double dist = std::hypot(px - cx, py - cy);
            double cover;
            if (std::abs(dist - radius) > 1.0 && std::abs(py - baselineY) > 1.0) {
                cover = inside(px, py) ? 1.0 : 0.0;
            } else {
                int hits = 0;
                for (int i = 0; i < sub; ++i)
                    for (int j = 0; j < sub; ++j)
                        hits += inside(c + (i + 0.5) / sub, r + (j + 0.5) / sub);
                cover = hits / double(sub * sub);
            }
            row[c] = static_cast<unsigned char>(std::lround(background - (background - dark) * cover));
        }
    }

    const double apexY = cy - radius;
    const double roiBottom = baselineY - 2.0;
    const double top = std::max(0.0, std::floor(apexY) - 20.0);
    d.roi = {20.0, top, size.width - 40.0, roiBottom - top};
    // Angle of the circle where the horizontal line y = roiBottom meets it.
    const double cosAtRoi = (cy - roiBottom) / radius;
    d.angleAtRoiBottom = std::acos(std::clamp(cosAtRoi, -1.0, 1.0)) * 180.0 / std::numbers::pi;
    return d;
}

} // namespace nembra::synthetic
