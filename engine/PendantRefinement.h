// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Continuous least-squares fit of a pendant drop: apex radius, shape factor B and the apex
// position are adjusted together so that the Young-Laplace profile passes as close as
// possible to the drop's edge points (placed to a fraction of a pixel), starting from the
// grid search's best point, by Levenberg-Marquardt steps (fitDropProfile);
// the profile is the same Young-Laplace equation as the grid's model,
//   dr/ds = cos phi, dz/ds = sin phi, dphi/ds = 2 - B z - sin phi / r,
// integrated with fourth-order Runge-Kutta steps (fitDropProfile), so that its own error
// stays far below a pixel's hundredth. Pure; safe to call from several threads.

#include <opencv2/core/types.hpp>

#include <optional>
#include <vector>

namespace nembra {

struct PendantRefinementStart {
    double radius = 0.0; // apex radius, pixels
    double b = 0.0;      // shape factor
    double apexX = 0.0;  // column of the drop's axis, same frame as the points
    double apexY = 0.0;  // row of the apex (the drop's lowest point)
};

struct RefinedPendantFit {
    double radius = 0.0;
    double b = 0.0;
    double apexX = 0.0;
    double apexY = 0.0;
    // Mean distance of the points to the fitted profile divided by sqrt(2), pixels: the grid
    // search's measure of fit.
    double rmse = 0.0;
    // Microlitres of the fitted drop from the apex up to the row dropTop (or its neck).
    double volume = 0.0;
    // Standard uncertainty of the surface tension relative to it, from the fit's covariance of
    // apex radius and B (the scale's own uncertainty not included).
    double tensionRelativeUncertainty = 0.0;
};

// Fits the profile to the points (x = column, y = row, y downwards; the drop hangs with
// its apex at the bottom), using only points below the row dropTop (where the drop meets
// the needle). pixelSize in metres per pixel gives the volume. Nothing when the fit does not
// settle on a drop shape (too few points, a shape factor outside 0.01 to 1, a radius that
// is not positive, or a solver failure): the caller keeps the grid's result.
std::optional<RefinedPendantFit> refinePendantFit(const std::vector<cv::Point2d>& points, double dropTop,
                                                  const PendantRefinementStart& start, double pixelSize);

} // namespace nembra
