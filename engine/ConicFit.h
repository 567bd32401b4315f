// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <Eigen/Core>
#include <opencv2/core/types.hpp>

#include <optional>
#include <vector>

namespace nembra {

// A conic a x^2 + b x y + c y^2 + d x + e y + f = 0, its coefficients taken in a frame centred
// on the fitted points and scaled to their spread, so that they are of one size.
struct Conic {
    Eigen::Matrix<double, 6, 1> coefficients = Eigen::Matrix<double, 6, 1>::Zero(); // unit length
    cv::Point2d centre;
    double scale = 1.0;

    double value(cv::Point2d p) const;
    cv::Point2d gradient(cv::Point2d p) const; // of value, per pixel
    // The point on the conic nearest p, to first order (one step along the gradient).
    cv::Point2d nearest(cv::Point2d p) const;
    // Where the conic crosses the row y = level: the crossing nearest x = near, nothing when
    // it does not cross that row.
    std::optional<double> crossingX(double level, double near) const;
};

struct ConicFit {
    Conic conic;
    // Covariance of the coefficients: the residuals' variance (residualVariance) times the
    // pseudo-inverse of J^T J, J the residuals' derivatives by the coefficients; the direction
    // of the coefficients themselves, which scales the conic without moving it, is left out.
    Eigen::Matrix<double, 6, 6> covariance = Eigen::Matrix<double, 6, 6>::Zero();
    // Each point's distance from the conic, pixels, to first order (value over gradient),
    // positive where value is positive, in the points' order.
    std::vector<double> residuals;
};

// The conic nearest the points: least squares of value over gradient length (each point's
// distance from the conic, to first order), by algebraic fits reweighted by the gradients of
// the fit before. Circles and ellipses (a sheared circle is one) are conics, and a conic
// follows a smooth convex outline closely over a stretch of it. Points should come in their
// order along the outline, for the residuals' correlation. Nothing for fewer than 8 points.
// Pure; safe to call from several threads.
std::optional<ConicFit> fitConic(const std::vector<cv::Point2d>& points);

} // namespace nembra
