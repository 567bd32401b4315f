// SPDX-License-Identifier: GPL-3.0-or-later
#include "ContactAngleAnalyser.h"

#include "EngineError.h"
#include "NumberFormat.h"
#include "Polynomial.h"
#include "RefinedContactAngle.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace nembra {
namespace {

constexpr double kDegPerRad = 180.0 / std::numbers::pi;
constexpr double kRadPerDeg = std::numbers::pi / 180.0;
constexpr int kDegree = 4;

struct SideFit {
    std::vector<cv::Point2d> curve;
    double angle = 0.0;
    double rmse = 0.0;
    cv::Point2d contact;
};

[[noreturn]] void cantFit(bool isLeft)
{
    throw EngineError(isLeft ? "Can't Fit Left" : "Can't Fit Right");
}

std::vector<cv::Point2d> toDouble(const SidePoints& side)
{
    std::vector<cv::Point2d> out;
    out.reserve(side.size());
    for (const cv::Point2f& p : side)
        out.emplace_back(p.x, p.y);
    return out;
}

// Drops the first tenth (rounded down) of points already ordered from the apex downwards.
void dropTopTenth(std::vector<cv::Point2d>& pts)
{
    pts.erase(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(pts.size() / 10));
}

// Fit type 1 for one side: height v over horizontal position u, both measured from the
// side's outermost and lowest remaining point; the contact is the real root nearest u = 0.
SideFit fitHeightOverPosition(const SidePoints& side, bool isLeft, const DropFeatures& f)
{
    std::vector<cv::Point2d> pts = toDouble(side);
    // Apex downwards; on equal rows the point nearer the centre line first.
    std::stable_sort(pts.begin(), pts.end(), [isLeft](const cv::Point2d& a, const cv::Point2d& b) {
        if (a.y != b.y)
            return a.y < b.y;
        return isLeft ? a.x > b.x : a.x < b.x;
    });
    dropTopTenth(pts);
    if (pts.empty())
        cantFit(isLeft);

    double X = 0.0, Y = pts.front().y;
    for (const auto& p : pts) {
        X = std::max(X, std::abs(p.x));
        Y = std::max(Y, p.y);
    }
    std::vector<cv::Point2d> uv;
    uv.reserve(pts.size());
    for (const auto& p : pts)
        uv.emplace_back(isLeft ? p.x + X : X - p.x, Y - p.y);
    std::stable_sort(uv.begin(), uv.end(), [](const cv::Point2d& a, const cv::Point2d& b) { return a.x < b.x; });

    std::vector<double> u(uv.size()), v(uv.size());
    for (std::size_t i = 0; i < uv.size(); ++i) {
        u[i] = uv[i].x;
        v[i] = uv[i].y;
    }
    const Eigen::VectorXd P = polyFit(u, v, kDegree);
    const std::vector<double> roots = realPolyRoots(P);
    if (roots.empty())
        throw EngineError("Error in Polynomial Fit");
    double u0 = roots.front();
    for (double r : roots)
        if (std::abs(r) < std::abs(u0))
            u0 = r;

    SideFit fit;
    fit.angle = std::atan(polyVal(polyDer(P), u0)) * kDegPerRad;
    const auto toRoi = [&](double uu, double vv) {
        const double x = isLeft ? uu - X + f.middleX : X - uu + f.middleX;
        return cv::Point2d(x, Y - vv + f.highestY);
    };
    double sumSq = 0.0;
    fit.curve.reserve(u.size());
    for (std::size_t i = 0; i < u.size(); ++i) {
        const double pv = polyVal(P, u[i]);
        sumSq += (v[i] - pv) * (v[i] - pv);
        fit.curve.push_back(toRoi(u[i], pv));
    }
    fit.rmse = std::sqrt(sumSq / static_cast<double>(u.size()));
    fit.contact = toRoi(u0, 0.0);
    return fit;
}

struct Tangent {
    double angle;      // degrees
    cv::Point2d point; // contact point, apex frame
};

// The tangent of fit type 2: between the two of 21 test points of the curve around its end
// (phiMax +- 0.01 radians) that lie nearest the baseline depth.
Tangent testPointTangent(const Eigen::VectorXd& Q, double phiMax, double baselineDepth)
{
    std::array<cv::Point2d, 21> test;
    for (int j = 0; j < 21; ++j) {
        const double t = phiMax - 0.01 + 0.001 * j;
        const double q = polyVal(Q, t);
        test[static_cast<std::size_t>(j)] = {q * std::cos(t), q * std::sin(t)};
    }
    std::stable_sort(test.begin(), test.end(), [](const cv::Point2d& a, const cv::Point2d& b) { return a.y < b.y; });
    std::size_t k = 0;
    for (std::size_t j = 1; j < test.size(); ++j)
        if (std::abs(test[j].y - baselineDepth) < std::abs(test[k].y - baselineDepth))
            k = j;
    const std::size_t prev = k == 0 ? test.size() - 1 : k - 1;
    const double dx = test[k].x - test[prev].x;
    const double dy = test[k].y - test[prev].y;
    return {std::atan(dy / dx) * kDegPerRad + (dx < 0 ? 180.0 : 0.0), test[k]};
}

// Fit type 2 for one side: radius over polar angle about the apex-frame origin, the side
// mirrored to positive x; the tangent is taken between the two test points of the curve
// around its end that lie nearest the baseline depth.
SideFit fitRadiusOverAngle(const SidePoints& side, bool isLeft, const DropFeatures& f, double baselineDepth)
{
    std::vector<cv::Point2d> pts = toDouble(side);
    if (isLeft)
        for (auto& p : pts)
            p.x = -p.x;
    std::stable_sort(pts.begin(), pts.end(), [](const cv::Point2d& a, const cv::Point2d& b) {
        return a.y < b.y || (a.y == b.y && a.x < b.x);
    });
    dropTopTenth(pts);
    if (pts.empty())
        cantFit(isLeft);

    struct Polar {
        double phi, rho, y;
    };
    std::vector<Polar> polar;
    polar.reserve(pts.size());
    for (const auto& p : pts)
        polar.push_back({std::atan2(p.y, p.x), std::sqrt(p.x * p.x + p.y * p.y), p.y});
    std::stable_sort(polar.begin(), polar.end(), [](const Polar& a, const Polar& b) { return a.rho < b.rho; });

    std::vector<double> phi(polar.size()), rho(polar.size());
    double phiMax = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < polar.size(); ++i) {
        phi[i] = polar[i].phi;
        rho[i] = polar[i].rho;
        phiMax = std::max(phiMax, phi[i]);
    }
    const Eigen::VectorXd Q = polyFit(phi, rho, kDegree);

