// SPDX-License-Identifier: GPL-3.0-or-later
// The conic fit of a drop's side: arcs of turned ellipses, exact and with noise, against the
// ellipse they were drawn from.

#include "ConicFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace nembra;

namespace {

constexpr double kPi = std::numbers::pi;

// An ellipse with semi-axes a and b, turned by `turn` about its centre (cx, cy).
struct Ellipse {
    double cx, cy, a, b, turn;

    cv::Point2d at(double t) const
    {
        const double x = a * std::cos(t), y = b * std::sin(t);
        return {cx + x * std::cos(turn) - y * std::sin(turn), cy + x * std::sin(turn) + y * std::cos(turn)};
    }
    // The crossings of the row y = level, by bisection on the parameter between t0 and t1 where
    // the ellipse passes it once.
    double crossingX(double level, double t0, double t1) const
    {
        for (int i = 0; i < 200; ++i) {
            const double t = (t0 + t1) / 2.0;
            ((at(t0).y - level) * (at(t).y - level) <= 0.0 ? t1 : t0) = t;
        }
        return at(t0).x;
    }
};

struct Arc {
    Ellipse ellipse;
    double from, to; // parameter range of the drawn points
    double level;    // the row whose crossing is read
};

class ConicFitArc : public ::testing::TestWithParam<Arc> {};

std::vector<cv::Point2d> pointsOn(const Arc& arc, double noise, std::mt19937& rng)
{
    std::normal_distribution<double> error(0.0, noise);
    std::vector<cv::Point2d> points;
    for (int i = 0; i <= 300; ++i) {
        const double t = arc.from + (arc.to - arc.from) * i / 300.0;
        // Moved along the outward normal.
        const double dt = 1e-6;
        const cv::Point2d p = arc.ellipse.at(t), q = arc.ellipse.at(t + dt);
        cv::Point2d normal(q.y - p.y, -(q.x - p.x));
        normal /= std::hypot(normal.x, normal.y);
        points.push_back(p + (noise > 0.0 ? error(rng) : 0.0) * normal);
    }
    return points;
}

// The crossing of the arc's row nearest its first point, as the conic gives it.
double fittedCrossing(const Conic& conic, const Arc& arc)
{
    return conic.crossingX(arc.level, arc.ellipse.at(arc.from).x).value_or(NAN);
}

} // namespace

// Exact points: the conic is the ellipse. Its crossing of the row is the ellipse's, its
// gradient is normal to the ellipse there, and the residuals vanish.
TEST_P(ConicFitArc, ExactArcIsItsEllipse)
{
    const Arc& arc = GetParam();
    std::mt19937 rng(1);
    const std::vector<cv::Point2d> points = pointsOn(arc, 0.0, rng);
    const std::optional<ConicFit> fit = fitConic(points);
    ASSERT_TRUE(fit.has_value());
    const double truth = arc.ellipse.crossingX(arc.level, arc.from, arc.to);
    EXPECT_NEAR(fittedCrossing(fit->conic, arc), truth, 1e-6);
    for (const double r : fit->residuals)
        ASSERT_NEAR(r, 0.0, 1e-6);
    // The gradient at a drawn point is normal to the ellipse's tangent there.
    const double t = (arc.from + arc.to) / 2.0;
    const cv::Point2d p = arc.ellipse.at(t), tangent = arc.ellipse.at(t + 1e-6) - p;
    const cv::Point2d g = fit->conic.gradient(p);
    EXPECT_NEAR(g.dot(tangent) / std::hypot(g.x, g.y) / std::hypot(tangent.x, tangent.y), 0.0, 1e-6);
    EXPECT_NEAR(fit->conic.value(p), 0.0, 1e-9);
    const cv::Point2d off = p + 0.5 * g / std::hypot(g.x, g.y);
    const cv::Point2d back = fit->conic.nearest(off);
    EXPECT_NEAR(std::hypot(back.x - p.x, back.y - p.y), 0.0, 0.01);
}

// Noisy points (0.1 px along the normal, independent): the crossing stays near the ellipse's,
// and the spread the covariance predicts for it is the spread seen over repeated draws.
TEST_P(ConicFitArc, CovarianceTellsTheSpreadOfTheCrossing)
{
    const Arc& arc = GetParam();
    std::mt19937 rng(7);
    const double truth = arc.ellipse.crossingX(arc.level, arc.from, arc.to);
    constexpr int kDraws = 200;
    double sum = 0.0, squares = 0.0, predicted = 0.0;
    for (int k = 0; k < kDraws; ++k) {
        const std::optional<ConicFit> fit = fitConic(pointsOn(arc, 0.1, rng));
        ASSERT_TRUE(fit.has_value());
        const double x = fittedCrossing(fit->conic, arc);
        sum += x - truth;
        squares += (x - truth) * (x - truth);
        Eigen::Matrix<double, 6, 1> gradient;
        for (int j = 0; j < 6; ++j) {
            Conic moved = fit->conic;
            moved.coefficients(j) += 1e-7;
            gradient(j) = (fittedCrossing(moved, arc) - x) / 1e-7;
        }
        predicted += gradient.dot(fit->covariance * gradient);
    }
    const double mean = sum / kDraws;
    const double seen = std::sqrt(squares / kDraws - mean * mean);
    const double told = std::sqrt(predicted / kDraws);
    EXPECT_LT(std::abs(mean), 3.0 * seen / std::sqrt(double(kDraws)) + 0.01);
    EXPECT_GT(told, 0.75 * seen);
    EXPECT_LT(told, 1.33 * seen);
}

// Arcs as drop sides show them: a flat cap's side, a steep one past its widest point, turned
// ellipses (sheared caps), a short arc near the foot.
INSTANTIATE_TEST_SUITE_P(Arcs, ConicFitArc,
                         ::testing::Values(Arc{{0.0, -400.0, 500.0, 500.0, 0.0}, 0.3, 1.3, 20.0},
                                           Arc{{0.0, 120.0, 250.0, 160.0, 0.35}, -1.2, 1.4, 40.0},
                                           Arc{{10.0, 50.0, 300.0, 220.0, -0.6}, -0.2, 1.9, -20.0},
                                           Arc{{0.0, 0.0, 200.0, 200.0, 0.0}, 0.6, 1.5, 150.0}));

TEST(ConicFit, TooFewOrCoincidentPointsGiveNothing)
{
    EXPECT_FALSE(fitConic(std::vector<cv::Point2d>(7, cv::Point2d(1.0, 2.0))).has_value());
    EXPECT_FALSE(fitConic(std::vector<cv::Point2d>(20, cv::Point2d(1.0, 2.0))).has_value());
}
