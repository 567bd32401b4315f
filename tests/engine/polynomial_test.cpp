// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineError.h"
#include "Polynomial.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace nembra;

namespace {

Eigen::VectorXd coeffs(std::initializer_list<double> lowestFirst)
{
    Eigen::VectorXd c(static_cast<Eigen::Index>(lowestFirst.size()));
    Eigen::Index i = 0;
    for (double v : lowestFirst)
        c(i++) = v;
    return c;
}

TEST(PolyFitTest, RecoversAQuarticOverWideAbscissae)
{
    // Pixel-sized abscissae make the plain Vandermonde system badly conditioned.
    const Eigen::VectorXd truth = coeffs({3.0, -0.5, 2e-3, -4e-6, 3e-9});
    std::vector<double> x, y;
    for (int i = 0; i <= 900; i += 3) {
        x.push_back(i);
        y.push_back(polyVal(truth, i));
    }
    const Eigen::VectorXd c = polyFit(x, y, 4);
    ASSERT_EQ(c.size(), 5);
    for (double xi : {0.0, 100.0, 450.0, 899.0})
        EXPECT_NEAR(polyVal(c, xi), polyVal(truth, xi), 1e-6) << xi;
}

TEST(PolyFitTest, OverdeterminedGivesTheLeastSquaresLine)
{
    // Points (0,0), (1,1), (2,1), (3,3): least-squares line y = -0.1 + 0.9 x.
    const Eigen::VectorXd c = polyFit({0, 1, 2, 3}, {0, 1, 1, 3}, 1);
    EXPECT_NEAR(c(0), -0.1, 1e-12);
    EXPECT_NEAR(c(1), 0.9, 1e-12);
}

TEST(PolyFitTest, UnderdeterminedGivesTheSmallestNormSolution)
{
    // One point (2, 3), a line: c0 + 2 c1 = 3, smallest norm at (3/5, 6/5).
    const Eigen::VectorXd c = polyFit({2.0}, {3.0}, 1);
    EXPECT_NEAR(c(0), 0.6, 1e-12);
    EXPECT_NEAR(c(1), 1.2, 1e-12);
    // A single point at x = 0 with value 0 gives the zero polynomial for any degree.
    EXPECT_TRUE(polyFit({0.0}, {0.0}, 4).isZero());
}

TEST(PolyFitTest, RejectsMismatchedOrEmptyInput)
{
    EXPECT_THROW(polyFit({1.0, 2.0}, {1.0}, 1), EngineError);
    EXPECT_THROW(polyFit({}, {}, 4), EngineError);
}

TEST(PolyDerTest, DifferentiatesTermByTerm)
{
    const Eigen::VectorXd d = polyDer(coeffs({5.0, 1.0, -3.0, 2.0}));
    ASSERT_EQ(d.size(), 3);
    EXPECT_EQ(d, coeffs({1.0, -6.0, 6.0}));
    EXPECT_EQ(polyDer(coeffs({7.0})), coeffs({0.0}));
}

struct RootsCase {
    const char* name;
    std::vector<double> lowestFirst;
    std::vector<double> realRoots; // sorted, expected up to 1e-9
};

class RealRootsTest : public ::testing::TestWithParam<RootsCase> {};

TEST_P(RealRootsTest, KeepsOnlyRealRoots)
{
    const auto& p = GetParam();
    Eigen::VectorXd c(static_cast<Eigen::Index>(p.lowestFirst.size()));
    for (std::size_t i = 0; i < p.lowestFirst.size(); ++i)
        c(static_cast<Eigen::Index>(i)) = p.lowestFirst[i];
    std::vector<double> roots = realPolyRoots(c);
    std::sort(roots.begin(), roots.end());
    ASSERT_EQ(roots.size(), p.realRoots.size());
    for (std::size_t i = 0; i < roots.size(); ++i)
        EXPECT_NEAR(roots[i], p.realRoots[i], 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RealRootsTest,
    ::testing::Values(
        // (x - 1)(x - 2)(x + 3) = x^3 - 7x + 6
        RootsCase{"cubic", {6.0, -7.0, 0.0, 1.0}, {-3.0, 1.0, 2.0}},
        RootsCase{"no_real_root", {1.0, 0.0, 1.0}, {}},
        // (x^2 + 1)(x - 4): one real root among a complex pair
        RootsCase{"mixed", {-4.0, 1.0, -4.0, 1.0}, {4.0}},
        // leading zero coefficients are ignored: -2 + x
        RootsCase{"leading_zeros", {-2.0, 1.0, 0.0, 0.0, 0.0}, {2.0}},
        // x^2 - x: the zero lowest coefficient gives a root 0
        RootsCase{"zero_root", {0.0, -1.0, 1.0}, {0.0, 1.0}},
        RootsCase{"constant", {5.0}, {}}, RootsCase{"zero_polynomial", {0.0, 0.0, 0.0}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RealRootsTest, ZeroRootsFromLowCoefficientsComeLast)
{
    // x^3 - 2x^2 = x^2 (x - 2): the companion matrix gives 2, then the two zeros follow.
    const std::vector<double> roots = realPolyRoots(coeffs({0.0, 0.0, -2.0, 1.0}));
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_NEAR(roots[0], 2.0, 1e-12);
    EXPECT_EQ(roots[1], 0.0);
    EXPECT_EQ(roots[2], 0.0);
}

} // namespace
