// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Young-Laplace profile of an axisymmetric drop and its least-squares fit to edge points,
// shared by the refined pendant-drop and sessile-drop measurements. In units of the apex
// radius R0, from the apex along the profile:
//   dr/ds = cos phi, dz/ds = sin phi, dphi/ds = 2 + k B z - sin phi / r,
// s = arc length, r = distance from the axis, z = distance from the apex along the axis,
// phi = tangent angle, B = delta-rho g R0^2 / surface tension; k = -1 for a pendant drop (z
// up from its lowest point, the pressure falling) and +1 for a sessile drop (z down from its
// highest point, the pressure rising). Fourth-order Runge-Kutta steps; at the apex
// sin(phi) / r tends to 1. Pure; safe to call from several threads.

#include <Eigen/Core>
#include <opencv2/core/types.hpp>

#include <optional>
#include <vector>

namespace nembra {

enum class DropHang {
    Pendant, // apex lowest (largest row), the profile rises from it
    Sessile, // apex highest (smallest row), the profile falls from it
};

// Dimensionless profile from the apex up to the distance zEnd along the axis, the neck, or
// where the tangent turns back; z grows along it.
struct ProfileCurve {
    std::vector<double> r, z, phi;
};
// With byB, also the profile's derivatives by B along it (in its r, z and phi): how each point,
// at its arc length, moves and turns per unit of B, from the variational equations integrated
// alongside.
ProfileCurve integrateProfileCurve(DropHang hang, double b, double zEnd, ProfileCurve* byB = nullptr);

// The profile's distance from the axis and tangent angle (radians) where it is the distance z
// from the apex along the axis (interpolated between steps); nothing beyond its end.
struct ProfilePoint {
    double r = 0.0;
    double phi = 0.0;
};
std::optional<ProfilePoint> profileAt(const ProfileCurve& profile, double z);

// The derivative by B of the tangent angle where the profile is the distance z from the apex
// (the point there slides along the profile as B changes), from a profile and its derivatives
// by B (integrateProfileCurve); nothing beyond its end or at the apex.
std::optional<double> profileAngleByB(DropHang hang, double b, const ProfileCurve& profile, const ProfileCurve& byB,
                                      double z);

// Where a fit starts and what it gives: apex radius and apex position in pixels of the points'
// frame (x = column, y = row, y downwards), and B.
struct DropProfileParameters {
    double radius = 0.0;
    double b = 0.0;
    double apexX = 0.0;
    double apexY = 0.0;
};

struct DropProfileFit {
    DropProfileParameters parameters;
    // Covariance of (radius, b, apexX, apexY): (J^T J)^-1 times the residuals' variance, that
    // variance counted once per run of correlated residuals along the outline.
    Eigen::Matrix4d covariance = Eigen::Matrix4d::Zero();
    // Signed distance of each point from the fitted profile, pixels (positive outside).
    std::vector<double> residuals;
};

// Fits the profile (both sides folded onto one half) to the points, the profile taken as far
// as `depth` pixels from the apex, by Levenberg-Marquardt steps on the normal equations of the
// four parameters from `start`, the Jacobian by apex radius and position from the geometry and
// by B from the variational equations. The points should come in their order along the
// outline: each one's nearest part of the profile is then found from the one before. Nothing
// when the fit leaves a radius that is not positive or values that are not finite.
std::optional<DropProfileFit> fitDropProfile(const std::vector<cv::Point2d>& points, DropHang hang,
                                             const DropProfileParameters& start, double depth);

} // namespace nembra
