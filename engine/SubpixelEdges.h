// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EdgeAnalyser.h"

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

namespace nembra {

// Places edge pixels to a fraction of a pixel. For each distinct edge pixel the grey-level
// profile is read along the gradient direction (bilinear samples), and the edge is put where
// the profile crosses the level halfway between its two ends, a symmetric window either side
// (the half-contrast point of a blurred step does not move with the blur). The window is then
// centred on that point and the crossing found again. Pixels whose window leaves the image,
// or whose contrast is weak next to the outline's typical contrast, are left out.
//
// Coordinates are those of the edge pixels (x = column, y = row, a pixel's centre at its
// integer coordinates). The image is 8-bit or 16-bit grey (read at its full depth). Pure;
// safe to call from several threads.
std::vector<cv::Point2d> subpixelEdges(const cv::Mat& image, const EdgePoints& points);

// One edge placed as subpixelEdges places an edge pixel, along a given direction instead of
// the gradient's: the point, the grey-level difference between the window's ends, and the
// edge's spread (the distance from the quarter to the three-quarter level; 1.35 sigma for a
// step blurred by a Gaussian of sigma). Nothing when the window leaves the image, the
// profile does not cross its middle level, or the crossing lies over 1.5 pixels from start.
// Contrasts are in 8-bit levels for a 16-bit image too (greyLevelScale), which is read at
// its full depth. Throws EngineError for an image that is not 8-bit or 16-bit grey.
struct EdgeCrossing {
    cv::Point2d point;
    double contrast = 0.0;
    double spread = 0.0;
};
std::optional<EdgeCrossing> placeEdgeAlong(const cv::Mat& image, cv::Point2d start, cv::Point2d direction);

// subpixelEdges with each placed point's contrast and spread.
std::vector<EdgeCrossing> placeEdges(const cv::Mat& image, const EdgePoints& points);

// The bilinear grey level at (x, y), in 8-bit levels (a 16-bit level / 257), or nothing
// outside the image.
std::optional<double> greyAt(const cv::Mat& image, cv::Point2d p);

// The width of an upright band, a needle, between its two sub-pixel edges: on each row the
// distance from the left-most to the right-most placed edge, and the median of those over
// the rows that show both edges. The span of whole-pixel edges is up to a pixel off, wider
// when both edge pixels fall on the band's light side; the scale taken from it enters a
// surface tension squared. Nothing when no row shows both edges. Pure; safe to call from
// several threads.
std::optional<double> subpixelBandWidth(const cv::Mat& image, const EdgePoints& points);

// The calibration object's width between its sub-pixel edges. A round object (a reference
// sphere) has a circle for outline: its diameter is that of the circle fitted to its edge,
// the widest extent, where the rows' median width would be a chord some 0.87 of it. A needle
// is an upright band: the median of its rows' widths (subpixelBandWidth). The object counts
// as round when its edge goes round at least three quarters of the fitted circle and lies
// within half a pixel or 1 % of the radius of it. Nothing when neither reading is possible.
struct CalibrationWidth {
    double width = 0.0;
    bool round = false;
    cv::Point2d centre; // the circle's centre, for a round object
};
std::optional<CalibrationWidth> calibrationWidth(const cv::Mat& image, const EdgePoints& points);

} // namespace nembra
