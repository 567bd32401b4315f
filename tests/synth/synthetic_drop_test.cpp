// SPDX-License-Identifier: GPL-3.0-or-later
// The ground-truth renderer must be right on its own terms: its pictures are what the
// measurement engine is judged against.

#include "SyntheticDrop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>

using namespace nembra::synth;

namespace {

constexpr double kPi = std::numbers::pi;

// Dark fraction of a pixel: 0 for background, 1 for drop.
double darkness(const cv::Mat& image, int row, int col, const RenderStyle& style)
{
    return (style.background - image.at<uchar>(row, col)) / (style.background - style.foreground);
}

double darkWidthOfRow(const cv::Mat& image, int row, const RenderStyle& style)
{
    double sum = 0.0;
    for (int c = 0; c < image.cols; ++c)
        sum += darkness(image, row, c, style);
    return sum;
}

struct CapCase {
    double angle;
    double base;
    double radius;
    double height;
    double maxWidth;
};

class SphericalCapTest : public ::testing::TestWithParam<CapCase> {};

} // namespace

TEST_P(SphericalCapTest, GeometryMatchesTheCapFormulas)
{
    const CapCase c = GetParam();
    const CapGeometry cap = sphericalCap(c.angle, c.base);
    EXPECT_NEAR(cap.sphereRadius, c.radius, 1e-9);
    EXPECT_NEAR(cap.height, c.height, 1e-9);
    EXPECT_NEAR(cap.maxWidth, c.maxWidth, 1e-9);
}

// Hand-computed: R = (W/2) / sin(theta), h = R (1 - cos(theta)).
INSTANTIATE_TEST_SUITE_P(Angles, SphericalCapTest,
                         ::testing::Values(CapCase{90.0, 400.0, 200.0, 200.0, 400.0},
                                           CapCase{30.0, 400.0, 400.0, 400.0 - 200.0 * std::sqrt(3.0), 400.0},
                                           CapCase{60.0, 300.0, 300.0 / std::sqrt(3.0), 150.0 / std::sqrt(3.0), 300.0},
                                           CapCase{120.0, 300.0, 300.0 / std::sqrt(3.0), 450.0 / std::sqrt(3.0),
                                                   600.0 / std::sqrt(3.0)},
                                           CapCase{150.0, 200.0, 200.0, 200.0 + 100.0 * std::sqrt(3.0), 400.0}));

TEST(SphericalCap, RejectsImpossibleDrops)
{
    EXPECT_THROW(sphericalCap(0.0, 100.0), std::invalid_argument);
    EXPECT_THROW(sphericalCap(180.0, 100.0), std::invalid_argument);
    EXPECT_THROW(sphericalCap(90.0, 0.0), std::invalid_argument);
}

// Contact angle and a base width that keeps the cap inside a 800 x 600 picture.
class RenderedCapTest : public ::testing::TestWithParam<std::pair<double, double>> {};

// Measured on the picture: the dark width of the row just above the substrate is the cap's
// chord there, and the dark height of the centre column is the cap height.
TEST_P(RenderedCapTest, PictureShowsTheCap)
{
    const auto [angle, base] = GetParam();
    RenderStyle style;
    style.width = 800;
    style.height = 600;
    SessileDrop drop;
    drop.contactAngleDeg = angle;
    drop.baseWidthPx = base;
    drop.substrateY = 450.0;
    SessileTruth truth;
    const cv::Mat image = renderSessile(drop, style, &truth);
    ASSERT_EQ(image.type(), CV_8UC1);
    ASSERT_EQ(image.size(), cv::Size(800, 600));

    const CapGeometry cap = sphericalCap(angle, base);
    EXPECT_DOUBLE_EQ(truth.heightPx, cap.height);
    EXPECT_DOUBLE_EQ(truth.rightContactX - truth.leftContactX, base);

    // Chord half a pixel above the substrate line.
    const double cy = 450.0 + cap.sphereRadius * std::cos(angle * kPi / 180.0);
    const double dy = 449.5 - cy;
    const double chord = 2.0 * std::sqrt(cap.sphereRadius * cap.sphereRadius - dy * dy);
    EXPECT_NEAR(darkWidthOfRow(image, 449, style), chord, 0.3);

    double height = 0.0;
    for (int r = 0; r < 450; ++r)
        height += (darkness(image, r, 399, style) + darkness(image, r, 400, style)) / 2.0;
    EXPECT_NEAR(height, cap.height, 0.3);

    // Everything from the substrate line down is dark, the top corners are background.
    EXPECT_EQ(image.at<uchar>(450, 5), 40);
    EXPECT_EQ(image.at<uchar>(599, 795), 40);
    EXPECT_EQ(image.at<uchar>(5, 5), 230);

    // The ROI holds the whole drop and stops above the substrate line.
    EXPECT_LE(truth.roi.x, 400.0 - cap.maxWidth / 2.0);
    EXPECT_GE(truth.roi.x + truth.roi.width, 400.0 + cap.maxWidth / 2.0);
    EXPECT_LE(truth.roi.y, 450.0 - cap.height);
    EXPECT_LE(truth.roi.y + truth.roi.height, 449.0);
    EXPECT_GE(truth.roi.y + truth.roi.height, 445.0);
}

