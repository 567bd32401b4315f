// SPDX-License-Identifier: GPL-3.0-or-later
#include "DropProfileFit.h"

#include "FitUncertainty.h"

#include <Eigen/Dense>
#include <unsupported/Eigen/LevenbergMarquardt>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace nembra {

namespace {

constexpr double kProfileArcStep = 0.01; // dimensionless; 1.5 px of outline at a radius of 150 px
constexpr double kLongestProfileArc = 4.0 * std::numbers::pi;

// +1 where the pressure rises along z (sessile), -1 where it falls (pendant).
double pressureSign(DropHang hang)
{
    return hang == DropHang::Sessile ? 1.0 : -1.0;
}

// Signed distance, pixels, of each point from the profile scaled by radius with its apex at
// (apexX, apexY): positive outside the drop. Both sides fold onto one half-profile.
// With `gradient`, also the derivatives of each distance by the apex radius and the apex
// position (columns 0, 2 and 3): the nearest profile point c and the outward normal n there
// give d(distance) = -n.c / radius per unit of radius, and -n_r sign(x - apexX) and n_z
// (its sign following the hang) per unit of apex column and row (to first order the nearest
// point slides along the profile).
struct ProfileDistances {
    const std::vector<cv::Point2d>& points;
    DropHang hang;
    double depth;

    void operator()(const Eigen::VectorXd& x, Eigen::VectorXd& residuals, Eigen::MatrixXd* gradient = nullptr) const
    {
        const double radius = x(0), b = x(1), apexX = x(2), apexY = x(3);
        residuals.resize(static_cast<Eigen::Index>(points.size()));
        if (!(radius > 0.0) || !std::isfinite(b)) {
            residuals.setConstant(1e6);
            return;
        }
        const ProfileCurve p = integrateProfileCurve(hang, b, depth / radius);
        const std::size_t n = p.r.size();
        if (n < 2) {
            residuals.setConstant(1e6);
            return;
        }
        std::vector<double> pr(n), pz(n);
        for (std::size_t i = 0; i < n; ++i) {
            pr[i] = p.r[i] * radius;
            pz[i] = p.z[i] * radius;
        }
        // z grows upwards from a pendant drop's apex and downwards from a sessile drop's.
        const double along = hang == DropHang::Pendant ? 1.0 : -1.0;
        for (std::size_t k = 0; k < points.size(); ++k) {
            const double qr = std::abs(points[k].x - apexX);
            const double qz = along * (apexY - points[k].y);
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
                (*gradient)(row, 3) = along * normalZ;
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

} // namespace

ProfileCurve integrateProfileCurve(DropHang hang, double b, double zEnd)
{
    ProfileCurve p;
    p.r.push_back(0.0);
    p.z.push_back(0.0);
    p.phi.push_back(0.0);
    const double k = pressureSign(hang) * b;
    // State (r, z, phi); at the apex sin(phi) / r tends to 1.
    const auto slope = [k](double r, double z, double phi) {
        const double ratio = r > 1e-12 ? std::sin(phi) / r : 1.0;
        return std::array<double, 3>{std::cos(phi), std::sin(phi), 2.0 + k * z - ratio};
    };
    constexpr double h = kProfileArcStep;
    double r = 0.0, z = 0.0, phi = 0.0;
    bool narrowing = false;
    for (double s = 0.0; s < kLongestProfileArc; s += h) {
        const auto k1 = slope(r, z, phi);
        const auto k2 = slope(r + 0.5 * h * k1[0], z + 0.5 * h * k1[1], phi + 0.5 * h * k1[2]);
        const auto k3 = slope(r + 0.5 * h * k2[0], z + 0.5 * h * k2[1], phi + 0.5 * h * k2[2]);
        const auto k4 = slope(r + h * k3[0], z + h * k3[1], phi + h * k3[2]);
        const double rNext = r + h / 6.0 * (k1[0] + 2.0 * k2[0] + 2.0 * k3[0] + k4[0]);
        const double zNext = z + h / 6.0 * (k1[1] + 2.0 * k2[1] + 2.0 * k3[1] + k4[1]);
        const double phiNext = phi + h / 6.0 * (k1[2] + 2.0 * k2[2] + 2.0 * k3[2] + k4[2]);
        if (rNext < 0.0 || zNext <= z || !std::isfinite(rNext))
            break;
        if (rNext < r)
            narrowing = true;
        else if (narrowing)
            break; // past a neck the profile widens into no drop's shape
        r = rNext;
        z = zNext;
        phi = phiNext;
        p.r.push_back(r);
        p.z.push_back(z);
        p.phi.push_back(phi);
        if (z > zEnd)
            break;
    }
    return p;
}

std::optional<ProfilePoint> profileAt(const ProfileCurve& profile, double z)
{
    const auto it = std::lower_bound(profile.z.begin(), profile.z.end(), z);
    if (it == profile.z.end())
        return std::nullopt;
    const auto i = static_cast<std::size_t>(it - profile.z.begin());
    if (i == 0)
        return ProfilePoint{profile.r.front(), profile.phi.front()};
    const double t = (z - profile.z[i - 1]) / (profile.z[i] - profile.z[i - 1]);
    return ProfilePoint{profile.r[i - 1] + t * (profile.r[i] - profile.r[i - 1]),
                        profile.phi[i - 1] + t * (profile.phi[i] - profile.phi[i - 1])};
}

std::optional<DropProfileFit> fitDropProfile(const std::vector<cv::Point2d>& points, DropHang hang,
                                             const DropProfileParameters& start, double depth)
{
    if (points.size() < 8 || !(start.radius > 0.0))
        return std::nullopt;
    const ProfileDistances distances{points, hang, depth};
    ProfileFunctor functor(distances);
    Eigen::LevenbergMarquardt<ProfileFunctor> solver(functor);
    solver.setMaxfev(400);
    Eigen::VectorXd x(4);
    x << start.radius, start.b, start.apexX, start.apexY;
    const Eigen::LevenbergMarquardtSpace::Status status = solver.minimize(x);
    if (status == Eigen::LevenbergMarquardtSpace::ImproperInputParameters || !x.allFinite() || !(x(0) > 0.0))
        return std::nullopt;

    DropProfileFit fit;
    fit.parameters = {x(0), x(1), x(2), x(3)};
    Eigen::VectorXd residuals;
    Eigen::MatrixXd jacobian;
    functor.df(x, jacobian);
    distances(x, residuals);
    fit.residuals.assign(residuals.data(), residuals.data() + residuals.size());
    const double variance = residualVariance(fit.residuals, 4);
    const Eigen::Matrix4d normal = jacobian.transpose() * jacobian;
    const Eigen::FullPivLU<Eigen::Matrix4d> lu(normal);
    if (lu.isInvertible())
        fit.covariance = variance * lu.inverse();
    return fit;
}

} // namespace nembra
