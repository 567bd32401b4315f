// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <Eigen/Core>
#include <vector>

namespace nembra {

// Polynomial helpers of the fits. A polynomial is a vector of coefficients, lowest power
// first: c(0) + c(1) x + c(2) x^2 + ...  All functions are pure.

// Least-squares polynomial of the given degree through (x, y), every point weighted equally.
// With more points than coefficients the unique least-squares solution is returned (the
// columns are scaled to unit length first, for accuracy). An underdetermined system (fewer
// points than coefficients) gets the solution of smallest norm. Throws EngineError when x and
// y differ in length or are empty.
Eigen::VectorXd polyFit(const std::vector<double>& x, const std::vector<double>& y, int degree);

// A least-squares polynomial with what its uncertainty needs: the coefficients, the inverse of
// the normal matrix (A^T A)^-1 in the coefficients' own units (times the variance of one
// point's error it is their covariance) and the residuals, in the order of the points.
struct PolyFitWithCovariance {
    Eigen::VectorXd coefficients;
    Eigen::MatrixXd inverseNormal;
    std::vector<double> residuals;
};
// Throws EngineError as polyFit does, and when there are no more points than coefficients.
PolyFitWithCovariance polyFitWithCovariance(const std::vector<double>& x, const std::vector<double>& y, int degree);

// Value at x (Horner's scheme).
double polyVal(const Eigen::VectorXd& coefficients, double x);

// The derivative's coefficients (a constant gives the zero polynomial of one coefficient).
Eigen::VectorXd polyDer(const Eigen::VectorXd& coefficients);

// Roots with an imaginary part of exactly 0, in the order the eigenvalue solver reports
// them. Roots are the eigenvalues of the companion matrix (Eigen::EigenSolver). Leading zero
// coefficients are ignored; each zero lowest coefficient adds a root 0 after the others; the
// zero polynomial and non-zero constants have no roots.
std::vector<double> realPolyRoots(const Eigen::VectorXd& coefficients);

} // namespace nembra