INSTANTIATE_TEST_SUITE_P(Angles, RenderedCapTest,
                         ::testing::Values(std::pair{10.0, 400.0}, std::pair{45.0, 300.0}, std::pair{90.0, 240.0},
                                           std::pair{135.0, 200.0}, std::pair{170.0, 60.0}));

TEST(RenderedCap, BlurMovesTheRoiFurtherFromTheSubstrate)
{
    RenderStyle sharp;
    sharp.width = 400;
    sharp.height = 300;
    RenderStyle blurred = sharp;
    blurred.blurSigma = 1.5;
    SessileDrop drop;
    drop.baseWidthPx = 100.0;
    drop.substrateY = 250.0;
    SessileTruth a, b;
    renderSessile(drop, sharp, &a);
    renderSessile(drop, blurred, &b);
    EXPECT_EQ(a.roi.y + a.roi.height, 249.0);       // one row for the 3 x 3 blur
    EXPECT_EQ(b.roi.y + b.roi.height, 249.0 - 5.0); // and ceil(3 sigma) more
}

// A glossy substrate mirrors the scene about the line at the given share: beside the drop
// the substrate is (1 - r) fg + r bg, under the drop's axis it stays dark as deep below the
// line as the drop is high above it, and each row below the line shows the mirrored drop's
// chord, r times as dark, where the row as far above shows the drop's.
TEST(RenderedCap, GlossySubstrateMirrorsTheDropAtReducedContrast)
{
    RenderStyle style;
    style.width = 600;
    style.height = 500;
    SessileDrop drop;
    drop.contactAngleDeg = 70.0;
    drop.baseWidthPx = 200.0;
    drop.substrateY = 300.0;
    drop.reflectivity = 0.6;
    SessileTruth truth;
    const cv::Mat image = renderSessile(drop, style, &truth);
    const double side = 0.4 * style.foreground + 0.6 * style.background;
    EXPECT_NEAR(image.at<uchar>(301, 10), side, 0.5);
    EXPECT_NEAR(image.at<uchar>(299, 10), style.background, 0.5);
    EXPECT_NEAR(image.at<uchar>(301, 300), style.foreground, 0.5);
    EXPECT_NEAR(image.at<uchar>(static_cast<int>(300 + truth.heightPx) - 2, 300), style.foreground, 0.5);
    EXPECT_NEAR(image.at<uchar>(static_cast<int>(300 + truth.heightPx) + 2, 300), side, 0.5);
    for (const int k : {0, 5, 30}) {
        const auto darkAgainst = [&](int row, double light) {
            double sum = 0.0;
            for (int c = 0; c < image.cols; ++c)
                sum += (light - image.at<uchar>(row, c)) / (light - style.foreground);
            return sum;
        };
        EXPECT_NEAR(darkAgainst(300 + k, side), darkAgainst(299 - k, style.background), 0.5) << "row " << k;
    }
    EXPECT_NEAR(truth.volumePx3,
                kPi * truth.heightPx * truth.heightPx * (3.0 * truth.sphereRadiusPx - truth.heightPx) / 3.0, 1e-6);
}

