// SPDX-License-Identifier: GPL-3.0-or-later
// The refined measurement against drops whose truth is known exactly (the ground-truth
// generator): contact angles from 10 to 170 degrees and sheared caps whose left and right
// angles differ, sharp and with blur and noise, level and tilted, on matt and glossy
// substrates; surface tensions for B 0.15 to 0.34 with and without needle in the ROI; and
// the photographed water drop of the real data folder. Tolerances are the errors measured
// when the table was set up plus a small margin, all within what the refined mode promises
// (0.3 degrees sharp, 1 degree degraded, 0.5 % surface tension). Each row prints its line.

#include "ContactAngleAnalyser.h"
#include "EngineError.h"
#include "RefinedContactAngle.h"
#include "GreyConversion.h"
#include "ImageProcessing.h"
#include "PendantRun.h"
#include "SubpixelEdges.h"
#include "SyntheticDrop.h"
#include "real_pendant_picture.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>

using namespace nembra;
namespace synth = nembra::synth;

namespace {

constexpr double kMmPerPixel = 0.01;
constexpr double kWater = 0.998;
constexpr double kAir = 0.00126;

RoiRect toRoiRect(const synth::Roi& roi)
{
    return {roi.x, roi.y, roi.width, roi.height};
}

// ---- Sub-pixel edges ----

// A straight dark-light edge covering part of a pixel column: the half-level crossing lands
// where the area coverage puts the edge, within a few hundredths (0.035 measured at the
// worst offset here), for any sub-pixel offset.
TEST(SubpixelEdges, VerticalStepAtAFractionOfAPixel)
{
    for (const double edge : {30.0, 30.25, 30.5, 30.8}) {
        cv::Mat image(40, 60, CV_8UC1);
        for (int x = 0; x < image.cols; ++x) {
            // Pixel x covers [x - 0.5, x + 0.5): the share of it right of the edge is bright.
            const double bright = std::clamp(x + 0.5 - edge, 0.0, 1.0);
            image.col(x).setTo(cv::Scalar(40.0 + 190.0 * bright));
        }
        cv::GaussianBlur(image, image, cv::Size(3, 3), 0);
        const EdgePoints pixels{{30, 20}, {31, 20}, {30, 21}};
        const std::vector<cv::Point2d> placed = subpixelEdges(image, pixels);
        ASSERT_FALSE(placed.empty()) << "edge at " << edge;
        for (const cv::Point2d& p : placed) {
            EXPECT_NEAR(p.x, edge, 0.05) << "edge at " << edge;
            EXPECT_NEAR(p.y, std::round(p.y), 1e-9) << "a vertical edge moves points across it only";
        }
    }
}

TEST(SubpixelEdges, FlatImageAndBorderPixelsGiveNothing)
{
    const cv::Mat flat(20, 20, CV_8UC1, cv::Scalar(128));
    EXPECT_TRUE(subpixelEdges(flat, {{10, 10}, {0, 0}, {19, 5}}).empty());
}

// A needle as a dark upright band on a light ground, its edges at fractions of a pixel (each
// pixel's grey level from the share of it the band covers), blurred and noisy like a camera's
// picture: the sub-pixel width is the drawn width, where the whole-pixel edges read wider.
TEST(SubpixelEdges, BandWidthIsTheDrawnWidth)
{
    struct Band {
        double left, width, blur, noise;
    };
    for (const Band band : {Band{40.0, 108.0, 0.0, 0.0}, Band{40.25, 107.9, 0.0, 0.0}, Band{40.7, 107.9, 1.0, 0.0},
                            Band{20.4, 60.35, 1.5, 3.0}}) {
        SCOPED_TRACE(::testing::Message() << "band from " << band.left << ", " << band.width << " px, blur "
                                          << band.blur << ", noise " << band.noise);
        cv::Mat shade(80, 200, CV_64FC1);
        for (int x = 0; x < shade.cols; ++x) {
            const double covered = std::max(0.0, std::min(x + 0.5, band.left + band.width) - std::max(x - 0.5, band.left));
            shade.col(x).setTo(cv::Scalar(130.0 - 118.0 * covered));
        }
        if (band.blur > 0.0)
            cv::GaussianBlur(shade, shade, cv::Size(0, 0), band.blur);
        if (band.noise > 0.0) {
            cv::Mat noise(shade.size(), CV_64FC1);
            cv::RNG(7).fill(noise, cv::RNG::NORMAL, 0.0, band.noise);
            shade += noise;
        }
        cv::Mat image;
        shade.convertTo(image, CV_8UC1);
        const std::optional<double> width = subpixelBandWidth(image, getEdges(image, 200, 100));
        ASSERT_TRUE(width.has_value());
        EXPECT_NEAR(*width, band.width, 0.05);
    }
}

TEST(SubpixelEdges, OneEdgeIsNoBand)
{
    cv::Mat image(40, 60, CV_8UC1, cv::Scalar(130));
    image.colRange(30, 60).setTo(cv::Scalar(12));
    EXPECT_FALSE(subpixelBandWidth(image, getEdges(image, 200, 100)).has_value());
}

// The calibration object's width with Refine on: a reference sphere's diameter from a circle
// fitted to its whole outline, where the median of its rows' widths (right for a needle) is a
// chord about 0.87 of it; a needle's from its rows. Drawn at fractions of a pixel, sharp and
// blurred with noise, and prepared as the window prepares the ROI image.
TEST(CalibrationWidth, RoundObjectByItsCircleNeedleByItsRows)
{
    struct Case {
        bool sphere;
        double size, blur, noise;
    };
    for (const Case c : {Case{true, 200.3, 0.0, 0.0}, Case{true, 80.6, 1.5, 3.0}, Case{false, 107.9, 0.0, 0.0},
                         Case{false, 60.35, 1.5, 3.0}}) {
        SCOPED_TRACE(::testing::Message() << (c.sphere ? "sphere " : "needle ") << c.size << " px, blur " << c.blur);
        synth::RenderStyle style;
        style.width = 400;
        style.height = 300;
        style.blurSigma = c.blur;
        style.noiseSigma = c.noise;
        cv::Mat picture;
        if (c.sphere) {
            picture = synth::renderSphere(200.4, 150.2, c.size, style);
        } else {
            cv::Mat shade(style.height, style.width, CV_64FC1);
            for (int x = 0; x < shade.cols; ++x) {
                const double covered = std::max(0.0, std::min(x + 1.0, 150.3 + c.size) - std::max(double(x), 150.3));
                shade.col(x).setTo(cv::Scalar(style.background + (style.foreground - style.background) * covered));
            }
            if (c.blur > 0.0)
                cv::GaussianBlur(shade, shade, cv::Size(0, 0), c.blur);
            cv::Mat noise(shade.size(), CV_64FC1);
            cv::RNG(3).fill(noise, cv::RNG::NORMAL, 0.0, c.noise);
            shade += noise;
            shade.convertTo(picture, CV_8UC1);
        }
        PrepareOptions prepare;
        prepare.roi = {100.0, 30.0, 200.0 + (c.sphere ? 0.0 : 60.0), 240.0};
        const cv::Mat roiImage = prepareFrame(picture, prepare).roiImage;
        const EdgePoints edges = getEdges(roiImage, 200, 100);
        const std::optional<CalibrationWidth> width = calibrationWidth(roiImage, edges);
        ASSERT_TRUE(width.has_value());
        EXPECT_EQ(width->round, c.sphere);
        EXPECT_NEAR(width->width, c.size, 0.1);
        if (c.sphere) {
            // The centre in ROI pixel coordinates: pixel-edge coordinates less the origin and half a pixel.
            EXPECT_NEAR(width->centre.x, 200.4 - 100.0 - 0.5, 0.1);
            EXPECT_NEAR(width->centre.y, 150.2 - 30.0 - 0.5, 0.1);
            // The rows' median, a needle's reading, is a chord well short of the diameter.
            const std::optional<double> rows = subpixelBandWidth(roiImage, edges);
            ASSERT_TRUE(rows.has_value());
            EXPECT_LT(*rows, 0.95 * c.size);
        }
    }
}

// ---- Contact angles ----

// The conditions of the accuracy table: sharp or blurred by 1.5 px with noise of 3 grey levels,
// level or tilted by 2 degrees (not turned back: the measurement finds the tilt), a matt or a
// glossy substrate (the drop mirrored below the line at 60 % of its contrast).
struct Condition {
    bool degraded;
    bool tilted;
    bool glossy;
};

// A row of the accuracy table: an axisymmetric cap (left == right) or a cap sheared about the
// substrate line, whose two sides' angles the generator knows exactly.
struct BaselineRow {
    double left;
    double right;
    Condition condition;
    bool symmetric() const { return left == right; }
};

std::string conditionName(const Condition& c)
{
    return std::string(c.degraded ? "blurred" : "sharp") + (c.tilted ? ", tilted 2" : "") + (c.glossy ? ", glossy" : "");
}

std::string angleName(const BaselineRow& row)
{
    char text[32];
    if (row.symmetric())
        std::snprintf(text, sizeof text, "%g", row.left);
    else
        std::snprintf(text, sizeof text, "%g / %g", row.left, row.right);
    return text;
}

void PrintTo(const BaselineRow& row, std::ostream* os)
{
    *os << angleName(row) << " degrees, " << conditionName(row.condition);
}

constexpr double kRoiBottoms[] = {-10.0, -6.0, -1.0, 0.0, 4.0, 10.0};

// Coverage of the uncertainties over the whole table: cases whose error lies within 2u.
struct Coverage {
    int within = 0;
    int cases = 0;
};
Coverage& coverage()
{
    static Coverage c;
    return c;
}

// The worst errors of the contact-angle table: of the axisymmetric drops by condition and ROI
// bottom and by angle, of the sheared ones by their pair of angles.
struct Worst {
    double angle = 0.0, tilt = 0.0, volume = 0.0, base = 0.0;
    int cases = 0, failed = 0;
};
std::map<std::pair<std::string, double>, Worst>& worstByCondition()
{
    static std::map<std::pair<std::string, double>, Worst> w;
    return w;
}
std::map<double, std::pair<double, double>>& worstByAngle() // sharp, blurred
{
    static std::map<double, std::pair<double, double>> w;
    return w;
}
std::map<std::pair<double, double>, std::pair<Worst, Worst>>& worstByPair() // sharp, blurred
{
    static std::map<std::pair<double, double>, std::pair<Worst, Worst>> w;
    return w;
}

class RefinedContactAngle : public ::testing::TestWithParam<BaselineRow> {};

// A cap 600 px wide up to 90 degrees, on a sphere of radius 300 above, in the default
// picture, sheared about the substrate line for the rows with two angles; the ROI around it
// ends 10, 6 or 1 rows above the substrate line, on it, or 4 or 10 rows below it (at the
// drop's axis). The expected angles are the generator's: the cap's contact angle, or the two
// sides' angles of the sheared cap.
TEST_P(RefinedContactAngle, FindsTheLineWhereverTheRoiEnds)
{
    const BaselineRow& row = GetParam();
    synth::RenderStyle style;
    if (row.condition.degraded) {
        style.blurSigma = 1.5;
        style.noiseSigma = 3.0;
    }
    style.tiltDegrees = row.condition.tilted ? 2.0 : 0.0;
    synth::SessileDrop drop;
    const synth::ShearedCap cap = row.symmetric() ? synth::ShearedCap{row.left, 0.0} : synth::shearedCap(row.left, row.right);
    drop.contactAngleDeg = cap.capAngleDeg;
    drop.shear = cap.shear;
    drop.baseWidthPx = cap.capAngleDeg <= 90.0 ? 600.0 : 600.0 * std::sin(cap.capAngleDeg * std::numbers::pi / 180.0);
    drop.reflectivity = row.condition.glossy ? 0.6 : 0.0;
    synth::SessileTruth truth;
    const cv::Mat picture = synth::renderSessile(drop, style, &truth);
    const double tolerance = row.condition.degraded ? 1.0 : 0.3;

    for (const double bottom : kRoiBottoms) {
        SCOPED_TRACE(::testing::Message() << "ROI bottom " << bottom << " rows from the line");
        const synth::Roi roi = synth::roiAroundDrop(truth, style, bottom);
        PrepareOptions prepare;
        prepare.roi = toRoiRect(roi);
        prepare.rowsBelow = refinedRowsBelow(roi.width);
        const PreparedFrame prepared = prepareFrame(picture, prepare);
        ContactOptions options;
        options.method = MeasurementMethod::Refined;
        options.roiRows = prepared.roiImage.rows;
        options.mmPerPixel = 1.0;
        const AnalyserContact analyser;
        std::pair<Worst, Worst>* pair = row.symmetric() ? nullptr : &worstByPair()[{row.left, row.right}];
        Worst& worst = !pair ? worstByCondition()[{conditionName(row.condition), bottom}]
                             : (row.condition.degraded ? pair->second : pair->first);
        ContactAngleResult r;
        try {
            r = analyser.analyseFrame(prepared.extendedRoiImage, 0, options);
        } catch (const EngineError& e) {
            ADD_FAILURE() << e.what();
            std::printf("| %s | %s | %+g | failed: %s |\n", angleName(row).c_str(), conditionName(row.condition).c_str(),
                        bottom, e.what());
            ++worst.failed;
            continue;
        }
        const double errL = r.angle1 - truth.leftAngleDeg, errR = r.angle2 - truth.rightAngleDeg;
        const double uL = *r.leftUncertainty, uR = *r.rightUncertainty;
        const double tiltError = *r.baselineTilt - truth.tiltDeg;
        const double volumeError = 100.0 * (*r.volumePx3 / truth.volumePx3 - 1.0);
        const double baseError = 100.0 * (*r.baseWidthPx / truth.baseWidthPx - 1.0);
        std::printf("| %s | %s | %+g | %.2f / %.2f | %+.2f / %+.2f | %.2f / %.2f | %+.3f | %+.2f %% | %+.2f %% |\n",
                    angleName(row).c_str(), conditionName(row.condition).c_str(), bottom, r.angle1, r.angle2, errL,
                    errR, uL, uR, tiltError, volumeError, baseError);
        ++worst.cases;
        worst.angle = std::max({worst.angle, std::abs(errL), std::abs(errR)});
        worst.tilt = std::max(worst.tilt, std::abs(tiltError));
        const bool measuresVolume = cap.capAngleDeg >= 20.0 && cap.capAngleDeg <= 160.0;
        if (measuresVolume) {
            worst.volume = std::max(worst.volume, std::abs(volumeError));
            worst.base = std::max(worst.base, std::abs(baseError));
        }
        if (row.symmetric()) {
            double& byAngle = row.condition.degraded ? worstByAngle()[row.left].second : worstByAngle()[row.left].first;
            byAngle = std::max({byAngle, std::abs(errL), std::abs(errR)});
        }
        EXPECT_NEAR(r.angle1, truth.leftAngleDeg, tolerance);
        EXPECT_NEAR(r.angle2, truth.rightAngleDeg, tolerance);
        // An axisymmetric drop keeps the fits of the whole outline; a sheared one is seen apart.
        EXPECT_EQ(r.axisymmetric, row.symmetric());
        EXPECT_NEAR(*r.baselineTilt, truth.tiltDeg, 0.1);
        for (const auto& [error, u] : {std::pair{errL, uL}, std::pair{errR, uR}}) {
            ++coverage().cases;
            coverage().within += std::abs(error) <= 2.0 * u;
        }
        if (measuresVolume) {
            EXPECT_NEAR(volumeError, 0.0, 1.0);
            EXPECT_NEAR(baseError, 0.0, 1.0);
        }
    }
}

std::string baselineName(const ::testing::TestParamInfo<BaselineRow>& info)
{
    const BaselineRow& row = info.param;
    const Condition& c = row.condition;
    return std::to_string(static_cast<int>(row.left))
        + (row.symmetric() ? "" : "To" + std::to_string(static_cast<int>(row.right))) + "deg"
        + (c.degraded ? "Blurred" : "Sharp") + (c.tilted ? "Tilted" : "") + (c.glossy ? "Glossy" : "");
}

// Every angle from 10 to 170 degrees, and pairs of left and right angles as a tilted plate or
// a contact line advancing on one side and receding on the other gives them.
std::vector<BaselineRow> baselineRows()
{
    std::vector<BaselineRow> rows;
    for (const bool degraded : {false, true})
        for (const bool tilted : {false, true})
            for (const bool glossy : {false, true}) {
                for (int angle = 10; angle <= 170; angle += 10)
                    rows.push_back({double(angle), double(angle), {degraded, tilted, glossy}});
                for (const auto& [left, right] : {std::pair{25.0, 35.0}, std::pair{60.0, 80.0}, std::pair{90.0, 110.0},
                                                  std::pair{120.0, 140.0}, std::pair{140.0, 120.0}})
                    rows.push_back({left, right, {degraded, tilted, glossy}});
            }
    return rows;
}

// The sanitized run (the asan preset) skips the rows whose names hold Blurred, which take the
// same code paths as the sharp rows.
INSTANTIATE_TEST_SUITE_P(Table, RefinedContactAngle, ::testing::ValuesIn(baselineRows()), baselineName);

// After the table: the share of its angles whose error lies within twice their uncertainty.
class CoverageReport : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (!worstByCondition().empty()) {
            std::printf("\nRefined contact angles, worst errors over 10 to 170 degrees (volume and base over 20 to "
                        "160):\n\n| picture | ROI bottom (rows from the line) | angle | tilt | volume | base |\n"
                        "|---|---:|---:|---:|---:|---:|\n");
            for (const auto& [key, w] : worstByCondition())
                std::printf("| %s | %+g | %.2f\u00B0%s | %.3f\u00B0 | %.2f %% | %.2f %% |\n", key.first.c_str(),
                            key.second, w.angle, w.failed ? " (failures)" : "", w.tilt, w.volume, w.base);
            std::printf("\n| true angle | worst error, sharp | worst error, blurred |\n|---:|---:|---:|\n");
            for (const auto& [angle, w] : worstByAngle())
                std::printf("| %g | %.2f | %.2f |\n", angle, w.first, w.second);
        }
        if (!worstByPair().empty()) {
            std::printf("\nSheared caps, worst errors over the six ROI bottoms, both tilts and both substrates:\n\n"
                        "| true left / right | sharp: angle | tilt | volume | base | blurred: angle | tilt | volume "
                        "| base |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
            for (const auto& [pair, w] : worstByPair()) {
                std::printf("| %g / %g |", pair.first, pair.second);
                for (const Worst& x : {w.first, w.second})
                    std::printf(" %.2f\u00B0%s | %.3f\u00B0 | %.2f %% | %.2f %% |", x.angle, x.failed ? " (failures)" : "",
                                x.tilt, x.volume, x.base);
                std::printf("\n");
            }
        }
        const Coverage& c = coverage();
        if (c.cases == 0)
            return;
        const double share = 100.0 * c.within / c.cases;
        std::printf("Uncertainty coverage: %d of %d refined angles and surface tensions (%.1f %%) lie within 2u of the truth\n", c.within,
                    c.cases, share);
        EXPECT_GE(share, 90.0);
    }
};
const auto* const coverageReport = ::testing::AddGlobalTestEnvironment(new CoverageReport);

