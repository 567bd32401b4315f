// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EdgeAnalyser.h"
#include "MeasurementMethod.h"

#include <opencv2/core.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace nembra {

// Contact-angle measurement of a sessile drop in one prepared ROI image (blurred, inverted,
// baseline = bottom row). The drop's outline is split into a left and a right side, each
// fitted near the substrate; the fit depends on a spherical-cap estimate of the angle:
//   fit type 0 (estimate below 10 degrees): the estimate itself, no fit;
//   fit type 1 (10 to below 60): degree-4 polynomial of height over horizontal position,
//     contact at the level of that side's lowest edge point;
//   fit type 2 (60 and more): degree-4 polynomial of radius over polar angle about the apex,
//     which can follow an overhang; tangent where the curve reaches the baseline depth.
// All coordinates are ROI pixels (x = column, y = row, y downwards) unless stated.

// Extent and cap geometry of an outline. Field comments give the record key of each value.
struct DropFeatures {
    int highestY = 0;               // "highest y": smallest y (row of the apex)
    int lowestY = 0;                // "lowest y": largest y
    int leftMostX = 0;              // "left most x": smallest x
    int rightMostX = 0;             // "right most x": largest x
    int heightFromWidestPoint = 0;  // "height from widest point": h = lowest y - highest y
    double halfWidth = 0.0;         // "half width": (right most x - left most x) / 2
    double middleX = 0.0;           // "middle x": left most x + half width
    double middleY = 0.0;           // "middle y": lowest y - half width if highest y <= 0, else highest y + half width
    double circleRadius = 0.0;      // "circle radius": h / 2 + w^2 / (8 h); +inf for h = 0 < w
};

// What fitContactAngle returns. Angles in degrees, unrounded.
struct ContactAngleFit {
    std::vector<cv::Point2d> leftFit;         // fitted left curve; empty for fit type 0
    std::vector<cv::Point2d> rightFit;        // fitted right curve; empty for fit type 0
    double leftAngle = 0.0;
    double rightAngle = 0.0;
    double leftRmse = 0.0;                    // pixels; 0 for fit type 0
    double rightRmse = 0.0;
    std::array<cv::Point2d, 2> contactPoints; // [left, right]
    int fitType = 0;
};

// The two tangent lines drawn from the contact points, [start, end] each.
struct TangentLines {
    std::array<cv::Point2d, 2> left;
    std::array<cv::Point2d, 2> right;
};

// The result of analyseFrame, in ROI coordinates. Each field is the column of the
// contact-angle experiment record named in its comment. For fit type 0 the record holds
// "left rmse", "right rmse" and "drop width" as whole numbers (the flat-drop values are
// integers); everything else is real, except "framenum", "edge" and "fit_type".
struct ContactAngleResult {
    int framenum = 0;                          // "framenum"
    EdgePoints edge;                           // "edge": integer (x, y) pixels
    std::vector<cv::Point2d> leftFit;          // "left fit": empty for fit type 0
    std::vector<cv::Point2d> rightFit;         // "right fit": empty for fit type 0
    double angle1 = 0.0;                       // "angle1": left angle, degrees, 2 decimals
    double angle2 = 0.0;                       // "angle2": right angle, degrees, 2 decimals
    double averageAngle = 0.0;                 // "average_angle": of the unrounded angles, 2 decimals
    std::array<cv::Point2d, 2> leftLine;       // "left line": [start, end]
    std::array<cv::Point2d, 2> rightLine;      // "right line": [start, end]
    double leftRmse = 0.0;                     // "left rmse": pixels, unrounded
    double rightRmse = 0.0;                    // "right rmse": pixels, unrounded
    std::array<cv::Point2d, 2> baseintercepts; // "baseintercepts": [left, right] contact points
    double leftContactPoint = 0.0;             // "left contact point": x, 1 decimal
    double rightContactPoint = 0.0;            // "right contact point": x, 1 decimal
    int fitType = 0;                           // "fit_type": 0, 1 or 2
    double dropWidth = 0.0;                    // "drop width": |right - left contact point|, 1 decimal
    MeasurementMethod method = MeasurementMethod::Standard; // "method": how the frame was measured

    // The refined measurement's own values; empty for the standard one.
    std::optional<std::array<cv::Point2d, 2>> baseline; // "baseline": the substrate line across the image
    std::optional<double> baselineHeight;   // "baseline height": row of the line midway between the contacts
    std::optional<double> baselineTilt;     // "baseline tilt": degrees on screen, counter-clockwise positive
    std::optional<double> leftUncertainty;  // "left uncertainty": standard uncertainty of angle1, degrees
    std::optional<double> rightUncertainty; // "right uncertainty": of angle2, degrees
    std::optional<double> baseWidthPx;      // distance of the contacts along the line, pixels
    std::optional<double> volumePx3;        // the drop's volume, cubic pixels
    std::optional<bool> axisymmetric;       // false: the sides' angles differ, each side fitted on its own
    std::optional<double> dropVolume;       // "drop volume": microlitres, with a scale
    std::optional<double> baseDiameter;     // "base diameter": millimetres, with a scale
};