// A sheared cap, measured on its picture: each row's chord keeps the unsheared cap's width
// and moves sideways by the shear times its height, and the two sides' slopes at the line,
// from quadratics through the edges of three rows near it, give the angles shearedCap asked
// for. Each edge is read from the grey levels alone: the light columns left of the drop's
// left edge sum to its position.
TEST(RenderedCap, ShearedCapHasTheAskedLeftAndRightAngles)
{
    for (const auto& [left, right] : {std::pair{60.0, 80.0}, std::pair{120.0, 140.0}, std::pair{25.0, 35.0}}) {
        SCOPED_TRACE(::testing::Message() << left << " / " << right << " degrees");
        RenderStyle style;
        style.width = 1200;
        style.height = 800;
        SessileDrop drop;
        const ShearedCap sheared = shearedCap(left, right);
        drop.contactAngleDeg = sheared.capAngleDeg;
        drop.shear = sheared.shear;
        drop.baseWidthPx = 500.0;
        drop.substrateY = 700.0;
        SessileTruth truth;
        const cv::Mat image = renderSessile(drop, style, &truth);
        EXPECT_NEAR(truth.leftAngleDeg, left, 1e-9);
        EXPECT_NEAR(truth.rightAngleDeg, right, 1e-9);

        const CapGeometry cap = sphericalCap(sheared.capAngleDeg, 500.0);
        const double cy = 700.0 + cap.sphereRadius * std::cos(sheared.capAngleDeg * kPi / 180.0);
        // Left and right edge of the row `rows` above the line (its centre at height rows - 0.5).
        const auto edges = [&](int rows) {
            const int row = 700 - rows;
            double light = 0.0, dark = 0.0;
            for (int c = 0; c < image.cols; ++c) {
                const double d = darkness(image, row, c, style);
                dark += d;
                if (dark < 0.5 * darkWidthOfRow(image, row, style))
                    light += 1.0 - d;
            }
            return std::pair{light, light + dark};
        };
        for (const int rows : {1, static_cast<int>(0.4 * cap.height), static_cast<int>(0.8 * cap.height)}) {
            const double h = rows - 0.5, dy = 700.0 - h - cy;
            const double chord = 2.0 * std::sqrt(cap.sphereRadius * cap.sphereRadius - dy * dy);
            const auto [from, to] = edges(rows);
            EXPECT_NEAR(to - from, chord, 0.05) << "row " << rows << " above the line";
            EXPECT_NEAR((from + to) / 2.0, 600.0 + sheared.shear * h, 0.05) << "row " << rows << " above the line";
        }
        // x(h) = a + b h + c h^2 through heights 0.5, 4.5 and 8.5: the slope at h = 0 is b.
        const auto [l1, r1] = edges(1);
        const auto [l5, r5] = edges(5);
        const auto [l9, r9] = edges(9);
        const auto slopeAtLine = [](double x1, double x5, double x9) {
            const double c = (x9 - 2.0 * x5 + x1) / 32.0;
            return (x5 - x1) / 4.0 - c * 5.0;
        };
        EXPECT_NEAR(std::atan2(1.0, slopeAtLine(l1, l5, l9)) * 180.0 / kPi, left, 0.1);
        EXPECT_NEAR(std::atan2(1.0, -slopeAtLine(r1, r5, r9)) * 180.0 / kPi, right, 0.1);
        EXPECT_NEAR(truth.volumePx3, kPi * cap.height * cap.height * (3.0 * cap.sphereRadius - cap.height) / 3.0, 1e-6);
        EXPECT_LT(truth.roi.x, truth.leftMostX - 19.0);
        EXPECT_GT(truth.roi.x + truth.roi.width, truth.rightMostX + 19.0);
    }
    EXPECT_THROW(shearedCap(0.0, 90.0), std::invalid_argument);
}

