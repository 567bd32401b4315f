// SPDX-License-Identifier: GPL-3.0-or-later
#include "Polynomial.h"

#include "EngineError.h"

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>

#include <utility>

namespace nembra {

namespace {

// The Vandermonde matrix of x (powers 0 to degree) and y as the right-hand side.
std::pair<Eigen::MatrixXd, Eigen::VectorXd> vandermonde(const std::vector<double>& x, const std::vector<double>& y,
                                                         int degree)
{
    const Eigen::Index n = static_cast<Eigen::Index>(x.size());
    const Eigen::Index m = degree + 1;
    Eigen::MatrixXd vander(n, m);
    Eigen::VectorXd rhs(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        double p = 1.0;
        for (Eigen::Index j = 0; j < m; ++j) {
            vander(i, j) = p;
            p *= x[static_cast<std::size_t>(i)];
        }
        rhs(i) = y[static_cast<std::size_t>(i)];
    }
    return {std::move(vander), std::move(rhs)};
}

// The columns' lengths (1 for a zero column): dividing by them gives unit-length columns, so
// that the powers of large abscissae do not swamp the constant column.
Eigen::VectorXd columnScale(const Eigen::MatrixXd& vander)
{
    Eigen::VectorXd scale = vander.colwise().norm().transpose();
    for (Eigen::Index j = 0; j < scale.size(); ++j)
        if (scale(j) == 0.0)
            scale(j) = 1.0;
    return scale;
}

} // namespace

Eigen::VectorXd polyFit(const std::vector<double>& x, const std::vector<double>& y, int degree)
{
    if (x.size() != y.size())
        throw EngineError("Polynomial fit needs as many ordinates as abscissae");
    if (x.empty() || degree < 0)
        throw EngineError("Polynomial fit needs at least one point");
    auto [vander, rhs] = vandermonde(x, y, degree);
    if (vander.rows() < vander.cols()) // underdetermined: smallest-norm solution of the system as posed
        return vander.completeOrthogonalDecomposition().solve(rhs);
    // The least-squares solution itself does not depend on the columns' scaling.
    const Eigen::VectorXd scale = columnScale(vander);
    vander = vander * scale.cwiseInverse().asDiagonal();
    Eigen::VectorXd c = vander.completeOrthogonalDecomposition().solve(rhs);
    return c.cwiseQuotient(scale);
}

PolyFitWithCovariance polyFitWithCovariance(const std::vector<double>& x, const std::vector<double>& y, int degree)
{
    if (x.size() != y.size())
        throw EngineError("Polynomial fit needs as many ordinates as abscissae");
    if (degree < 0 || x.size() <= static_cast<std::size_t>(degree) + 1)
        throw EngineError("Polynomial fit needs more points than coefficients");
    const auto [vander, rhs] = vandermonde(x, y, degree);
    const Eigen::Index m = vander.cols();
    // Unit-length columns, as in polyFit; the covariance is scaled back with them.
    const Eigen::VectorXd scale = columnScale(vander);
    const Eigen::MatrixXd scaled = vander * scale.cwiseInverse().asDiagonal();
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(scaled);
    const Eigen::MatrixXd r = qr.matrixQR().topRows(m).triangularView<Eigen::Upper>();
    const Eigen::MatrixXd rInverse = r.triangularView<Eigen::Upper>().solve(Eigen::MatrixXd::Identity(m, m));
    PolyFitWithCovariance out;
    out.coefficients = qr.solve(rhs).cwiseQuotient(scale);
    out.inverseNormal = scale.cwiseInverse().asDiagonal() * (rInverse * rInverse.transpose())
        * scale.cwiseInverse().asDiagonal();
    const Eigen::VectorXd residuals = rhs - vander * out.coefficients;
    out.residuals.assign(residuals.data(), residuals.data() + residuals.size());
    return out;
}

double polyVal(const Eigen::VectorXd& coefficients, double x)
{
    // Horner's scheme: 1 + 2x + 3x^2 at x = 2 runs through 3, 8 and 17. No coefficients give 0.
    double v = 0.0;
    for (Eigen::Index i = coefficients.size() - 1; i >= 0; --i)
        v = v * x + coefficients(i);
    return v;
}

Eigen::VectorXd polyDer(const Eigen::VectorXd& coefficients)
{
    // A constant or empty input gives a single zero coefficient, so the result is never empty.
    if (coefficients.size() <= 1)
        return Eigen::VectorXd::Zero(1);
    Eigen::VectorXd d(coefficients.size() - 1);
    for (Eigen::Index i = 1; i < coefficients.size(); ++i)
        d(i - 1) = static_cast<double>(i) * coefficients(i);
    return d;
}

std::vector<double> realPolyRoots(const Eigen::VectorXd& coefficients)
{
    Eigen::Index high = coefficients.size() - 1;
    // Zero leading coefficients must go, because the companion matrix divides by the highest one.
    while (high >= 0 && coefficients(high) == 0.0)
        --high;
    if (high < 0)
        return {}; // zero polynomial
    Eigen::Index low = 0;
    // Stops at high at the latest, whose coefficient is not zero. Each skipped coefficient is one
    // root at 0.
    while (coefficients(low) == 0.0)
        ++low;

    std::vector<double> roots;
    const Eigen::Index degree = high - low;
    if (degree >= 1) {
        // Companion matrix of the monic polynomial: first row -c(k-1)/c(n), ones below the diagonal.
        Eigen::MatrixXd companion = Eigen::MatrixXd::Zero(degree, degree);
        for (Eigen::Index j = 0; j < degree; ++j)
            companion(0, j) = -coefficients(high - 1 - j) / coefficients(high);
        for (Eigen::Index i = 1; i < degree; ++i)
            companion(i, i - 1) = 1.0;
        const Eigen::EigenSolver<Eigen::MatrixXd> solver(companion, false);
        if (solver.info() != Eigen::Success)
            return {};
        // Complex roots are dropped by an exact test, so a double root that rounding splits into a
        // complex pair is lost too.
        for (const auto& ev : solver.eigenvalues())
            if (ev.imag() == 0.0)
                roots.push_back(ev.real());
    }
    // Zero roots return with their multiplicity: x^3 - x^2 gives 1, 0, 0. The roots are not
    // sorted.
    roots.insert(roots.end(), static_cast<std::size_t>(low), 0.0);
    return roots;
}

} // namespace nembra
