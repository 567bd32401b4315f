// SPDX-License-Identifier: GPL-3.0-or-later
#include "PendantRefinement.h"

#include <Eigen/Core>
#include <unsupported/Eigen/LevenbergMarquardt>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace nembra {

namespace {

constexpr double kFitArcStep = 0.01;       // dimensionless; 1.5 px of outline at a radius of 150 px
constexpr double kLongestArc = 4.0 * std::numbers::pi;
constexpr double kRowsAboveTop = 3.0;      // the profile reaches this far above the highest point
constexpr double kBelowJunction = 2.0;     // rows next to the needle, where the outline turns, are left out
constexpr int kLeastPoints = 20;
constexpr double kMicrolitresPerCubicMetre = 1e9;

// Dimensionless profile from the apex (r = z = 0) up to height zTop, its neck, or where the
// tangent turns downwards; z grows along it.
struct Profile {
    std::vector<double> r, z;
};

Profile integrateProfile(double b, double zTop)
{
    Profile p;
    p.r.push_back(0.0);
    p.z.push_back(0.0);
    // State (r, z, phi); at the apex sin(phi) / r tends to 1.
    const auto slope = [b](double r, double z, double phi) {
        const double ratio = r > 1e-12 ? std::sin(phi) / r : 1.0;
        return std::array<double, 3>{std::cos(phi), std::sin(phi), 2.0 - b * z - ratio};
    };
    double r = 0.0, z = 0.0, phi = 0.0;
    bool narrowing = false;
    for (double s = 0.0; s < kLongestArc; s += kFitArcStep) {
        const auto k1 = slope(r, z, phi);
        const auto k2 = slope(r + 0.5 * kFitArcStep * k1[0], z + 0.5 * kFitArcStep * k1[1], phi + 0.5 * kFitArcStep * k1[2]);
        const auto k3 = slope(r + 0.5 * kFitArcStep * k2[0], z + 0.5 * kFitArcStep * k2[1], phi + 0.5 * kFitArcStep * k2[2]);
        const auto k4 = slope(r + kFitArcStep * k3[0], z + kFitArcStep * k3[1], phi + kFitArcStep * k3[2]);
        const double rNext = r + kFitArcStep / 6.0 * (k1[0] + 2.0 * k2[0] + 2.0 * k3[0] + k4[0]);
        const double zNext = z + kFitArcStep / 6.0 * (k1[1] + 2.0 * k2[1] + 2.0 * k3[1] + k4[1]);
        const double phiNext = phi + kFitArcStep / 6.0 * (k1[2] + 2.0 * k2[2] + 2.0 * k3[2] + k4[2]);
        if (rNext < 0.0 || zNext <= z || !std::isfinite(rNext))
            break;
        if (rNext < r)
            narrowing = true;
        else if (narrowing)
            break; // past the neck the profile widens into no hanging drop's shape
        r = rNext;
        z = zNext;
        phi = phiNext;
        p.r.push_back(r);
        p.z.push_back(z);
        if (z > zTop)
            break;
    }
    return p;
}

// Signed distance, pixels, of each point from the profile scaled by radius with its apex at
// (apexX, apexY): positive outside the drop. Both sides fold onto one half-profile.
// With `gradient`, also the derivatives of each distance by the apex radius and the apex
// position (columns 0, 2 and 3): the nearest profile point c and the outward normal n there
// give d(distance) = -n.c / radius per unit of radius, and -n_r sign(x - apexX) and n_z per
// unit of apex column and row (to first order the nearest point slides along the profile).
struct ProfileDistances {
    const std::vector<cv::Point2d>& points;
    double zTopPixels;