// A tilted picture: the light-to-dark step of a column beside the drop lies on the line
// through the truth's two contact points in the picture, which rises to the right for a
// counter-clockwise tilt; the ROI around the drop ends the asked number of rows below that
// line at the drop's axis.
TEST(RenderedCap, TiltedSubstrateLineGoesThroughThePictureContacts)
{
    RenderStyle style;
    style.width = 900;
    style.height = 600;
    style.tiltDegrees = 2.0;
    SessileDrop drop;
    drop.contactAngleDeg = 100.0;
    drop.baseWidthPx = 300.0;
    drop.substrateY = 420.0;
    SessileTruth truth;
    const cv::Mat image = renderSessile(drop, style, &truth);
    EXPECT_EQ(truth.tiltDeg, 2.0);
    const double slope = (truth.pictureRightContactY - truth.pictureLeftContactY)
        / (truth.pictureRightContactX - truth.pictureLeftContactX);
    EXPECT_NEAR(std::atan(-slope) * 180.0 / kPi, 2.0, 1e-9);
    EXPECT_NEAR(truth.pictureRightContactX - truth.pictureLeftContactX, 300.0 * std::cos(2.0 * kPi / 180.0), 1e-9);
    for (const int col : {120, 780}) {
        // Rows of background above the step in this column: the line's height there.
        double light = 0.0;
        for (int r = 300; r < 500; ++r)
            light += (image.at<uchar>(r, col) - style.foreground) / (style.background - style.foreground);
        const double lineY = truth.pictureLeftContactY + slope * (col + 0.5 - truth.pictureLeftContactX);
        EXPECT_NEAR(300.0 + light, lineY, 0.05) << "column " << col;
    }
    for (const double offset : {-10.0, 0.0, 4.0}) {
        const Roi roi = roiAroundDrop(truth, style, offset);
        EXPECT_EQ(roi.y + roi.height, std::round(truth.pictureLineY + offset));
        EXPECT_LT(roi.x, truth.pictureLeftContactX - 20.0);
        EXPECT_GT(roi.x + roi.width, truth.pictureRightContactX + 20.0);
        EXPECT_LT(roi.y, truth.apexY - 20.0);
    }
}

TEST(YoungLaplace, ZeroShapeFactorIsASphere)
{
    const YoungLaplaceProfile p = youngLaplaceProfile(0.0, 0.5, 1e-3);
    ASSERT_GT(p.r.size(), 100u);
    double worst = 0.0;
    for (std::size_t i = 0; i < p.r.size(); ++i) {
        worst = std::max(worst, std::abs(p.r[i] - std::sin(p.s[i])));
        worst = std::max(worst, std::abs(p.z[i] - (1.0 - std::cos(p.s[i]))));
    }
    EXPECT_LT(worst, 1e-9);
    // Stops past the equator where r falls to half the widest radius: s = 5 pi / 6.
    EXPECT_NEAR(p.s.back(), 5.0 * kPi / 6.0, 2e-3);
}

class YoungLaplaceBalanceTest : public ::testing::TestWithParam<double> {};

// Vertical force balance of the drop below the needle (dimensionless):
// 2 pi r sin(phi) = pi r^2 (2 - B z) + B V. It follows from the equations alone, so it
// checks the integration and the volume without another implementation to compare with.
TEST_P(YoungLaplaceBalanceTest, ForcesBalanceAtTheNeedle)
{
    const double b = GetParam();
    const YoungLaplaceProfile p = youngLaplaceProfile(b, 0.5);
    ASSERT_GT(p.r.size(), 1000u);
    const double r = p.r.back(), z = p.z.back(), phi = p.phi.back();
    const double lhs = 2.0 * kPi * r * std::sin(phi);
    const double rhs = kPi * r * r * (2.0 - b * z) + b * p.volume;
    EXPECT_NEAR(lhs, rhs, 1e-6 * std::abs(lhs) + 1e-7);
    EXPECT_GT(phi, kPi / 2.0); // past the widest point
}

INSTANTIATE_TEST_SUITE_P(ShapeFactors, YoungLaplaceBalanceTest, ::testing::Values(0.1, 0.15, 0.25, 0.34));

TEST(RenderedPendant, SilhouetteAreaMatchesTheProfile)
{
    RenderStyle style;
    style.width = 600;
    style.height = 600;
    PendantDrop drop;
    drop.b = 0.3;
    drop.apexRadiusPx = 100.0;
    drop.apexY = 550.0;
    PendantTruth truth;
    const cv::Mat image = renderPendant(drop, style, &truth);
    const YoungLaplaceProfile p = youngLaplaceProfile(0.3, 0.5);

    // Area of the drop below the needle: 2 R0^2 integral of r dz.
    double area = 0.0;
    for (std::size_t i = 1; i < p.r.size(); ++i)
        area += (p.r[i] + p.r[i - 1]) * (p.z[i] - p.z[i - 1]);
    area *= 100.0 * 100.0;
    const int firstRow = static_cast<int>(std::ceil(truth.needleY));
    double dark = 0.0;
    for (int r = firstRow; r < 600; ++r)
        dark += darkWidthOfRow(image, r, style);
    // The partly covered needle row is left out: compare with the profile from there.
    const double cut = (firstRow - truth.needleY) * 2.0 * truth.needleRadiusPx;
    EXPECT_NEAR(dark, area - cut, 2.0);

    EXPECT_NEAR(truth.apexY - truth.needleY, truth.dropHeightPx, 1e-9);
    EXPECT_GT(truth.roi.y, truth.needleY); // the needle stays out of the ROI
    EXPECT_GT(truth.roi.y + truth.roi.height, truth.apexY);
    // Widest row: its dark width is the widest diameter.
    double widest = 0.0;
    for (int r = firstRow + 1; r < 550; ++r)
        widest = std::max(widest, darkWidthOfRow(image, r, style));
    EXPECT_NEAR(widest, 2.0 * truth.maxRadiusPx, 0.05);
}

