// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConicFit.h"

#include "FitUncertainty.h"

#include <Eigen/Eigenvalues>

#include <cmath>

namespace nembra {

namespace {

using ConicVector = Eigen::Matrix<double, 6, 1>;
using ConicMatrix = Eigen::Matrix<double, 6, 6>;

// The terms x^2, x y, y^2, x, y, 1 of a point in the conic's own frame.
ConicVector conicTerms(double x, double y)
{
    ConicVector t;
    t << x * x, x * y, y * y, x, y, 1.0;
    return t;
}

// The gradient of the value in the conic's own frame.
Eigen::Vector2d frameGradient(const ConicVector& a, double x, double y)
{
    return {2.0 * a(0) * x + a(1) * y + a(3), a(1) * x + 2.0 * a(2) * y + a(4)};
}

} // namespace

double Conic::value(cv::Point2d p) const
{
    const cv::Point2d q = (p - centre) / scale;
    return coefficients.dot(conicTerms(q.x, q.y));
}

cv::Point2d Conic::gradient(cv::Point2d p) const
{
    const cv::Point2d q = (p - centre) / scale;
    const Eigen::Vector2d g = frameGradient(coefficients, q.x, q.y) / scale;
    return {g(0), g(1)};
}

cv::Point2d Conic::nearest(cv::Point2d p) const
{
    const cv::Point2d g = gradient(p);
    const double g2 = g.dot(g);
    return g2 > 0.0 ? p - value(p) / g2 * g : p;
}

std::optional<double> Conic::crossingX(double level, double near) const
{
    const ConicVector& a = coefficients;
    const double y = (level - centre.y) / scale, x0 = (near - centre.x) / scale;
    // A x^2 + B x + C = 0 along the row.
    const double A = a(0), B = a(1) * y + a(3), C = a(2) * y * y + a(4) * y + a(5);
    double x = 0.0;
    if (std::abs(A) < 1e-12 * (std::abs(B) + std::abs(C))) {
        if (B == 0.0)
            return std::nullopt;
        x = -C / B;
    } else {
        const double discriminant = B * B - 4.0 * A * C;
        if (discriminant < 0.0)
            return std::nullopt;
        // The two roots without cancellation.
        const double q = -0.5 * (B + std::copysign(std::sqrt(discriminant), B));
        const double r1 = q / A, r2 = q != 0.0 ? C / q : r1;
        x = std::abs(r1 - x0) < std::abs(r2 - x0) ? r1 : r2;
    }
    return centre.x + scale * x;
}

std::optional<ConicFit> fitConic(const std::vector<cv::Point2d>& points)
{
    const std::size_t n = points.size();
    if (n < 8)
        return std::nullopt;
    ConicFit fit;
    Conic& conic = fit.conic;
    for (const auto& p : points)
        conic.centre += p;
    conic.centre /= static_cast<double>(n);
    double spread = 0.0;
    for (const auto& p : points)
        spread += (p - conic.centre).dot(p - conic.centre);
    conic.scale = std::sqrt(spread / (2.0 * static_cast<double>(n)));
    if (!(conic.scale > 0.0))
        return std::nullopt;
    std::vector<ConicVector> terms(n);
    std::vector<Eigen::Vector2d> frame(n);
    for (std::size_t i = 0; i < n; ++i) {
        const cv::Point2d q = (points[i] - conic.centre) / conic.scale;
        frame[i] = {q.x, q.y};
        terms[i] = conicTerms(q.x, q.y);
    }
    // The algebraic fit (the smallest eigenvector of the terms' scatter), then fits with each
    // point weighted by its gradient of the fit before: value over gradient is the distance.
    std::vector<double> weights(n, 1.0);
    for (int round = 0; round < 4; ++round) {
        ConicMatrix scatter = ConicMatrix::Zero();
        for (std::size_t i = 0; i < n; ++i)
            scatter.selfadjointView<Eigen::Lower>().rankUpdate(terms[i], weights[i]);
        const Eigen::SelfAdjointEigenSolver<ConicMatrix> eigen(scatter); // reads the lower triangle
        if (eigen.info() != Eigen::Success)
            return std::nullopt;
        conic.coefficients = eigen.eigenvectors().col(0);
        for (std::size_t i = 0; i < n; ++i) {
            const double g2 = frameGradient(conic.coefficients, frame[i](0), frame[i](1)).squaredNorm();
            if (!(g2 > 1e-18))
                return std::nullopt;
            weights[i] = 1.0 / g2;
        }
    }
    ConicMatrix normal = ConicMatrix::Zero();
    fit.residuals.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double w = std::sqrt(weights[i]);
        fit.residuals[i] = conic.coefficients.dot(terms[i]) * w * conic.scale;
        normal.selfadjointView<Eigen::Lower>().rankUpdate(terms[i], weights[i]);
    }
    const Eigen::SelfAdjointEigenSolver<ConicMatrix> eigen(normal);
    if (eigen.info() != Eigen::Success)
        return std::nullopt;
    // The smallest eigenvalue belongs to the coefficients' own direction; the pseudo-inverse
    // leaves it out.
    ConicMatrix inverse = ConicMatrix::Zero();
    for (int k = 1; k < 6; ++k)
        if (eigen.eigenvalues()(k) > 0.0)
            inverse += eigen.eigenvectors().col(k) * eigen.eigenvectors().col(k).transpose() / eigen.eigenvalues()(k);
    // Residuals in pixels for the variance; the coefficients live in the frame's units.
    fit.covariance = residualVariance(fit.residuals, 5) / (conic.scale * conic.scale) * inverse;
    return fit;
}

} // namespace nembra
