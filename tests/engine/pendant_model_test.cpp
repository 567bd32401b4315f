// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineError.h"
#include "PendSettings.h"
#include "PendantDropAnalyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <cmath>
#include <numbers>
#include <random>

namespace nembra {
namespace {

TEST(PendSettingsTest, GridValuesAndShape)
{
    const PendSettings settings;
    ASSERT_EQ(settings.b_list.size(), 20u);
    ASSERT_EQ(settings.rad_list.size(), 10u);
    for (std::size_t j = 0; j < settings.b_list.size(); ++j)
        EXPECT_DOUBLE_EQ(settings.b_list[j], 0.15 + 0.01 * static_cast<double>(j));
    for (std::size_t i = 0; i < settings.rad_list.size(); ++i)
        EXPECT_DOUBLE_EQ(settings.rad_list[i], 0.99 - 0.01 * static_cast<double>(i));
    // B = 0.25 must be exactly a quarter: its one-decimal display rounds the tie to even.
    EXPECT_EQ(settings.b_list[10], 0.25);
    ASSERT_EQ(settings.rmse_2d.size(), 10u);
    for (const auto& row : settings.rmse_2d) {
        ASSERT_EQ(row.size(), 20u);
        for (double cell : row)
            EXPECT_EQ(cell, 1.0);
    }
}

struct ModelCase {
    double b;
    std::size_t points;
    double height;    // radii; 0 = not checked
    double widest;    // radii; 0 = not checked
};

class ModelDropletTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelDropletTest, PointCountAndExtent)
{
    const ModelCase c = GetParam();
    const ModelDroplet model = modelDroplet(c.b, 1.0, 0.001);
    ASSERT_EQ(model.r.size(), c.points);
    ASSERT_EQ(model.z.size(), c.points);
    if (c.height > 0) {
        EXPECT_NEAR(*std::max_element(model.z.begin(), model.z.end()), c.height, 0.0005);
    }
    if (c.widest > 0) {
        EXPECT_NEAR(*std::max_element(model.r.begin(), model.r.end()), c.widest, 0.0005);
    }
    // The apex itself is not part of the profile: the first point is one step away.
    EXPECT_NEAR(model.r.front(), 0.005, 1e-12);
    EXPECT_EQ(model.z.front(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ModelDropletTest,
                         ::testing::Values(ModelCase{0.0, 628, 1.989, 0.0}, ModelCase{0.25, 702, 2.717, 1.050},
                                           ModelCase{0.34, 1256, 0.0, 0.0}),
                         [](const auto& info) { return "B" + std::to_string(static_cast<int>(info.param.b * 100)); });

struct NeckCase {
    double b;
    bool hasNeck;
    double neckRadius; // radii, when there is a neck
};

class DropProfileNeck : public ::testing::TestWithParam<NeckCase> {};

TEST_P(DropProfileNeck, FirstNarrowestPointAboveTheWidest)
{
    const NeckCase c = GetParam();
    const DropProfile profile = integrateDropProfile(c.b);
    if (!c.hasNeck) {
        EXPECT_GE(profile.neckEnd, profile.r.size());
        return;
    }
    ASSERT_LT(profile.neckEnd, profile.r.size());
    const std::size_t neck = profile.neckEnd - 1;
    EXPECT_NEAR(profile.r[neck], c.neckRadius, 0.01);
    EXPECT_LT(profile.r[neck], profile.r[neck - 1]);
    EXPECT_GE(profile.r[neck + 1], profile.r[neck]);
    // Below the neck the profile first widens, then narrows without a pause.
    const auto widest = std::max_element(profile.r.begin(), profile.r.begin() + static_cast<long>(neck));
    for (auto it = widest + 1; it <= profile.r.begin() + static_cast<long>(neck); ++it)
        EXPECT_LT(*it, *(it - 1));
}

INSTANTIATE_TEST_SUITE_P(Shapes, DropProfileNeck,
                         ::testing::Values(NeckCase{0.0, false, 0.0}, NeckCase{0.25, false, 0.0},
                                           NeckCase{0.34, true, 0.48}),
                         [](const auto& info) { return "B" + std::to_string(static_cast<int>(info.param.b * 100)); });

TEST(ModelDropletVolume, SphereOfOneMillimetre)
{
    // Radius 1 pixel at 1 mm per pixel: a sphere of 1 mm radius holds 4.19 uL; the Euler
    // profile gives 4.20.
    const ModelDroplet model = modelDroplet(0.0, 1.0, 0.001);
    EXPECT_NEAR(model.volume, 4.20, 0.005);
}

TEST(ModelDropletVolume, ScalesWithRadiusAndPixelSizeNotShape)
{
    const ModelDroplet unit = modelDroplet(0.25, 1.0, 0.001);
    const ModelDroplet scaled = modelDroplet(0.25, 100.0, 0.00001);
    EXPECT_NEAR(scaled.volume, unit.volume, 1e-9);
    ASSERT_EQ(scaled.r.size(), unit.r.size());
    EXPECT_NEAR(scaled.r[300], 100.0 * unit.r[300], 1e-9);

    const ModelDroplet noScale = modelDroplet(0.25, 100.0, 0.0);
    EXPECT_EQ(noScale.volume, 0.0);
    EXPECT_EQ(noScale.r, scaled.r);
    EXPECT_EQ(noScale.z, scaled.z);
}

// A circle of radius 100 px whose lowest point is on row 200: the right and left halves
// of its lower part up to row topRow, one point per row.
EdgeSide circleSide(double sign, int topRow)
{
    EdgeSide side;
    for (int y = topRow; y <= 200; ++y) {
        const double h = 200.0 - y;
        side.emplace_back(static_cast<float>(sign * std::sqrt(std::max(0.0, 2 * 100.0 * h - h * h))),
                          static_cast<float>(y));
    }
    return side;
}

TEST(GetFitFromEdges, MatchesAConsistentCircleClosely)
{
    const PendantFitResult fit = getFitFromEdges(0.0, 100.0, 1e-5, circleSide(-1, 100), circleSide(1, 100));
    EXPECT_LT(fit.rmse, 0.5);
    EXPECT_EQ(fit.left_edge.size(), fit.closest_left.size());
    EXPECT_EQ(fit.right_edge.size(), fit.closest_right.size());
    for (const cv::Point2d& p : fit.closest_left)
        EXPECT_LE(p.x, 0.0);
    for (const cv::Point2d& p : fit.closest_right)
        EXPECT_GE(p.x, 0.0);
    EXPECT_FALSE(fit.surface_tension.has_value());
}

TEST(GetFitFromEdges, IgnoresEdgePointsAtOrAboveTheModelTop)
{
    // B = 0 with radius 100 reaches 198.9 px above its apex (row 200): rows 0 and 1 lie
    // above the model top and must not take part.
    EdgeSide left = circleSide(-1, 100);
    EdgeSide right = circleSide(1, 100);
    left.emplace_back(-5.0f, 1.0f);
    right.emplace_back(5.0f, 0.0f);
    const PendantFitResult fit = getFitFromEdges(0.0, 100.0, 1e-5, left, right);
    EXPECT_EQ(fit.left_edge.size(), left.size() - 1);
    EXPECT_EQ(fit.right_edge.size(), right.size() - 1);
    for (const EdgeSide* kept : {&fit.left_edge, &fit.right_edge})
        for (const cv::Point2f& p : *kept)
            EXPECT_GT(p.y, 1.0f);
}

// The comparison taken literally: every model point against every edge point, the first
// model point in (y, x) order at the smallest distance.
struct BruteForceMatch {
    std::vector<cv::Point2d> closest;
    double sum = 0.0;
};

BruteForceMatch bruteForce(const std::vector<cv::Point2d>& model, const EdgeSide& edge)
{
    BruteForceMatch match;
    for (const cv::Point2f& p : edge) {
        std::size_t bestIndex = 0;
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < model.size(); ++k) {
            const double dx = model[k].x - p.x;
            const double dy = model[k].y - p.y;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d < best) {
                best = d;
                bestIndex = k;
            }
        }
        match.closest.push_back(model[bestIndex]);
        match.sum += best;
    }
    return match;
}

TEST(GetFitFromEdges, NearestPointsEqualTheAllPairsSearch)
{
    const double b = 0.31, radius = 87.3, edgeBottom = 240.0;
    // The comparison uses the model up to its neck.
    const DropProfile profile = integrateDropProfile(b);
    ASSERT_LT(profile.neckEnd, profile.r.size());
    std::vector<cv::Point2d> right;
    for (std::size_t i = 0; i < profile.neckEnd; ++i)
        right.emplace_back(profile.r[i] * radius, edgeBottom - profile.z[i] * radius);
    std::stable_sort(right.begin(), right.end(),
                     [](const auto& p, const auto& q) { return p.y < q.y || (p.y == q.y && p.x < q.x); });
    std::vector<cv::Point2d> left = right;
    for (cv::Point2d& p : left)
        p.x = -p.x;

    // Scattered points around the whole outline, plus points near the apex and the axis
    // where many model points lie at similar distances.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> along(0.0f, 1.0f), jitter(-6.0f, 6.0f);
    EdgeSide leftEdge, rightEdge{{0.0f, static_cast<float>(edgeBottom)}};
    for (int n = 0; n < 600; ++n) {
        const std::size_t k = static_cast<std::size_t>(along(random) * static_cast<float>(right.size() - 1));
        rightEdge.emplace_back(static_cast<float>(right[k].x) + jitter(random),
                               std::min(static_cast<float>(edgeBottom), static_cast<float>(right[k].y) + jitter(random)));
        leftEdge.emplace_back(static_cast<float>(left[k].x) + jitter(random),
                              std::min(static_cast<float>(edgeBottom), static_cast<float>(left[k].y) + jitter(random)));
    }
    for (float x = -20.0f; x <= 20.0f; x += 0.25f)
        (x < 0 ? leftEdge : rightEdge).emplace_back(x, static_cast<float>(edgeBottom) - 0.5f);

    const PendantFitResult fit = getFitFromEdges(b, radius, 1e-5, leftEdge, rightEdge);
    const BruteForceMatch expectLeft = bruteForce(left, fit.left_edge);
    const BruteForceMatch expectRight = bruteForce(right, fit.right_edge);
    EXPECT_EQ(fit.closest_left, expectLeft.closest);
    EXPECT_EQ(fit.closest_right, expectRight.closest);
    const double n = static_cast<double>(fit.left_edge.size() + fit.right_edge.size());
    const double mean = expectLeft.sum / n + expectRight.sum / n;
    EXPECT_DOUBLE_EQ(fit.rmse, std::sqrt(mean * mean / 2.0));
}

// A hand-made profile; rowOrder is left empty so the comparison sorts the points itself.
DropProfile handMadeProfile(std::vector<double> r, std::vector<double> z)
{
    DropProfile profile;
    profile.r = std::move(r);
    profile.z = std::move(z);
    profile.dz.assign(profile.r.size(), 0.0);
    return profile;
}

struct TieCase {
    const char* name;
    std::vector<double> r, z; // hand-made profile in integration order
    cv::Point2f edge;         // right edge point; the left side gets its mirror image
    cv::Point2d expected;     // nearest right model point
};

class NearestPointTie : public ::testing::TestWithParam<TieCase> {};

TEST_P(NearestPointTie, FirstModelPointInRowOrderWins)
{
    // Radius 1 and an apex on row 10 (the right edge's lowest point): a model point
    // (r, z) lies at (r, 10 - z).
    const TieCase& c = GetParam();
    const DropProfile profile = handMadeProfile(c.r, c.z);
    const EdgeSide right{{c.edge}, {0.0f, 10.0f}};
    const EdgeSide left{{-c.edge.x, c.edge.y}};
    const PendantFitResult fit = getFitFromProfile(profile, 1.0, 0.0, left, right);
    ASSERT_EQ(fit.closest_right.size(), 2u);
    EXPECT_EQ(fit.closest_right[0], c.expected);
    ASSERT_EQ(fit.closest_left.size(), 1u);
    EXPECT_EQ(fit.closest_left[0], cv::Point2d(-c.expected.x, c.expected.y));
}

INSTANTIATE_TEST_SUITE_P(
    Ties, NearestPointTie,
    ::testing::Values(
        // (2, 9) comes first in integration order, (2, 7) first by row: both 1 away.
        TieCase{"AboveAndBelow", {2, 2, 5}, {1, 3, 4}, {2.0f, 8.0f}, {2.0, 7.0}},
        // (3, 8) comes first in integration order, (1, 8) first by x on the same row. On
        // the left the model keeps the right side's order, so (-1, 8) wins there too.
        TieCase{"SameRow", {3, 1, 4}, {2, 2, 5}, {2.0f, 8.0f}, {1.0, 8.0}},
        // Four points 1 away; the one on the higher row wins.
        TieCase{"FourWay", {2, 3, 1, 2, 5}, {1, 2, 2, 3, 4}, {2.0f, 8.0f}, {2.0, 7.0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    double radius;
    EdgeSide left;
    EdgeSide right;
    const char* text;
};

class GetFitFromEdgesFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(GetFitFromEdgesFailure, ThrowsWithClearText)
{
    const FailureCase& c = GetParam();
    try {
        getFitFromEdges(0.0, c.radius, 1e-5, c.left, c.right);
        FAIL() << "expected a failure";
    } catch (const EngineError& e) {
        EXPECT_STREQ(e.what(), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sides, GetFitFromEdgesFailure,
    ::testing::Values(
        FailureCase{"LeftAllAtOrAboveTop", 100.0, {{-3.0f, 0.0f}, {-4.0f, 1.0f}}, circleSide(1, 100),
                    "No left edge points below the model drop"},
        // A model of no size has its top on the apex row, so nothing lies below it.
        FailureCase{"ZeroRadius", 0.0, circleSide(-1, 100), circleSide(1, 100),
                    "No left edge points below the model drop"},
        FailureCase{"LeftEmpty", 100.0, {}, circleSide(1, 100), "No left edge points below the model drop"},
        FailureCase{"RightEmpty", 100.0, circleSide(-1, 100), {}, "No right edge points below the model drop"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace nembra
