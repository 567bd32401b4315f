// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Young-Laplace model of a pendant drop and its comparison with a detected edge.
//
// The model is the dimensionless Young-Laplace equation in arc-length form, integrated
// from the apex with explicit Euler steps:
//   dr/ds = cos phi,  dz/ds = sin phi,  dphi/ds = 2 - B z - sin phi / r,
// r, z and s in units of the apex radius of curvature, z the height above the apex.
// All functions are pure and safe to call from any thread.

#include <opencv2/core/types.hpp>

#include <limits>
#include <optional>
#include <vector>

namespace nembra {

// One side of a drop's edge in the comparison frame: x = column - middle x of the drop
// (negative on the left side), y = ROI row (downwards, 0 at the ROI's top row).
using EdgeSide = std::vector<cv::Point2f>;

// Dimensionless model profile for one shape factor, apex excluded: point i is reached
// from point i - 1 by the height step dz[i]. It does not depend on the apex radius, so a
// search integrates it once per B and scales it for every radius.
struct DropProfile {
    double b = 0.0;
    std::vector<double> r;  // distance from the axis
    std::vector<double> z;  // height above the apex
    std::vector<double> dz; // height step that led to this point
    // Number of points up to and including the neck, the first narrowest point above the
    // widest one; r.size() or more when the profile narrows to the axis without a neck.
    // Beyond the neck the profile widens again into a shape that no hanging drop has.
    std::size_t neckEnd = std::numeric_limits<std::size_t>::max();
    // Point indices ordered by z descending, then r ascending: the order of the scaled
    // model points by image row, computed once per profile. When its size does not match
    // r, the points are sorted from scratch.
    std::vector<int> rowOrder;
};

// Integrates the profile for shape factor b: at most 2 pi / 0.005 = 1257 points with
// ds = 0.005, stopping (without the offending point) where r turns negative or the
// curvature falls below -2.
DropProfile integrateDropProfile(double b);

// Model drop scaled to pixels.
struct ModelDroplet {
    std::vector<double> r; // distance from the axis, pixels (apex excluded)
    std::vector<double> z; // height above the apex, pixels
    double volume = 0.0;   // microlitres: discs summed over the whole integrated profile
};

// Model drop for shape factor b, apex radius in pixels and pixel size in metres per
// pixel. A pixel size of 0 gives volume 0 and the same profile.
ModelDroplet modelDroplet(double b, double radius, double pixelSize);

// Comparison of a model drop with the detected edge (the program's result keys in quotes).
struct PendantFitResult {
    // "x closest left" / "y closest left": for each kept left edge point, in order, the
    // nearest left model point.
    std::vector<cv::Point2d> closest_left;
    // "x closest right" / "y closest right": the same for the right side.
    std::vector<cv::Point2d> closest_right;
    // "rmse": mean distance of the kept edge points to their nearest model points,
    // divided by sqrt(2), pixels.
    double rmse = 0.0;
    // "volume": microlitres of the model drop from the apex up to the top of the visible
    // drop (dropTopRow) or the neck, whichever is lower. The model beyond describes no
    // liquid.
    double volume = 0.0;
    // "left edge" / "right edge": the edge points below the model's top that were compared.
    EdgeSide left_edge;
    EdgeSide right_edge;
    // "surface tension" in mN/m: set by pendantFit, absent from getFitFromEdges.
    std::optional<double> surface_tension;
};

// The row where the visible drop ends, going up: where it meets the needle when a needle
// is in view, else the highest edge row. A needle shows as an outline whose width stays
// the same over the top rows (within 2 pixels, for at least 3 rows) and is clearly
// narrower than the drop; the drop then ends at the lowest row of that run. Counting the
// needle as liquid would make the volume grow with the height of the ROI.
// Throws EngineError when both sides are empty.
double dropTopRow(const EdgeSide& left, const EdgeSide& right);

// The failure texts of a comparison: a side keeps no edge points below the model's top.
inline constexpr const char* kNoLeftEdgeBelowModel = "No left edge points below the model drop";
inline constexpr const char* kNoRightEdgeBelowModel = "No right edge points below the model drop";

// Compares the model for (b, radius, pixelSize) with the two edge sides. The model apex
// sits on the lowest row of the right edge. Only the model up to its neck takes part, so
// a needle in the picture is not matched against the part beyond it. Edge points at or
// above the model's top are ignored; each kept point is matched to the first model point
// (in row order, then x) at the smallest Euclidean distance.
// Throws EngineError when a side keeps no edge points.
PendantFitResult getFitFromEdges(double b, double radius, double pixelSize, const EdgeSide& left,
                                 const EdgeSide& right);

// The same comparison with a profile integrated beforehand (integrateDropProfile(b)) and,
// optionally, dropTopRow(left, right) worked out beforehand: a search compares the same
// edges with many models.
PendantFitResult getFitFromProfile(const DropProfile& profile, double radius, double pixelSize,
                                   const EdgeSide& left, const EdgeSide& right,
                                   std::optional<double> dropTop = std::nullopt);

} // namespace nembra