    SideFit fit;
    const auto [angle, point] = testPointTangent(Q, phiMax, baselineDepth);
    fit.angle = angle;
    fit.contact = point;

    double sumSq = 0.0;
    fit.curve.reserve(polar.size());
    for (const Polar& p : polar) {
        const double q = polyVal(Q, p.phi);
        const double fy = q * std::sin(p.phi);
        sumSq += (p.y - fy) * (p.y - fy);
        fit.curve.emplace_back(q * std::cos(p.phi), fy);
    }
    fit.rmse = std::sqrt(sumSq / static_cast<double>(polar.size()));
    std::stable_sort(fit.curve.begin(), fit.curve.end(),
                     [](const cv::Point2d& a, const cv::Point2d& b) { return a.y < b.y; });

    const auto toRoi = [&](cv::Point2d p) {
        return cv::Point2d((isLeft ? -p.x : p.x) + f.middleX, p.y + f.highestY);
    };
    for (auto& p : fit.curve)
        p = toRoi(p);
    fit.contact = toRoi(fit.contact);
    return fit;
}

} // namespace

DropFeatures getDropFeatures(const EdgePoints& points)
{
    if (points.empty())
        throw EngineError("Drop features need at least one edge point");
    DropFeatures f;
    f.highestY = f.lowestY = points.front().y;
    f.leftMostX = f.rightMostX = points.front().x;
    for (const cv::Point& p : points) {
        f.highestY = std::min(f.highestY, p.y);
        f.lowestY = std::max(f.lowestY, p.y);
        f.leftMostX = std::min(f.leftMostX, p.x);
        f.rightMostX = std::max(f.rightMostX, p.x);
    }
    f.heightFromWidestPoint = f.lowestY - f.highestY;
    const double w = static_cast<double>(f.rightMostX) - f.leftMostX;
    const double h = f.heightFromWidestPoint;
    f.halfWidth = w / 2.0;
    f.middleX = f.leftMostX + f.halfWidth;
    f.middleY = f.highestY <= 0 ? f.lowestY - f.halfWidth : f.highestY + f.halfWidth;
    f.circleRadius = h / 2.0 + (w * w) / (8.0 * h);
    return f;
}

