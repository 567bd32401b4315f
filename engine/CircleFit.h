// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core/types.hpp>

#include <optional>
#include <vector>

namespace nembra {

struct Circle {
    double cx = 0.0;
    double cy = 0.0;
    double r = 0.0;
};

// The circle through points by algebraic least squares (x^2 + y^2 + a x + b y + c = 0, taken
// about the points' mean for accuracy): exact for points on a circle, and close to the
// geometric fit for points that go round most of it. Nothing for fewer than 3 points or
// points on a line. Pure.
std::optional<Circle> fitCircle(const std::vector<cv::Point2d>& points);

} // namespace nembra
