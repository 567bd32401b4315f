// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

namespace nembra {

// The standard uncertainties of the refined fits come from their covariance: (J^T J)^-1 times
// the variance of one edge point's error, estimated from the residuals. Two things keep that
// estimate honest. Neighbouring edge points share their errors (the blur, the profile window
// of the sub-pixel placement, a rough edge), so the residuals count once per run of correlated
// ones (correlatedRun). And a noise-free picture leaves residuals smaller than the placement's
// own accuracy, which is kEdgePlacementAccuracy on a sharp edge whatever the noise, so the
// variance is at least its square.

// Pixels: how far a sub-pixel edge point may lie from the edge that the grey levels' area
// coverage defines, at the worst offset of the edge within its pixel.
inline constexpr double kEdgePlacementAccuracy = 0.05;

// The integrated autocorrelation of a sequence of residuals in their given order: how many
// neighbouring residuals share one error (1 for independent ones). The variance of a fitted
// value from correlated residuals is that many times the one from independent residuals.
double correlatedRun(const std::vector<double>& residuals);

// The variance of one point's error for a fit with `parameters` unknowns: the residuals'
// mean square (per degree of freedom), at least kEdgePlacementAccuracy squared, times their
// correlated run.
double residualVariance(const std::vector<double>& residuals, int parameters);

} // namespace nembra