double capAngleEstimate(const DropFeatures& features)
{
    // The ratio cannot exceed 1 mathematically; the cap keeps rounding from producing NaN.
    const double ratio = std::min(features.halfWidth / features.circleRadius, 1.0);
    const double acute = (std::numbers::pi / 2.0 - std::acos(ratio)) * kDegPerRad;
    // More than a hemisphere: the same width and radius belong to the obtuse cap.
    if (features.heightFromWidestPoint > features.halfWidth)
        return 180.0 - acute;
    return acute;
}

int fitTypeFor(double capEstimate)
{
    if (capEstimate < 10.0)
        return 0;
    if (capEstimate < 60.0)
        return 1;
    return 2;
}

ContactAngleFit fitContactAngle(const SidePoints& left, const SidePoints& right, const DropFeatures& features,
                                double baselineDepth)
{
    ContactAngleFit out;
    const double estimate = capAngleEstimate(features);
    out.fitType = fitTypeFor(estimate);

    if (out.fitType == 0) {
        out.leftAngle = out.rightAngle = estimate;
        const double y = baselineDepth + features.highestY;
        out.contactPoints = {cv::Point2d(features.leftMostX, y), cv::Point2d(features.rightMostX, y)};
        return out;
    }

    const auto fitSide = [&](const SidePoints& side, bool isLeft) {
        return out.fitType == 1 ? fitHeightOverPosition(side, isLeft, features)
                                : fitRadiusOverAngle(side, isLeft, features, baselineDepth);
    };
    SideFit l = fitSide(left, true);
    SideFit r = fitSide(right, false);
    out.leftFit = std::move(l.curve);
    out.rightFit = std::move(r.curve);
    out.leftAngle = l.angle;
    out.rightAngle = r.angle;
    out.leftRmse = l.rmse;
    out.rightRmse = r.rmse;
    out.contactPoints = {l.contact, r.contact};
    return out;
}

TangentLines calcLines(const std::array<cv::Point2d, 2>& contactPoints, double leftAngle, double rightAngle,
                       double length)
{
    const double a = leftAngle * kRadPerDeg;
    const double b = rightAngle * kRadPerDeg;
    const cv::Point2d& l = contactPoints[0];
    const cv::Point2d& r = contactPoints[1];
    TangentLines lines;
    lines.left = {l, cv::Point2d(l.x + length * std::cos(a), l.y - length * std::sin(a))};
    lines.right = {r, cv::Point2d(r.x - length * std::cos(b), r.y - length * std::sin(b))};
    return lines;
}

std::uint64_t AnalyserContact::pack(int threshold1, int threshold2)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(threshold1)) << 32)
        | static_cast<std::uint32_t>(threshold2);
}

AnalyserContact::AnalyserContact(int threshold1, int threshold2)
    : packedThresholds(pack(threshold1, threshold2))
{
}

void AnalyserContact::setAnaThresh(int threshold1, int threshold2)
{
    packedThresholds.store(pack(threshold1, threshold2));
}

std::pair<int, int> AnalyserContact::thresholds() const
{
    const std::uint64_t v = packedThresholds.load();
    return {static_cast<int>(static_cast<std::uint32_t>(v >> 32)), static_cast<int>(static_cast<std::uint32_t>(v))};
}

ContactAngleResult AnalyserContact::analyseFrame(const cv::Mat& roiImage, int framenum,
                                                 MeasurementMethod method) const
{
    ContactOptions options;
    options.method = method;
    return analyseFrame(roiImage, framenum, options);
}