// How analyseFrame measures, beyond the image.
struct ContactOptions {
    MeasurementMethod method = MeasurementMethod::Standard;
    // Rows of the image that belong to the ROI (0: all). The rows below it let the refined
    // measurement find the substrate line below the ROI's bottom edge; the standard one sees
    // the ROI only.
    int roiRows = 0;
    std::optional<double> mmPerPixel; // scale of the refined volume and base diameter
};

// The texts of results that cannot be true, checked for both methods after the fit.
inline constexpr const char* kLeftAngleOutside = "Left Angle Outside 0 to 180 Degrees";
inline constexpr const char* kRightAngleOutside = "Right Angle Outside 0 to 180 Degrees";
inline constexpr const char* kDropTooNarrow = "Drop Narrower Than 5 Pixels";
inline constexpr const char* kFeetNotOnOneLine = "Feet Not on One Line";

// Extent and cap geometry of the edge points (pure). Throws EngineError for no points.
DropFeatures getDropFeatures(const EdgePoints& points);

// Contact angle, in degrees, of a spherical cap with the outline's width and height. An
// outline taller than half its width is more than a hemisphere and gets the obtuse angle
// (180 minus the acute value), so the estimate rises steadily with the height.
double capAngleEstimate(const DropFeatures& features);

// 0 below 10 degrees, 1 below 60, otherwise 2 (also for a not-a-number estimate).
int fitTypeFor(double capEstimate);

// Fits both sides (apex frame: x' = x - "middle x", y' = y - "highest y", as produced by
// getLeftAndRightEdges) and returns curves and contact points in the ROI frame. The baseline
// depth is the ROI image's row count. The left side is fitted completely before the right.
// Throws EngineError: "Error in Polynomial Fit" (fit type 1, a side's polynomial has no real
// root), "Can't Fit Left" / "Can't Fit Right" (fit types 1 and 2, a side with no points left
// after its top tenth is dropped).
ContactAngleFit fitContactAngle(const SidePoints& left, const SidePoints& right, const DropFeatures& features,
                                double baselineDepth);

// Tangent lines of the given length rising from the contact points [left, right]; angles in
// degrees. Left end = (xL + L cos a, yL - L sin a), right end = (xR - L cos b, yR - L sin b).
TangentLines calcLines(const std::array<cv::Point2d, 2>& contactPoints, double leftAngle, double rightAngle,
                       double length);

// The application's contact-angle analyser: its Canny thresholds plus the measurement.
// Threading: setAnaThresh may be called from one thread while analyseFrame runs on others;
// each analyseFrame reads both thresholds once, at its start, as one consistent pair.
class AnalyserContact {
public:
    explicit AnalyserContact(int threshold1 = 200, int threshold2 = 100);

    void setAnaThresh(int threshold1, int threshold2);
    // The current pair (threshold1, threshold2).
    std::pair<int, int> thresholds() const;

    // Measures the drop in a prepared ROI image (8-bit grey; its row count is the baseline
    // depth below the apex). Throws EngineError with, in order of checking: "No Edge Detected",
    // "Can't find edges" (fewer than 20 edge points), "Error in Polynomial Fit",
    // "Can't Fit Left", "Can't Fit Right" (a fitted curve of fewer than 5 points),
    // "Left Angle Error", "Right Angle Error" (an angle of exactly 0); then, as no result can be
    // true otherwise, an angle outside 0 to 180 degrees, contact points less than 5 pixels
    // apart, or feet more than max(3 pixels, 5 % of the width) apart in height (the standard
    // fit's contacts; for the refined one, a side whose outline ends that far above the line);
    // or a text of its own for an empty or non-grey image. The tangent lines are 200 pixels long.
    // Refined (measureRefinedContact): the substrate line is found near the ROI's bottom edge,
    // angles are relative to it and carry uncertainties, and the drop's volume and base
    // diameter follow with a scale; "edge" holds the drop's outline pixels.
    ContactAngleResult analyseFrame(const cv::Mat& roiImage, int framenum,
                                    MeasurementMethod method = MeasurementMethod::Standard) const;
    ContactAngleResult analyseFrame(const cv::Mat& image, int framenum, const ContactOptions& options) const;

private:
    static std::uint64_t pack(int threshold1, int threshold2);
    std::atomic<std::uint64_t> packedThresholds;
};

} // namespace nembra
