// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The shape of an axisymmetric pendant drop from the Young-Laplace equation, in units of
// the apex radius R0, integrated from the apex upwards:
//   dr/ds = cos phi, dz/ds = sin phi, dphi/ds = 2 - B z - sin phi / r,
// s = arc length, r = distance from the axis, z = height above the apex, phi = tangent
// angle, B = delta-rho g R0^2 / surface tension. Fourth-order Runge-Kutta with a small
// step; at the apex sin(phi) / r tends to 1.

#include <vector>

namespace nembra::synth {

struct YoungLaplaceProfile {
    std::vector<double> s, r, z, phi;
    double volume = 0.0; // pi * integral of r^2 dz over the returned points, dimensionless
};

// From the apex up to the needle: the first point past the widest point where r has
// fallen to needleFraction * (widest r), or the neck (r stops falling), whichever comes
// first; sMax bounds the arc length.
YoungLaplaceProfile youngLaplaceProfile(double b, double needleFraction, double ds = 1e-4, double sMax = 12.0);

// From the apex up to a needle of the given radius (units of R0): the first point past the
// widest point where r has fallen to it. Throws std::invalid_argument when the needle is
// at least as wide as the drop, or narrower than the drop's neck (the profile turns
// outwards again before it narrows that far: no drop of this shape hangs from it).
YoungLaplaceProfile youngLaplaceProfileToNeedle(double b, double needleRadius, double ds = 1e-4,
                                                double sMax = 12.0);

} // namespace nembra::synth