namespace {

// The standard measurement of the ROI's rows.
ContactAngleFit standardFit(const cv::Mat& roiImage, int threshold1, int threshold2, ContactAngleResult& res)
{
    res.edge = getEdges(roiImage, threshold1, threshold2);
    if (res.edge.size() < 20)
        throw EngineError("Can't find edges");
    const DropFeatures features = getDropFeatures(res.edge);
    const auto [left, right] = getLeftAndRightEdges(res.edge, features.middleX, features.highestY);
    ContactAngleFit fit = fitContactAngle(left, right, features, roiImage.rows);
    if (fit.fitType > 0 && fit.leftFit.size() < 5)
        throw EngineError("Can't Fit Left");
    if (fit.fitType > 0 && fit.rightFit.size() < 5)
        throw EngineError("Can't Fit Right");
    return fit;
}

// The refined measurement, its line and uncertainties into the result.
ContactAngleFit refinedFit(const cv::Mat& image, const ContactOptions& options, int threshold1, int threshold2,
                           ContactAngleResult& res)
{
    RefinedContactMeasurement m = measureRefinedContact(image, options.roiRows, threshold1, threshold2);
    res.edge = std::move(m.edge);
    ContactAngleFit fit;
    fit.fitType = m.fitType;
    fit.leftFit = std::move(m.left.curve);
    fit.rightFit = std::move(m.right.curve);
    fit.leftAngle = m.left.angle;
    fit.rightAngle = m.right.angle;
    fit.leftRmse = m.left.rmse;
    fit.rightRmse = m.right.rmse;
    fit.contactPoints = {m.left.contact, m.right.contact};
    res.baseline = std::array<cv::Point2d, 2>{cv::Point2d(0.0, m.line.rowAt(0.0)),
                                              cv::Point2d(image.cols - 1.0, m.line.rowAt(image.cols - 1.0))};
    res.baselineHeight = m.line.rowAt((m.left.contact.x + m.right.contact.x) / 2.0);
    res.baselineTilt = m.line.tiltDegrees();
    res.leftUncertainty = m.left.uncertainty;
    res.rightUncertainty = m.right.uncertainty;
    res.baseWidthPx = m.baseWidthPx;
    res.volumePx3 = m.volumePx3;
    res.axisymmetric = m.axisymmetric;
    if (options.mmPerPixel && *options.mmPerPixel > 0.0) {
        const double s = *options.mmPerPixel;
        res.dropVolume = m.volumePx3 * s * s * s; // cubic millimetres are microlitres
        res.baseDiameter = m.baseWidthPx * s;
    }
    // A foot the outline does not come down to: the drop does not stand on this line there.
    const double width = std::abs(m.right.contact.x - m.left.contact.x);
    const double footTolerance = m.footCut + std::max(3.0, 0.05 * width);
    if (m.left.footGap > footTolerance || m.right.footGap > footTolerance)
        throw EngineError(kFeetNotOnOneLine);
    return fit;
}

} // namespace

ContactAngleResult AnalyserContact::analyseFrame(const cv::Mat& image, int framenum,
                                                 const ContactOptions& options) const
{
    const auto [threshold1, threshold2] = thresholds(); // one consistent pair for the whole call
    if (image.empty())
        throw EngineError("The ROI image is empty");
    const int roiRows = options.roiRows > 0 ? std::min(options.roiRows, image.rows) : image.rows;

    ContactAngleResult res;
    res.framenum = framenum;
    res.method = options.method;
    ContactAngleFit fit = options.method == MeasurementMethod::Refined
        ? refinedFit(image, options, threshold1, threshold2, res)
        : standardFit(image.rowRange(0, roiRows), threshold1, threshold2, res);

    if (fit.leftAngle == 0.0)
        throw EngineError("Left Angle Error");
    if (fit.rightAngle == 0.0)
        throw EngineError("Right Angle Error");
    // Results that cannot be true are failures, never numbers.
    if (!(fit.leftAngle > 0.0 && fit.leftAngle < 180.0))
        throw EngineError(kLeftAngleOutside);
    if (!(fit.rightAngle > 0.0 && fit.rightAngle < 180.0))
        throw EngineError(kRightAngleOutside);
    const cv::Point2d& leftFoot = fit.contactPoints[0];
    const cv::Point2d& rightFoot = fit.contactPoints[1];
    const double width = std::abs(rightFoot.x - leftFoot.x);
    if (!(width >= 5.0))
        throw EngineError(kDropTooNarrow);
    if (options.method == MeasurementMethod::Standard && std::abs(rightFoot.y - leftFoot.y) > std::max(3.0, 0.05 * width))
        throw EngineError(kFeetNotOnOneLine);

    const double average = (fit.leftAngle + fit.rightAngle) / 2.0;
    const TangentLines lines = calcLines(fit.contactPoints, fit.leftAngle, fit.rightAngle, 200.0);

    res.leftFit = std::move(fit.leftFit);
    res.rightFit = std::move(fit.rightFit);
    res.angle1 = roundHalfEven(fit.leftAngle, 2);
    res.angle2 = roundHalfEven(fit.rightAngle, 2);
    res.averageAngle = roundHalfEven(average, 2);
    res.leftLine = lines.left;
    res.rightLine = lines.right;
    res.leftRmse = fit.leftRmse;
    res.rightRmse = fit.rightRmse;
    res.baseintercepts = fit.contactPoints;
    res.leftContactPoint = roundHalfEven(fit.contactPoints[0].x, 1);
    res.rightContactPoint = roundHalfEven(fit.contactPoints[1].x, 1);
    res.fitType = fit.fitType;
    res.dropWidth = roundHalfEven(std::abs(res.rightContactPoint - res.leftContactPoint), 1);
    return res;
}

} // namespace nembra
