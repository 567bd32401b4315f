// SPDX-License-Identifier: GPL-3.0-or-later
#include "DropProfileFit.h"

#include "FitUncertainty.h"

#include <Eigen/Dense>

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

// The profile with its derivatives by B along it (rB, zB: how far each point, at its arc length,
// moves per unit of B), from the variational equations integrated alongside the profile's own:
// the derivative of dphi/ds = 2 + k B z - sin phi / r by B.
struct SensitiveProfile {
    ProfileCurve curve;
    std::vector<double> rB, zB, phiB;
};

SensitiveProfile integrateWithSensitivity(DropHang hang, double b, double zEnd, bool sensitivity, bool angles = true)
{
    SensitiveProfile out;
    ProfileCurve& p = out.curve;
    p.r.push_back(0.0);
    p.z.push_back(0.0);
    if (angles)
        p.phi.push_back(0.0);
    if (sensitivity) {
        out.rB.push_back(0.0);
        out.zB.push_back(0.0);
        out.phiB.push_back(0.0);
    }
    const double sign = pressureSign(hang), k = sign * b;
    // State (r, z, cos phi, sin phi) and the derivatives of r, z and phi by B (R, Z, P): the
    // tangent's cosine and sine turn with dphi/ds, so that no step needs a sine or cosine. At
    // the apex sin(phi) / r tends to 1 and its derivative by B to 0.
    using State = std::array<double, 7>;
    const auto slope = [k, sign, sensitivity](const State& q) {
        const double r = q[0], z = q[1], cosine = q[2], sine = q[3];
        const bool away = r > 1e-12;
        const double turning = 2.0 + k * z - (away ? sine / r : 1.0);
        State d{cosine, sine, -sine * turning, cosine * turning, 0.0, 0.0, 0.0};
        if (sensitivity) {
            d[4] = -sine * q[6];
            d[5] = cosine * q[6];
            d[6] = sign * z + k * q[5] - (away ? (cosine * q[6] * r - sine * q[4]) / (r * r) : 0.0);
        }
        return d;
    };
    const auto advance = [](const State& q, const State& d, double step) {
        State out;
        for (std::size_t i = 0; i < q.size(); ++i)
            out[i] = q[i] + step * d[i];
        return out;
    };
    constexpr double h = kProfileArcStep;
    State q{0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0};
    bool narrowing = false;
    for (double s = 0.0; s < kLongestProfileArc; s += h) {
        const State k1 = slope(q);
        const State k2 = slope(advance(q, k1, 0.5 * h));
        const State k3 = slope(advance(q, k2, 0.5 * h));
        const State k4 = slope(advance(q, k3, h));
        State next;
        for (std::size_t i = 0; i < q.size(); ++i)
            next[i] = q[i] + h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
        if (next[0] < 0.0 || next[1] <= q[1] || !std::isfinite(next[0]))
            break;
        if (next[0] < q[0])
            narrowing = true;
        else if (narrowing)
            break; // past a neck the profile widens into no drop's shape
        // The tangent kept of unit length.
        const double length = std::sqrt(next[2] * next[2] + next[3] * next[3]);
        next[2] /= length;
        next[3] /= length;
        q = next;
        p.r.push_back(q[0]);
        p.z.push_back(q[1]);
        if (angles) // turning past half a turn is no drop's profile, so atan2's range suffices
            p.phi.push_back(std::atan2(q[3], q[2]) + (q[3] < 0.0 ? 2.0 * std::numbers::pi : 0.0));
        if (sensitivity) {
            out.rB.push_back(q[4]);
            out.zB.push_back(q[5]);
            out.phiB.push_back(q[6]);
        }
        if (q[1] > zEnd)
            break;
    }
    return out;
}