    void operator()(const Eigen::VectorXd& x, Eigen::VectorXd& residuals,
                    Eigen::MatrixXd* gradient = nullptr) const
    {
        const double radius = x(0), b = x(1), apexX = x(2), apexY = x(3);
        residuals.resize(static_cast<Eigen::Index>(points.size()));
        if (!(radius > 0.0) || !std::isfinite(b)) {
            residuals.setConstant(1e6);
            return;
        }
        const Profile p = integrateProfile(b, zTopPixels / radius);
        const std::size_t n = p.r.size();
        std::vector<double> pr(n), pz(n);
        for (std::size_t i = 0; i < n; ++i) {
            pr[i] = p.r[i] * radius;
            pz[i] = p.z[i] * radius;
        }
        for (std::size_t k = 0; k < points.size(); ++k) {
            const double qr = std::abs(points[k].x - apexX);
            const double qz = apexY - points[k].y;
            const std::size_t at = static_cast<std::size_t>(std::lower_bound(pz.begin(), pz.end(), qz) - pz.begin());
            double best = std::numeric_limits<double>::infinity();
            double signedBest = best;
            double footR = 0.0, footZ = 0.0, normalR = 0.0, normalZ = 0.0;
            const auto segment = [&](std::size_t i) {
                const double ar = pr[i], az = pz[i];
                const double dr = pr[i + 1] - ar, dz = pz[i + 1] - az;
                const double length2 = dr * dr + dz * dz;
                const double t = std::clamp(((qr - ar) * dr + (qz - az) * dz) / length2, 0.0, 1.0);
                const double er = qr - (ar + t * dr), ez = qz - (az + t * dz);
                const double d = std::hypot(er, ez);
                if (d < best) {
                    best = d;
                    // Travelling from the apex, the drop lies to the left.
                    signedBest = dr * (qz - az) - dz * (qr - ar) <= 0.0 ? d : -d;
                    footR = ar + t * dr;
                    footZ = az + t * dz;
                    const double length = std::sqrt(length2);
                    normalR = dz / length;
                    normalZ = -dr / length;
                }
            };
            // Segments further from the point's height than the best distance cannot be nearer.
            for (std::size_t i = std::min(at, n - 1); i + 1 < n; ++i) {
                if (pz[i] - qz > best)
                    break;
                segment(i);
            }
            for (std::size_t i = std::min(at, n - 1); i-- > 0;) {
                if (qz - pz[i + 1] > best)
                    break;
                segment(i);
            }
            const auto row = static_cast<Eigen::Index>(k);
            residuals(row) = signedBest;
            if (gradient) {
                (*gradient)(row, 0) = -(normalR * footR + normalZ * footZ) / radius;
                (*gradient)(row, 2) = points[k].x >= apexX ? -normalR : normalR;
                (*gradient)(row, 3) = normalZ;
            }
        }
    }
};

// The least-squares problem for Eigen's Levenberg-Marquardt: residuals and their Jacobian,
// by apex radius and position from the geometry, by B from a forward difference (B changes
// the profile's shape, which has to be integrated anew).
struct ProfileFunctor : Eigen::DenseFunctor<double> {
    ProfileDistances distances;

    ProfileFunctor(const ProfileDistances& d)
        : Eigen::DenseFunctor<double>(4, static_cast<int>(d.points.size())), distances(d)
    {
    }

    int operator()(const InputType& x, ValueType& residuals) const
    {
        distances(x, residuals);
        return 0;
    }

    int df(const InputType& x, JacobianType& jacobian) const
    {
        ValueType base, moved;
        jacobian.resize(values(), 4);
        distances(x, base, &jacobian);
        constexpr double kStepB = 1e-5;
        InputType shifted = x;
        shifted(1) += kStepB;
        distances(shifted, moved);
        jacobian.col(1) = (moved - base) / kStepB;
        return 0;
    }
};

double volumeUpTo(double b, double radius, double height, double pixelSize)
{
    const Profile p = integrateProfile(b, height / radius);
    double volume = 0.0;
    for (std::size_t i = 1; i < p.r.size(); ++i) {
        double z0 = p.z[i - 1] * radius, z1 = p.z[i] * radius;
        double r0 = p.r[i - 1] * radius, r1 = p.r[i] * radius;
        if (z0 >= height)
            break;
        if (z1 > height) { // the step that crosses the top counts up to it
            const double t = (height - z0) / (z1 - z0);
            r1 = r0 + t * (r1 - r0);
            z1 = height;
        }
        volume += std::numbers::pi * (r0 * r0 + r0 * r1 + r1 * r1) / 3.0 * (z1 - z0);
    }
    return volume * pixelSize * pixelSize * pixelSize * kMicrolitresPerCubicMetre;
}

} // namespace

std::optional<RefinedPendantFit> refinePendantFit(const std::vector<cv::Point2d>& points, double dropTop,
                                                  const PendantRefinementStart& start, double pixelSize)
{
    std::vector<cv::Point2d> used;
    used.reserve(points.size());
    for (const cv::Point2d& p : points)
        if (p.y > dropTop + kBelowJunction)
            used.push_back(p);
    if (static_cast<int>(used.size()) < kLeastPoints || !(start.radius > 0.0))
        return std::nullopt;
    double highest = std::numeric_limits<double>::infinity();
    for (const cv::Point2d& p : used)
        highest = std::min(highest, p.y);

    const ProfileDistances distances{used, start.apexY - highest + kRowsAboveTop};
    ProfileFunctor functor(distances);
    Eigen::LevenbergMarquardt<ProfileFunctor> solver(functor);
    solver.setMaxfev(400);
    Eigen::VectorXd x(4);
    x << start.radius, start.b, start.apexX, start.apexY;
    const Eigen::LevenbergMarquardtSpace::Status status = solver.minimize(x);
    if (status == Eigen::LevenbergMarquardtSpace::ImproperInputParameters || !x.allFinite() || !(x(0) > 0.0)
        || !(x(1) > 0.01 && x(1) < 1.0))
        return std::nullopt;

    Eigen::VectorXd residuals;
    distances(x, residuals);
    RefinedPendantFit fit;
    fit.radius = x(0);
    fit.b = x(1);
    fit.apexX = x(2);
    fit.apexY = x(3);
    fit.rmse = residuals.cwiseAbs().mean() / std::numbers::sqrt2;
    fit.volume = volumeUpTo(fit.b, fit.radius, fit.apexY - dropTop, pixelSize);
    return fit;
}

} // namespace nembra
