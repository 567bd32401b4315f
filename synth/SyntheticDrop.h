// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Ground-truth drop pictures: drops drawn from their physical shape (a spherical cap,
// or a Young-Laplace pendant profile), so that measurements can be compared with
// values that do not come from the measurement engine itself. Coordinates are continuous
// pixel-edge coordinates: pixel (column c, row r) covers [c, c + 1) x [r, r + 1); every
// pixel's grey level comes from the exact share of it that the shape covers.

#include "YoungLaplace.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace nembra::synth {

// How a picture is drawn: a dark drop on a light background.
struct RenderStyle {
    int width = 1920;
    int height = 1080;
    double background = 230.0; // grey level of the background
    double foreground = 40.0;  // grey level of the drop, needle and substrate
    int supersample = 8;       // sub-rows per pixel row; columns are covered exactly
    double blurSigma = 0.0;    // Gaussian blur in pixels, 0 = none
    double noiseSigma = 0.0;   // Gaussian noise in grey levels, 0 = none
    double tiltDegrees = 0.0;  // picture turned by this angle (OpenCV sense: positive = counter-clockwise)
    std::uint64_t seed = 1;    // noise seed
};

// A sessile drop: a spherical cap on a substrate band that fills the picture below it.
struct SessileDrop {
    double contactAngleDeg = 90.0;
    double baseWidthPx = 400.0;
    double centreX = -1.0;    // column of the drop axis; negative = picture centre
    double substrateY = -1.0; // row of the substrate line (first dark row); negative = 70 % of the height
    // Share of the scene above the line that a glossy substrate mirrors. Below the line the
    // grey level is (1 - r) x the substrate's own (the foreground) + r x the scene mirrored
    // about the line: the drop's mirror image meets its foot at the line, with r times the
    // drop's contrast against the mirrored background, and the substrate beside the drop
    // stands out from the background by (1 - r) of the full contrast. 0 = a matt substrate.
    double reflectivity = 0.0;
    // The cap sheared about the substrate line: a point at height h above the line moves by
    // shear x h to the right (x' = x + k (substrateY - y)). The line and the base stay, the apex
    // moves sideways, and the two sides' contact angles part: cot(left) = cot(cap) + k,
    // cot(right) = cot(cap) - k (shearedCap). Each row's chord keeps its width, so the volume
    // stays the cap's. 0 = an axisymmetric cap.
    double shear = 0.0;
};

// The cap angle and shear that give a sheared cap the asked left and right contact angles
// (degrees, each between 0 and 180).
struct ShearedCap {
    double capAngleDeg = 90.0;
    double shear = 0.0;
};
ShearedCap shearedCap(double leftAngleDeg, double rightAngleDeg);

// Spherical cap of a given contact angle and base width.
struct CapGeometry {
    double sphereRadius = 0.0;
    double height = 0.0;   // apex above the substrate line
    double maxWidth = 0.0; // widest extent: the base width up to 90 degrees, the sphere's diameter above
};
CapGeometry sphericalCap(double contactAngleDeg, double baseWidthPx);

// A pendant drop hanging from a needle that reaches up to the top of the picture. The drop
// meets the needle where its profile, past the widest point, has narrowed to the needle's
// radius.
struct PendantDrop {
    double b = 0.25;             // shape factor: delta rho g R0^2 / surface tension
    double apexRadiusPx = 150.0; // R0
    double needleWidthPx = 0.0;  // outer diameter of the needle; 0 = needleFraction of the widest diameter
    double needleFraction = 0.5; // needle width as a fraction of the drop's widest width (when needleWidthPx is 0)
    double needleInRoiPx = 0.0;  // length of needle the suggested ROI takes in above the drop; 0 = none
    double apexX = -1.0;         // column of the axis; negative = picture centre
    double apexY = -1.0;         // row of the apex (lowest point); negative = 85 % of the height
};

struct Roi {
    double x = 0, y = 0, width = 0, height = 0;
};

