// SPDX-License-Identifier: GPL-3.0-or-later
#include "YoungLaplace.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>

namespace nembra::synth {

namespace {

// Steps a drop's outline up from the apex in fixed arc-length steps and stores each accepted
// point, until a stop test, a neck, closure or the length limit ends it. State serves both as a
// point and as its derivative. Both public functions run the same integration with their own stop
// test; the first returns whatever profile results, the second turns an unsuitable end into an
// exception.
struct State {
    double r, z, phi;
};

enum class End { Needle, Neck, Closed, Length };

// Integrates from the apex until `atNeedle(widest r so far, point)` holds for a point past
// the widest point, or the profile ends otherwise. Returns how it ended.
End integrate(double b, double ds, double sMax, const std::function<bool(double, const State&)>& atNeedle,
              YoungLaplaceProfile& p)
{
    if (!(ds > 0.0) || !(sMax > ds))
        throw std::invalid_argument("bad integration step");
    const auto derivative = [b](const State& x) {
        // At the start r is 0, so the limit 1 replaces 0 / 0 and dphi/ds becomes 2 - 0 - 1 = 1.
        const double ratio = x.r > 1e-12 ? std::sin(x.phi) / x.r : 1.0;
        return State{std::cos(x.phi), std::sin(x.phi), 2.0 - b * x.z - ratio};
    };
    const auto along = [](const State& x, const State& d, double h) {
        return State{x.r + h * d.r, x.z + h * d.z, x.phi + h * d.phi};
    };
    State x{0.0, 0.0, 0.0};
    double s = 0.0;
    double rMax = 0.0;
    bool pastWidest = false;
    const auto keep = [&] {
        if (!p.r.empty()) {
            const double dz = x.z - p.z.back();
            p.volume += std::numbers::pi * (x.r * x.r + p.r.back() * p.r.back()) / 2.0 * dz;
        }
        p.s.push_back(s);
        p.r.push_back(x.r);
        p.z.push_back(x.z);
        p.phi.push_back(x.phi);
    };
    keep();
    while (s < sMax) {
        const State k1 = derivative(x);
        const State k2 = derivative(along(x, k1, ds / 2));
        const State k3 = derivative(along(x, k2, ds / 2));
        const State k4 = derivative(along(x, k3, ds));
        const State next{x.r + ds / 6 * (k1.r + 2 * k2.r + 2 * k3.r + k4.r),
                         x.z + ds / 6 * (k1.z + 2 * k2.z + 2 * k3.z + k4.z),
                         x.phi + ds / 6 * (k1.phi + 2 * k2.phi + 2 * k3.phi + k4.phi)};
        // Both checks look at next before it is kept, so a rejected step never enters the profile
        // or its volume.
        if (next.r < 0.0 || next.z < x.z)
            return End::Closed; // closed on the axis, or turned downwards: nothing to hang from
        if (pastWidest && next.r > x.r)
            return End::Neck;
        x = next;
        s += ds;
        keep();
        rMax = std::max(rMax, x.r);
        if (x.phi > std::numbers::pi / 2)
            pastWidest = true;
        // Below the widest point r also passes through small values, so without pastWidest the
        // test would succeed right after the apex.
        if (pastWidest && atNeedle(rMax, x))
            return End::Needle;
    }
    return End::Length;
}

} // namespace

YoungLaplaceProfile youngLaplaceProfile(double b, double needleFraction, double ds, double sMax)
{
    YoungLaplaceProfile p;
    integrate(b, ds, sMax, [&](double rMax, const State& x) { return x.r <= needleFraction * rMax; }, p);
    return p;
}

YoungLaplaceProfile youngLaplaceProfileToNeedle(double b, double needleRadius, double ds, double sMax)
{
    if (!(needleRadius > 0.0))
        throw std::invalid_argument("the needle width must be positive");
    YoungLaplaceProfile p;
    const End end = integrate(b, ds, sMax, [&](double, const State& x) { return x.r <= needleRadius; }, p);
    // This check must precede the one on end: a needle wider than the drop satisfies r <=
    // needleRadius at the first point past the widest, which also ends as End::Needle.
    const double widest = *std::max_element(p.r.begin(), p.r.end());
    if (needleRadius >= widest)
        throw std::invalid_argument("the needle is as wide as the drop or wider");
    if (end != End::Needle)
        throw std::invalid_argument("the needle is narrower than the drop's neck");
    return p;
}

} // namespace nembra::synth
