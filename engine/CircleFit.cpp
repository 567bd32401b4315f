// SPDX-License-Identifier: GPL-3.0-or-later
#include "CircleFit.h"

#include <Eigen/Dense>

#include <cmath>

namespace nembra {

std::optional<Circle> fitCircle(const std::vector<cv::Point2d>& points)
{
    if (points.size() < 3)
        return std::nullopt;
    double mx = 0.0, my = 0.0;
    for (const auto& p : points) {
        mx += p.x;
        my += p.y;
    }
    mx /= static_cast<double>(points.size());
    my /= static_cast<double>(points.size());
    Eigen::Matrix3d normal = Eigen::Matrix3d::Zero();
    Eigen::Vector3d rhs = Eigen::Vector3d::Zero();
    for (const auto& p : points) {
        const double x = p.x - mx, y = p.y - my;
        const Eigen::Vector3d row(x, y, 1.0);
        normal += row * row.transpose();
        rhs -= row * (x * x + y * y);
    }
    const Eigen::Vector3d abc = normal.ldlt().solve(rhs);
    const double cx = -abc(0) / 2.0, cy = -abc(1) / 2.0;
    const double r2 = cx * cx + cy * cy - abc(2);
    if (!(r2 > 0.0) || !std::isfinite(r2))
        return std::nullopt;
    return Circle{cx + mx, cy + my, std::sqrt(r2)};
}

} // namespace nembra