// The cap a measurement sees ends at the ROI's bottom edge: for a 90 degree cap of radius
// 120 the sharp picture's ROI ends one row above the substrate, where the sphere meets the
// line at 90 - asin(1 / 120) degrees; blurred by 1.5 pixels it ends six rows above it.
TEST(RenderedCap, AngleAtTheRoiBottomIsWhereTheSphereMeetsIt)
{
    RenderStyle style;
    style.width = 800;
    style.height = 600;
    SessileDrop drop;
    drop.contactAngleDeg = 90.0;
    drop.baseWidthPx = 240.0;
    drop.substrateY = 450.0;
    SessileTruth truth;
    renderSessile(drop, style, &truth);
    EXPECT_NEAR(truth.angleAtRoiBottomDeg, 90.0 - std::asin(1.0 / 120.0) * 180.0 / kPi, 1e-9);
    EXPECT_NEAR(truth.angleAtRoiBottomDeg, 89.5225, 1e-4);
    style.blurSigma = 1.5;
    renderSessile(drop, style, &truth);
    EXPECT_NEAR(truth.angleAtRoiBottomDeg, 87.1340, 1e-4);
    EXPECT_DOUBLE_EQ(truth.sphereCentreY, 450.0);
    EXPECT_DOUBLE_EQ(truth.apexY, 330.0);
}

// A needle of a given width: the picture shows it that wide above the drop, the drop meets
// it where its profile has narrowed to the needle's radius, and the ROI takes in the asked
// length of it.
TEST(RenderedPendant, NeedleOfTheGivenWidthEntersTheRoiByTheGivenLength)
{
    RenderStyle style;
    style.width = 600;
    style.height = 700;
    PendantDrop drop;
    drop.b = 0.2;
    drop.apexRadiusPx = 100.0;
    drop.needleWidthPx = 90.0;
    drop.apexY = 650.0;
    PendantTruth truth;
    const cv::Mat image = renderPendant(drop, style, &truth);
    EXPECT_NEAR(truth.needleRadiusPx, 45.0, 0.01);
    EXPECT_NEAR(darkWidthOfRow(image, static_cast<int>(truth.needleY) - 5, style), 90.0, 1e-3);
    EXPECT_GT(truth.roi.y, truth.needleY); // no needle asked for

    drop.needleInRoiPx = 40.0;
    PendantTruth withNeedle;
    renderPendant(drop, style, &withNeedle);
    EXPECT_LE(withNeedle.roi.y, truth.needleY - 40.0);
    EXPECT_GT(withNeedle.roi.y, truth.needleY - 41.0);
    EXPECT_EQ(withNeedle.roi.y + withNeedle.roi.height, truth.roi.y + truth.roi.height);
}

TEST(RenderedPendant, NeedlesNoDropCanHangFromAreRefused)
{
    PendantDrop drop;
    drop.b = 0.34; // narrows to a neck of 0.49 apex radii and widens again above it
    drop.apexRadiusPx = 100.0;
    drop.needleWidthPx = 40.0;
    EXPECT_THROW(renderPendant(drop, RenderStyle{}), std::invalid_argument);
    drop.b = 0.2;
    drop.needleWidthPx = 400.0; // wider than the drop
    EXPECT_THROW(renderPendant(drop, RenderStyle{}), std::invalid_argument);
}

TEST(SurfaceTension, WaterExample)
{
    // Water against air, apex radius 100 px at 0.01 mm per pixel, B = 0.25: 39.1 mN/m.
    EXPECT_NEAR(surfaceTension(0.25, 100.0, 0.01, 0.998, 0.00126), 39.0987, 1e-3);
    EXPECT_DOUBLE_EQ(microlitres(1e6, 0.01), 1.0);
}
