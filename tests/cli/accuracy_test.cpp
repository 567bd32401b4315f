// SPDX-License-Identifier: GPL-3.0-or-later
// How close nembra-ca analyse comes to the truth on generated 1920 x 1080 drops whose shape
// is known from physics: sessile caps from 10 to 170 degrees, sharp and with blur, noise
// and a 1 degree tilt that --rotation turns back; pendant drops with B from 0.15 to 0.34,
// with and without a stretch of needle in the ROI, and their volume.
//
// Each row's tolerance is the error measured when the table was set up plus a small margin:
// the pictures are the same on every run, so a change that makes a measurement worse fails
// and nothing else does. Every row prints its line of the accuracy table (true against
// measured values), so running this program shows the table.
//
// Under AddressSanitizer every row takes several seconds; that run (the asan preset) skips
// the rows whose names begin with Degraded/ and NeedleInRoi/, which take the same code
// paths as the sharp and drop-only rows.

#include "CliTestSupport.h"
#include "SyntheticDrop.h"

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace clitest;
namespace synth = nembra::synth;

namespace {

constexpr double kMmPerPixel = 0.01;
constexpr double kWater = 0.998;
constexpr double kAir = 0.00126;
constexpr double kNeedleWidthPx = 160.0; // a 1.6 mm needle
constexpr double kNeedleInRoiPx = 60.0;

// Runs nembra-ca on the picture with the given options; the one JSON line it writes.
std::string measure(const cv::Mat& picture, std::vector<std::string> options)
{
    TempFolder temp;
    EXPECT_TRUE(cv::imwrite((temp.path() / "drop.png").string(), picture));
    std::vector<std::string> args{"analyse", "drop.png", "--format", "jsonl"};
    args.insert(args.end(), options.begin(), options.end());
    const CliRun run = runCli(args, temp.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto objects = lines(run.out);
    EXPECT_EQ(objects.size(), 1u) << run.out;
    return objects.empty() ? std::string() : objects[0];
}

// ---- Sessile drops ----

struct ContactRow {
    double angle;     // contact angle of the drawn cap, degrees
    bool degraded;    // blur 1.5 px, noise 3 grey levels, tilt 1 degree
    double tolerance; // degrees, each side
};

void PrintTo(const ContactRow& row, std::ostream* os)
{
    *os << row.angle << " degrees" << (row.degraded ? ", blur, noise, tilt" : "");
}

class ContactAccuracy : public ::testing::TestWithParam<ContactRow> {
protected:
    static void SetUpTestSuite()
    {
        std::printf("| contact angle | picture | expected (at the ROI's bottom edge) | left | right | left error "
                    "| right error | tolerance |\n|---:|---|---:|---:|---:|---:|---:|---:|\n");
    }
};

// The cap stands on a substrate at 70 % of the picture's height, 600 pixels wide up to 90
// degrees, on a sphere of radius 300 above. The ROI suggested by the generator ends a few
// rows above the substrate line (more for a blurred picture), and the angle the measurement
// can see is the sphere's angle with that line: the expected value.
TEST_P(ContactAccuracy, AnglesWithinTolerance)
{
    const ContactRow& row = GetParam();
    const auto [picture, truth] = synth::renderAccuracyDrop(row.angle, row.degraded);
    std::vector<std::string> options{"--roi", synth::roiArgument(truth.roi)};
    if (row.degraded)
        options.insert(options.end(), {"--rotation", "-1"});
    const std::string object = measure(picture, options);
    ASSERT_FALSE(jsonValue(object, "error")) << object;

    const double expected = truth.angleAtRoiBottomDeg;
    const double left = jsonNumber(object, "angle1"), right = jsonNumber(object, "angle2");
    std::printf("| %g | %s | %.2f | %.2f | %.2f | %+.2f | %+.2f | %.2f |\n", row.angle,
                row.degraded ? "blur, noise, tilt" : "sharp", expected, left, right, left - expected, right - expected,
                row.tolerance);
    EXPECT_NEAR(left, expected, row.tolerance);
    EXPECT_NEAR(right, expected, row.tolerance);
}

std::string contactName(const ::testing::TestParamInfo<ContactRow>& info)
{
    return std::to_string(static_cast<int>(info.param.angle)) + "deg";
}

// Tolerances: the error measured when the table was set up, plus 0.15 degrees, rounded up
// to 0.05.
INSTANTIATE_TEST_SUITE_P(
    Sharp, ContactAccuracy,
    ::testing::Values(ContactRow{10, false, 0.35}, ContactRow{20, false, 1.05}, ContactRow{30, false, 0.45},
                      ContactRow{40, false, 0.45}, ContactRow{50, false, 0.85}, ContactRow{60, false, 1.8},
                      ContactRow{70, false, 0.25}, ContactRow{80, false, 0.8}, ContactRow{90, false, 1.05},
                      ContactRow{100, false, 1.3}, ContactRow{110, false, 0.85}, ContactRow{120, false, 0.75},
                      ContactRow{130, false, 0.95}, ContactRow{140, false, 1.2}, ContactRow{150, false, 1.55},
                      ContactRow{160, false, 1.85}, ContactRow{170, false, 2.15}),
    contactName);

INSTANTIATE_TEST_SUITE_P(
    Degraded, ContactAccuracy,
    ::testing::Values(ContactRow{10, true, 1}, ContactRow{20, true, 3}, ContactRow{30, true, 1.75},
                      ContactRow{40, true, 1.05}, ContactRow{50, true, 1.25}, ContactRow{60, true, 1.7},
                      ContactRow{70, true, 1.5}, ContactRow{80, true, 1.55}, ContactRow{90, true, 1.45},
                      ContactRow{100, true, 1.55}, ContactRow{110, true, 1.1}, ContactRow{120, true, 1.6},
                      ContactRow{130, true, 1.1}, ContactRow{140, true, 2}, ContactRow{150, true, 2.05},
                      ContactRow{160, true, 2.3}, ContactRow{170, true, 3.05}),
    contactName);

// ---- Pendant drops ----

struct PendantRow {
    double b;
    bool needleInRoi;        // 60 px of the needle above the drop inside the ROI
    double tensionTolerance; // per cent of the true surface tension
    double volumeTolerance;  // per cent of the true volume
};

void PrintTo(const PendantRow& row, std::ostream* os)
{
    *os << "B " << row.b << (row.needleInRoi ? ", needle in the ROI" : "");
}

class PendantAccuracy : public ::testing::TestWithParam<PendantRow> {
protected:
    static void SetUpTestSuite()
    {
        std::printf("| B | needle in ROI | true mN/m | measured mN/m | error | true uL | measured uL | error "
                    "| best b | best rad |\n|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    }
};

// Apex radius 150 px at 0.01 mm per pixel, water in air, hanging from a 1.6 mm needle. The
// true surface tension is delta-rho g R0^2 / B; the true volume is the liquid below the
// needle.
TEST_P(PendantAccuracy, SurfaceTensionAndVolumeWithinTolerance)
{
    const PendantRow& row = GetParam();
    synth::PendantDrop drop;
    drop.b = row.b;
    drop.apexRadiusPx = 150.0;
    drop.needleWidthPx = kNeedleWidthPx;
    drop.needleInRoiPx = row.needleInRoi ? kNeedleInRoiPx : 0.0;
    synth::PendantTruth truth;
    const cv::Mat picture = synth::renderPendant(drop, synth::RenderStyle{}, &truth);
    std::ostringstream scale;
    scale << kMmPerPixel;
    const std::string object = measure(picture, {"--type", "pendant", "--roi", synth::roiArgument(truth.roi),
                                                 "--mm-per-pixel", scale.str()});
    ASSERT_FALSE(jsonValue(object, "error")) << object;

    const double tension = synth::surfaceTension(row.b, 150.0, kMmPerPixel, kWater, kAir);
    const double volume = synth::microlitres(truth.volumePx3, kMmPerPixel);
    const double measuredTension = jsonNumber(object, "surface tension");
    const double measuredVolume = jsonNumber(object, "drop volume");
    const double tensionError = 100.0 * (measuredTension - tension) / tension;
    const double volumeError = 100.0 * (measuredVolume - volume) / volume;
    std::printf("| %.2f | %s | %.3f | %.3f | %+.2f %% | %.4f | %.4f | %+.2f %% | %.2f | %.3f |\n", row.b,
                row.needleInRoi ? "yes" : "no", tension, measuredTension, tensionError, volume, measuredVolume,
                volumeError, jsonNumber(object, "best b"), jsonNumber(object, "best rad"));
    EXPECT_LE(std::abs(tensionError), row.tensionTolerance);
    EXPECT_LE(std::abs(volumeError), row.volumeTolerance);
}

std::string pendantName(const ::testing::TestParamInfo<PendantRow>& info)
{
    return "B" + std::to_string(static_cast<int>(std::lround(info.param.b * 100)));
}

// Tolerances: the error measured when the table was set up, plus 0.5 (surface tension) and
// 0.25 (volume) percentage points, rounded up. The search's grid has steps of 0.01 in B and
// of 1 % in the apex radius, so a neighbouring grid point moves the surface tension by
// several per cent: B 0.20 is found at 0.21. The drop ends where its outline stops
// narrowing towards the needle; at B 0.34 the drop's neck runs straight up for the top
// 20 rows of a box that ends at the needle, which is read as needle, so the fit leaves
// those rows out and settles on B 0.33.
INSTANTIATE_TEST_SUITE_P(DropOnly, PendantAccuracy,
                         ::testing::Values(PendantRow{0.15, false, 0.7, 0.5}, PendantRow{0.20, false, 6.2, 0.65},
                                           PendantRow{0.25, false, 1.0, 1.0}, PendantRow{0.30, false, 0.6, 0.85},
                                           PendantRow{0.34, false, 4.8, 0.9}),
                         pendantName);

INSTANTIATE_TEST_SUITE_P(NeedleInRoi, PendantAccuracy,
                         ::testing::Values(PendantRow{0.15, true, 0.7, 0.3}, PendantRow{0.20, true, 6.2, 0.4},
                                           PendantRow{0.25, true, 1.0, 0.9}, PendantRow{0.30, true, 0.6, 0.45},
                                           PendantRow{0.34, true, 1.7, 1.45}),
                         pendantName);

} // namespace