// ---- Surface tension ----

struct PendantRow {
    double b;
    bool needleInRoi; // 60 px of the needle above the drop inside the ROI
};

void PrintTo(const PendantRow& row, std::ostream* os)
{
    *os << "B " << row.b << (row.needleInRoi ? ", needle in the ROI" : "");
}

class RefinedSurfaceTension : public ::testing::TestWithParam<PendantRow> {};

// Apex radius 150 px at 0.01 mm per pixel, water in air, a 1.6 mm needle: the true surface
// tension is delta-rho g R0^2 / B.
TEST_P(RefinedSurfaceTension, WithinTolerance)
{
    const PendantRow& row = GetParam();
    synth::PendantDrop drop;
    drop.b = row.b;
    drop.apexRadiusPx = 150.0;
    drop.needleWidthPx = 160.0;
    drop.needleInRoiPx = row.needleInRoi ? 60.0 : 0.0;
    synth::PendantTruth truth;
    const cv::Mat picture = synth::renderPendant(drop, synth::RenderStyle{}, &truth);
    PrepareOptions prepare;
    prepare.roi = toRoiRect(truth.roi);
    PendantRunInputs inputs;
    inputs.roi_image = prepareFrame(picture, prepare).roiImage;
    inputs.drop_density = kWater;
    inputs.air_density = kAir;
    inputs.mm_per_pixel = kMmPerPixel;
    const std::optional<PendantRunResult> standard = pendAnaLoop(inputs);
    inputs.method = MeasurementMethod::Refined;
    const std::optional<PendantRunResult> refined = pendAnaLoop(inputs);
    ASSERT_TRUE(standard && refined);

    const double tension = synth::surfaceTension(row.b, 150.0, kMmPerPixel, kWater, kAir);
    const double error = 100.0 * (refined->surface_tension - tension) / tension;
    ASSERT_TRUE(refined->surface_tension_uncertainty.has_value());
    const double u = *refined->surface_tension_uncertainty;
    std::printf("| %.3f | %s | %.3f | %.3f | %.3f | %+.3f %% | %.3f | %.4f | %.2f |\n", row.b,
                row.needleInRoi ? "yes" : "no", tension, standard->surface_tension, refined->surface_tension, error, u,
                refined->best_b, refined->best_rad);
    EXPECT_FALSE(standard->surface_tension_uncertainty.has_value());
    ++coverage().cases;
    coverage().within += std::abs(refined->surface_tension - tension) <= 2.0 * u;
    EXPECT_EQ(standard->method, MeasurementMethod::Standard);
    EXPECT_EQ(refined->method, MeasurementMethod::Refined);
    // Measured when set up: at most 0.04 % off.
    EXPECT_LE(std::abs(error), 0.1);
    EXPECT_NEAR(refined->best_b, row.b, 0.001);
    EXPECT_NEAR(refined->best_rad, 150.0, 0.15);
    EXPECT_LT(refined->rmse, 0.05);
}

