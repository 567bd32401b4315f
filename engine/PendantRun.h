// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One surface-tension measurement of a pendant drop: the edge of the drop in a prepared
// ROI image is compared with Young-Laplace model drops over a grid of apex radii and
// shape factors B, and the best match gives the surface tension.
//
// Every function takes its inputs explicitly and keeps nothing between calls: each search
// owns its grid, so searches may run at the same time on several threads.

#include "ContactAngleAnalyser.h"
#include "MeasurementMethod.h"
#include "PendSettings.h"
#include "PendantDropAnalyser.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace nembra {

// Standard gravity, metres per second squared.
inline constexpr double GRAVITY = 9.80665;

// The physical inputs of a fit, as read from the settings when the work was started.
struct PendantConditions {
    double drop_density = 0.0; // grams per millilitre
    double air_density = 0.0;  // grams per millilitre (the surrounding phase)
    double m_per_pixel = 0.0;  // metres per pixel (millimetres per pixel / 1000)
};

// Result of a whole search for one frame; the fields are the columns of the pendant-drop
// record ("framenum", "surface tension", ...).
struct PendantRunResult {
    int framenum = 0;           // "framenum": the frame that was measured
    double surface_tension = 0; // "surface tension": mN/m, of the best grid point
    double rmse = 0;            // "rmse": fit error of the best grid point, pixels
    double best_rad = 0;        // "best rad": apex radius of the best grid point, pixels
    double best_b = 0;          // "best b": shape factor B of the best grid point
    double drop_volume = 0;     // "drop volume": volume of the best model drop, microlitres
    MeasurementMethod method = MeasurementMethod::Standard; // "method": what produced the values
    // "surface tension uncertainty": standard uncertainty of the refined fit's surface tension,
    // mN/m; empty for the grid's result.
    std::optional<double> surface_tension_uncertainty;
};

// Surface tension in mN/m: (drop - air density) [kg/m^3] * g * R^2 / B, with
// R = radius [px] * metres per pixel.
double pendantSurfaceTension(double b, double radius, const PendantConditions& conditions);

// getFitFromEdges for (b, radius) plus "surface tension". Throws EngineError when the fit
// fails (a side without edge points below the model's top).
PendantFitResult pendantFit(const EdgeSide& left, const EdgeSide& right, double radius, double b,
                            const PendantConditions& conditions);

// The drop's edge prepared for the comparison: both sides with x relative to the drop's
// centre line ("middle x") and y = ROI row, each ordered by y, then x.
struct PendantEdges {
    EdgeSide left;
    EdgeSide right;
    DropFeatures features;
};

// Edge extraction for a pendant drop. Throws EngineError: "No Edge Detected", or a text
// of the edge extraction for an empty or non-grey image.
PendantEdges pendGetEdges(const cv::Mat& roiImage, int threshold1, int threshold2);

// The walk over the grid of fit errors, independent of what is evaluated.
struct PendantGridSearch {
    // Fit errors: rows follow the radius factors, columns the B values; cells that were
    // not evaluated keep the starting value 10.
    std::vector<std::vector<double>> rmse_grid;
    // The best grid point and its fit; absent when no evaluation reached the grid's minimum.
    std::optional<std::size_t> best_row;
    std::optional<std::size_t> best_col;
    std::optional<PendantFitResult> best_fit;
    int evaluations = 0;
};

// Walks rows (radii, largest first) and, within a row, columns (B ascending), calling
// evaluate(row, col) for each visited cell:
// - an error not larger than every cell of the grid makes the cell the best so far (a
//   later equal error replaces an earlier one);
// - otherwise an error larger than the smallest of its row ends the row;
// - after a row (not the first), the search ends when that row's smallest error is
//   larger than the previous row's.
// Failures of evaluate end the search and propagate.
PendantGridSearch searchPendantGrid(std::size_t rows, std::size_t cols,
                                    const std::function<PendantFitResult(std::size_t row, std::size_t col)>& evaluate);

// A search of the settings' grid against given edges; radii are rad_list x half width.
struct PendantSearchOutcome {
    std::optional<PendantRunResult> result; // empty when no grid point was found
    PendantGridSearch grid;
};
PendantSearchOutcome searchPendantDrop(const EdgeSide& left, const EdgeSide& right, double halfWidth,
                                       const PendantConditions& conditions, int framenum,
                                       const PendSettings& settings = PendSettings());

// Everything one search reads, copied when the work starts.
struct PendantRunInputs {
    cv::Mat roi_image;     // prepared ROI image (8-bit or 16-bit grey) of the frame
    int threshold1 = 200;  // Canny thresholds
    int threshold2 = 100;
    double drop_density = 0.0; // grams per millilitre
    double air_density = 0.0;  // grams per millilitre
    double mm_per_pixel = 0.0; // calibration
    int framenum = 0;          // frame being measured
    MeasurementMethod method = MeasurementMethod::Standard;
};

// The grid search of one frame: edges of the ROI image, then searchPendantDrop. Returns
// no result when no grid point was found (every evaluated error above 10 pixels).
// Refined: the grid's best point then starts refinePendantFit on the edge placed to a
// fraction of a pixel; its radius, B, surface tension, fit error and volume replace the
// grid's and the result's method says Refined. When that fit does not settle, the grid's
// result stands with the method Standard.
// Throws EngineError for failures of the edge extraction or of an evaluation.
std::optional<PendantRunResult> pendAnaLoop(const PendantRunInputs& inputs,
                                            const PendSettings& settings = PendSettings());

// The best fit of a frame, redone for drawing, with points in frame pixel coordinates.
struct PendantFitDisplay {
    std::vector<cv::Point2d> left_edge;     // kept left edge points
    std::vector<cv::Point2d> closest_left;  // model points matched to them
    std::vector<cv::Point2d> right_edge;    // kept right edge points
    std::vector<cv::Point2d> closest_right; // model points matched to them
    double surface_tension = 0.0;           // mN/m
    double rmse = 0.0;                      // pixels
    double radius = 0.0;                    // apex radius, pixels
    double b = 0.0;                         // shape factor
};

// Recomputes the stored best model of a frame against its edge. storedResult is the
// pendant record's row for the frame (pendExperiment::resultAt); roiOriginX/Y is the ROI's
// origin in the frame. Throws EngineError("Fit error: Cannot fit to data") when the frame
// has no stored result, or the failures of pendGetEdges and pendantFit.
PendantFitDisplay pendGetEdgesAndFit(const PendantRunInputs& inputs, const std::optional<PendantRunResult>& storedResult,
                                     double roiOriginX, double roiOriginY);

} // namespace nembra