// Signed distance, pixels, of each point from the profile scaled by radius with its apex at
// (apexX, apexY): positive outside the drop. Both sides fold onto one half-profile.
// With `gradient`, also the derivatives of each distance by the four parameters: the nearest
// profile point c and the outward normal n there give d(distance) = -n.c / radius per unit of
// radius, -n_r sign(x - apexX) and n_z (its sign following the hang) per unit of apex column
// and row, and -n.(dc/dB) per unit of B, dc/dB from the variational equations (to first order
// the nearest point slides along the profile, which moves no distance).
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
            if (gradient)
                gradient->setZero();
            return;
        }
        const SensitiveProfile profile = integrateWithSensitivity(hang, b, depth / radius, gradient != nullptr, false);
        const ProfileCurve& p = profile.curve;
        const std::size_t n = p.r.size();
        if (n < 2) {
            residuals.setConstant(1e6);
            if (gradient)
                gradient->setZero();
            return;
        }
        std::vector<double> pr(n), pz(n);
        for (std::size_t i = 0; i < n; ++i) {
            pr[i] = p.r[i] * radius;
            pz[i] = p.z[i] * radius;
        }
        // z grows upwards from a pendant drop's apex and downwards from a sessile drop's.
        const double along = hang == DropHang::Pendant ? 1.0 : -1.0;
        // The first profile point not above the point's height (as lower_bound finds it),
        // walked to from the previous point's: points come along the outline.
        std::size_t at = 0;
        for (std::size_t k = 0; k < points.size(); ++k) {
            const double qr = std::abs(points[k].x - apexX);
            const double qz = along * (apexY - points[k].y);
            while (at > 0 && pz[at - 1] >= qz)
                --at;
            while (at < n && pz[at] < qz)
                ++at;
            // The nearest segment by squared distance; segments further from the point's
            // height than the best distance cannot be nearer.
            double best2 = std::numeric_limits<double>::infinity(), best = best2;
            std::size_t bestSegment = 0;
            double bestT = 0.0;
            const auto segment = [&](std::size_t i) {
                const double dr = pr[i + 1] - pr[i], dz = pz[i + 1] - pz[i];
                const double t = std::clamp(((qr - pr[i]) * dr + (qz - pz[i]) * dz) / (dr * dr + dz * dz), 0.0, 1.0);
                const double er = qr - (pr[i] + t * dr), ez = qz - (pz[i] + t * dz);
                const double d2 = er * er + ez * ez;
                if (d2 < best2) {
                    best2 = d2;
                    best = std::sqrt(d2);
                    bestSegment = i;
                    bestT = t;
                }
            };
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
            const std::size_t i = bestSegment;
            const double dr = pr[i + 1] - pr[i], dz = pz[i + 1] - pz[i];
            // Travelling from the apex, the drop lies to the left.
            const double signedBest = dr * (qz - pz[i]) - dz * (qr - pr[i]) <= 0.0 ? best : -best;
            const auto row = static_cast<Eigen::Index>(k);
            residuals(row) = signedBest;
            if (gradient) {
                const double length = std::sqrt(dr * dr + dz * dz);
                const double normalR = dz / length, normalZ = -dr / length;
                const double footR = pr[i] + bestT * dr, footZ = pz[i] + bestT * dz;
                const double moveR = radius * (profile.rB[i] + bestT * (profile.rB[i + 1] - profile.rB[i]));
                const double moveZ = radius * (profile.zB[i] + bestT * (profile.zB[i + 1] - profile.zB[i]));
                (*gradient)(row, 0) = -(normalR * footR + normalZ * footZ) / radius;
                (*gradient)(row, 1) = -(normalR * moveR + normalZ * moveZ);
                (*gradient)(row, 2) = points[k].x >= apexX ? -normalR : normalR;
                (*gradient)(row, 3) = along * normalZ;
            }
        }
    }
};

} // namespace

ProfileCurve integrateProfileCurve(DropHang hang, double b, double zEnd, ProfileCurve* byB)
{
    SensitiveProfile profile = integrateWithSensitivity(hang, b, zEnd, byB != nullptr);
    if (byB)
        *byB = {std::move(profile.rB), std::move(profile.zB), std::move(profile.phiB)};
    return std::move(profile.curve);
}