std::string pendantName(const ::testing::TestParamInfo<PendantRow>& info)
{
    return "B" + std::to_string(static_cast<int>(std::lround(info.param.b * 1000)))
        + (info.param.needleInRoi ? "WithNeedle" : "");
}

std::vector<PendantRow> pendantRows()
{
    std::vector<PendantRow> rows;
    for (const bool needle : {false, true})
        for (const double b : {0.15, 0.175, 0.20, 0.25, 0.30, 0.34})
            rows.push_back({b, needle});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Shapes, RefinedSurfaceTension, ::testing::ValuesIn(pendantRows()), pendantName);

// The photographed water drop against the independent fit kept with its data set (apex radius
// 190.485 px, B 0.217582). Each method takes the scale from the needle with its own edges:
// whole pixels, or sub-pixel edges for the refined fit. Water's surface tension is 72.8 mN/m
// at 20 degrees C and 71.2 at 30; the refined value is checked against that range.
TEST(RefinedSurfaceTension, PhotographedWaterDrop)
{
    const auto real = nembra::testing::loadRealPendantPicture(NEMBRA_REAL_DATA_DIR);
    if (!real)
        GTEST_SKIP() << "no real pendant picture in " << NEMBRA_REAL_DATA_DIR;
    PrepareOptions prepare;
    prepare.roi = {double(real->dropRegion.x), double(real->dropRegion.y), double(real->dropRegion.width),
                   double(real->dropRegion.height)};
    PendantRunInputs inputs;
    inputs.roi_image = prepareFrame(toGrey(real->picture), prepare).roiImage;
    inputs.drop_density = real->dropDensity;
    inputs.air_density = real->airDensity;
    inputs.mm_per_pixel = real->mmPerPixel;
    const std::optional<PendantRunResult> standard = pendAnaLoop(inputs);
    inputs.method = MeasurementMethod::Refined;
    inputs.mm_per_pixel = real->refinedMmPerPixel;
    const std::optional<PendantRunResult> refined = pendAnaLoop(inputs);
    ASSERT_TRUE(standard && refined);
    std::printf("water_in_air001.png: standard %.2f mN/m at %.6f mm/px (B %.2f, R %.2f px); refined %.2f mN/m at "
                "%.6f mm/px (B %.4f, R %.2f px, rmse %.3f px)\n",
                standard->surface_tension, real->mmPerPixel, standard->best_b, standard->best_rad,
                refined->surface_tension, real->refinedMmPerPixel, refined->best_b, refined->best_rad, refined->rmse);
    EXPECT_EQ(refined->method, MeasurementMethod::Refined);
    EXPECT_NEAR(refined->best_rad, 190.485, 0.005 * 190.485);
    EXPECT_NEAR(refined->best_b, 0.217582, 0.005 * 0.217582);
    EXPECT_LT(refined->rmse, standard->rmse);
    EXPECT_GE(refined->surface_tension, 71.2);
    EXPECT_LE(refined->surface_tension, 72.8);
}

} // namespace