// What is true about a rendered picture, and the ROI that suits its measurement.
// The ROI is in the coordinates of the picture after turning it back by -tilt. Its bottom
// edge is the baseline a measurement is given: for a sessile drop a few rows above the
// substrate line, so that the substrate's edge (spread by blur) stays out of it.
struct SessileTruth {
    double contactAngleDeg = 0.0; // the cap's, before any shear
    double leftAngleDeg = 0.0;    // the contact angles of the (sheared) drop's two sides
    double rightAngleDeg = 0.0;
    double baseWidthPx = 0.0;
    double heightPx = 0.0;
    double sphereRadiusPx = 0.0;
    double sphereCentreX = 0.0;
    double sphereCentreY = 0.0;
    double apexY = 0.0;
    double leftContactX = 0.0; // substrate crossing points
    double rightContactX = 0.0;
    double leftMostX = 0.0;    // the drop's widest extent on either side (with its shear)
    double rightMostX = 0.0;
    double substrateY = 0.0;
    Roi roi;
    // The cap's contact angle with the ROI's bottom edge as the baseline: the angle at
    // which the sphere meets that line (the contact angle the measurement can see).
    double angleAtRoiBottomDeg = 0.0;

    // The same drop in the picture as rendered (its tilt not turned back), pixel-edge
    // coordinates: the substrate line's angle on screen (counter-clockwise positive, as the
    // style's tilt), the two contact points on it, and the line's height at the column
    // midway between them. Without tilt these are the substrate row and the contact x values.
    double tiltDeg = 0.0;
    double pictureLeftContactX = 0.0, pictureLeftContactY = 0.0;
    double pictureRightContactX = 0.0, pictureRightContactY = 0.0;
    double pictureLineY = 0.0;
    double volumePx3 = 0.0; // the cap's volume, cubic pixels
};

struct PendantTruth {
    double b = 0.0;
    double apexRadiusPx = 0.0;
    double apexX = 0.0, apexY = 0.0;
    double maxRadiusPx = 0.0;    // widest half width
    double needleRadiusPx = 0.0;
    double needleY = 0.0;        // height where drop and needle meet
    double dropHeightPx = 0.0;   // apex to needle
    double volumePx3 = 0.0;      // volume of the drop below the needle, cubic pixels
    Roi roi;
};

// Surface tension in mN/m of a drop with the given shape factor and apex radius.
double surfaceTension(double b, double apexRadiusPx, double mmPerPixel, double dropDensity,
                      double airDensity);
// Cubic pixels to microlitres.
double microlitres(double volumePx3, double mmPerPixel);
// The ROI as `nembra-ca analyse --roi` takes it: "x,y,width,height".
std::string roiArgument(const Roi& roi);
// The contact angle, in degrees, of the cap that a horizontal line at height y cuts off a
// sphere of the given centre height and radius (y growing downwards).
double capAngleAt(double y, double sphereCentreY, double sphereRadius);

// An ROI around a rendered sessile drop in the picture as rendered (tilt included), with the
// truth ROI's margins, its bottom edge `rowsFromLine` rows below the substrate line at the
// drop's axis (negative: above it), rounded to a whole row: users place the ROI's bottom
// near the line, not on it.
Roi roiAroundDrop(const SessileTruth& truth, const RenderStyle& style, double rowsFromLine);

// A reference sphere for calibration: a dark disc of the given diameter centred at (cx, cy),
// pixel-edge coordinates, on the background.
cv::Mat renderSphere(double cx, double cy, double diameterPx, const RenderStyle& style);

// 8-bit single-channel pictures.
cv::Mat renderSessile(const SessileDrop& drop, const RenderStyle& style, SessileTruth* truth = nullptr);
cv::Mat renderPendant(const PendantDrop& drop, const RenderStyle& style, PendantTruth* truth = nullptr);

// The sessile drops of the accuracy tables, drawn in the default picture: a cap 600 px wide up
// to 90 degrees, on a sphere of radius 300 above. Degraded: blurred by 1.5 px, with noise of
// 3 grey levels, and tilted by 1 degree (turn it back by -1 degree to measure it).
struct AccuracyDrop {
    cv::Mat picture;
    SessileTruth truth;
};
AccuracyDrop renderAccuracyDrop(double contactAngleDeg, bool degraded);

} // namespace nembra::synth