std::optional<double> profileAngleByB(DropHang hang, double b, const ProfileCurve& profile, const ProfileCurve& byB,
                                      double z)
{
    const auto it = std::lower_bound(profile.z.begin(), profile.z.end(), z);
    if (it == profile.z.end() || it == profile.z.begin())
        return std::nullopt;
    const auto i = static_cast<std::size_t>(it - profile.z.begin());
    const double t = (z - profile.z[i - 1]) / (profile.z[i] - profile.z[i - 1]);
    const auto at = [&](const std::vector<double>& v) { return v[i - 1] + t * (v[i] - v[i - 1]); };
    const double r = at(profile.r), phi = at(profile.phi), zB = at(byB.z), phiB = at(byB.phi);
    const double sine = std::sin(phi);
    if (!(r > 0.0) || !(std::abs(sine) > 1e-12))
        return std::nullopt;
    // The point at this z slides along the profile by -zB / sin(phi) of arc per unit of B.
    const double turning = 2.0 + pressureSign(hang) * b * z - sine / r;
    return phiB - turning * zB / sine;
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
    Eigen::VectorXd x(4);
    x << start.radius, start.b, start.apexX, start.apexY;
    Eigen::VectorXd residuals, trialResiduals;
    Eigen::MatrixXd jacobian(static_cast<Eigen::Index>(points.size()), 4), trialJacobian(jacobian.rows(), 4);
    distances(x, residuals, &jacobian);
    double cost = residuals.squaredNorm();
    if (!std::isfinite(cost))
        return std::nullopt;

    // Levenberg-Marquardt on the normal equations of the four parameters: each step solves
    // (J^T J + lambda diag(J^T J)) dx = -J^T r, taken when it lowers the sum of squares (and
    // lambda lowered), refused otherwise (and lambda raised). It ends when the next step would
    // save, or a step taken saved, no more of the sum of squares than its rounding can see, when
    // a step taken moves the parameters by no more than that, or when no step lowers the sum.
    constexpr int kMostEvaluations = 400;
    constexpr double kSmallestChange = 1e-10;
    double lambda = 1e-3;
    int evaluations = 1;
    bool done = false;
    while (!done && evaluations < kMostEvaluations) {
        const Eigen::Matrix4d normal = jacobian.transpose() * jacobian;
        const Eigen::Vector4d gradient = jacobian.transpose() * residuals;
        const Eigen::Vector4d scale = normal.diagonal().cwiseMax(1e-12);
        while (evaluations < kMostEvaluations) {
            Eigen::Matrix4d damped = normal;
            damped.diagonal() += lambda * scale;
            const Eigen::Vector4d step = damped.ldlt().solve(-gradient);
            // What the step would save of the sum of squares were the residuals linear in the
            // parameters: too little to see, and the fit has settled.
            const double predicted = -2.0 * step.dot(gradient) - step.dot(normal * step);
            if (!step.allFinite() || !(predicted > kSmallestChange * cost)) {
                done = true;
                break;
            }
            const Eigen::VectorXd trial = x + step;
            distances(trial, trialResiduals, &trialJacobian);
            ++evaluations;
            const double trialCost = trialResiduals.squaredNorm();
            if (trialCost < cost) {
                const bool settled = cost - trialCost <= kSmallestChange * cost
                    || step.norm() <= kSmallestChange * (x.norm() + kSmallestChange);
                x = trial;
                residuals.swap(trialResiduals);
                jacobian.swap(trialJacobian);
                cost = trialCost;
                lambda = std::max(lambda / 10.0, 1e-12);
                done = settled;
                break;
            }
            lambda *= 10.0;
            if (lambda > 1e12) { // no step lowers the sum: a minimum
                done = true;
                break;
            }
        }
    }
    if (!x.allFinite() || !(x(0) > 0.0))
        return std::nullopt;

    DropProfileFit fit;
    fit.parameters = {x(0), x(1), x(2), x(3)};
    fit.residuals.assign(residuals.data(), residuals.data() + residuals.size());
    const double variance = residualVariance(fit.residuals, 4);
    const Eigen::Matrix4d normal = jacobian.transpose() * jacobian;
    const Eigen::FullPivLU<Eigen::Matrix4d> lu(normal);
    if (lu.isInvertible())
        fit.covariance = variance * lu.inverse();
    return fit;
}

} // namespace nembra
