// SPDX-License-Identifier: GPL-3.0-or-later
#include "RefinedContactAngle.h"

#include "CircleFit.h"
#include "ConicFit.h"
#include "DropProfileFit.h"
#include "EngineError.h"
#include "FitUncertainty.h"
#include "ImageProcessing.h"
#include "Polynomial.h"
#include "SubpixelEdges.h"

#include <Eigen/Dense>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace nembra {

namespace {

constexpr double kRefinedDegPerRad = 180.0 / std::numbers::pi;
constexpr double kPolarFromDeg = 35.0;  // cap estimate from which sides are fitted in polar form
constexpr double kPolarShare = 0.7;     // lower share of a side's depth in the polar fit
constexpr int kQuartic = 4;
constexpr double kLineReach = 10.0;     // rows between the ROI's bottom edge and the line
constexpr double kLineTilt = 3.0;       // degrees of tilt looked for
constexpr double kNarrowestDrop = 5.0;  // pixels
constexpr int kLeastSidePoints = 8;
constexpr double kNeckSearchAbove = 16.0; // pixels above a foot's lowest outline point
constexpr double kLeaningPolarShare = 0.6; // of a side's depth in its own polar fit
constexpr double kAsymmetryDeviations = 3.0; // sides' angles this many deviations apart: asymmetric
constexpr double kApexBand = 1.0;       // pixels below the top whose points place the apex

// The line's own frame: u along the line (to the right), h the height above it.
struct LineFrame {
    cv::Point2d origin;
    double c = 1.0, s = 0.0; // cosine and sine of the line's angle in image coordinates

    explicit LineFrame(const SubstrateLine& line)
        : origin(line.referenceX, line.height)
    {
        const double a = std::atan(line.slope);
        c = std::cos(a);
        s = std::sin(a);
    }
    double u(cv::Point2d p) const { return (p.x - origin.x) * c + (p.y - origin.y) * s; }
    double h(cv::Point2d p) const { return (p.x - origin.x) * s - (p.y - origin.y) * c; }
    cv::Point2d image(double u, double h) const { return origin + cv::Point2d(u * c + h * s, u * s - h * c); }
};

// The drop: the widest contour that comes down to the cut on both sides of its middle (or to
// within a few pixels of it: at the neck between a drop and its mirror image the edge may be
// too weak for Canny), its points above the cut. A speck or the light spot inside a drop
// floats above the cut; a bump of a rough substrate is narrow. A needle standing in the drop
// splits its outline into two halves, each coming down to the cut on one side only: then the
// two tall halves whose feet lie furthest apart are the drop.
std::optional<EdgePoints> dropOutline(const Contours& contours, const LineFrame& frame, double cut)
{
    constexpr double kFootGap = 4.0;
    struct Piece {
        const std::vector<cv::Point>* contour = nullptr;
        double from = 0.0, to = 0.0; // extent above the cut, along the line
        double top = 0.0;            // highest point
        std::optional<double> leftFoot, rightFoot; // where it comes down to the cut
    };
    std::vector<Piece> pieces;
    for (const auto& contour : contours) {
        Piece piece;
        piece.contour = &contour;
        piece.from = std::numeric_limits<double>::infinity();
        piece.to = -piece.from;
        piece.top = -piece.from;
        for (const cv::Point& p : contour)
            if (frame.h(p) >= cut) {
                piece.from = std::min(piece.from, frame.u(p));
                piece.to = std::max(piece.to, frame.u(p));
                piece.top = std::max(piece.top, frame.h(p));
            }
        if (!(piece.to > piece.from))
            continue;
        const double middle = (piece.from + piece.to) / 2.0;
        double lowLeft = std::numeric_limits<double>::infinity(), lowRight = lowLeft, footLeft = 0.0, footRight = 0.0;
        for (const cv::Point& p : contour) {
            const double u = frame.u(p), h = frame.h(p);
            if (u < middle && h < lowLeft) {
                lowLeft = h;
                footLeft = u;
            } else if (u >= middle && h < lowRight) {
                lowRight = h;
                footRight = u;
            }
        }
        if (lowLeft <= cut + kFootGap)
            piece.leftFoot = footLeft;
        if (lowRight <= cut + kFootGap)
            piece.rightFoot = footRight;
        pieces.push_back(piece);
    }
    std::vector<const std::vector<cv::Point>*> chosen;
    const Piece* widest = nullptr;
    for (const Piece& piece : pieces)
        if (piece.leftFoot && piece.rightFoot && piece.to - piece.from >= kNarrowestDrop
            && (!widest || piece.to - piece.from > widest->to - widest->from))
            widest = &piece;
    if (widest) {
        chosen.push_back(widest->contour);
    } else {
        double tallest = 0.0;
        for (const Piece& piece : pieces)
            if (piece.leftFoot || piece.rightFoot)
                tallest = std::max(tallest, piece.top - cut);
        const Piece* left = nullptr;
        const Piece* right = nullptr;
        for (const Piece& piece : pieces) {
            if (piece.top - cut < std::max(10.0, 0.5 * tallest))
                continue;
            const std::optional<double> foot = piece.leftFoot ? piece.leftFoot : piece.rightFoot;
            if (!foot)
                continue;
            if (!left || *foot < *(left->leftFoot ? left->leftFoot : left->rightFoot))
                left = &piece;
            if (!right || *foot > *(right->leftFoot ? right->leftFoot : right->rightFoot))
                right = &piece;
        }
        if (!left || !right || left == right)
            return std::nullopt;
        const double a = *(left->leftFoot ? left->leftFoot : left->rightFoot);
        const double b = *(right->leftFoot ? right->leftFoot : right->rightFoot);
        if (b - a < kNarrowestDrop)
            return std::nullopt;
        chosen = {left->contour, right->contour};
    }
    // Each pixel once, by row and then column: the contours' points gathered row by row.
    int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
    for (const auto* contour : chosen)
        for (const cv::Point& p : *contour) {
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
    std::vector<std::vector<int>> rows(top <= bottom ? static_cast<std::size_t>(bottom - top + 1) : 0);
    for (const auto* contour : chosen)
        for (const cv::Point& p : *contour)
            if (frame.h(p) >= cut)
                rows[static_cast<std::size_t>(p.y - top)].push_back(p.x);
    EdgePoints pixels;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::vector<int>& xs = rows[r];
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        for (const int x : xs)
            pixels.emplace_back(x, top + static_cast<int>(r));
    }
    return pixels;
}

// Leaves out a needle standing in the drop: where the outline reaches the image's top rows,
// the columns it spans there (and two either side) hold the needle's edges, not the drop's.
EdgePoints withoutNeedle(EdgePoints pixels)
{
    int from = std::numeric_limits<int>::max(), to = std::numeric_limits<int>::min();
    for (const cv::Point& p : pixels)
        if (p.y <= 2) {
            from = std::min(from, p.x);
            to = std::max(to, p.x);
        }
    if (from > to)
        return pixels;
    std::erase_if(pixels, [&](const cv::Point& p) { return p.x >= from - 2 && p.x <= to + 2; });
    return pixels;
}

// The outline's outer pixels: the outermost of each row on either side and the top-most of
// each column. Edges inside the drop (the light spot's rim touching the outline) are neither.
EdgePoints outerPixels(const EdgePoints& pixels)
{
    if (pixels.empty())
        return {};
    int left = pixels.front().x, right = left, top = pixels.front().y, bottom = top;
    for (const cv::Point& p : pixels) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    const auto rows = static_cast<std::size_t>(bottom - top + 1), columns = static_cast<std::size_t>(right - left + 1);
    std::vector<int> rowFrom(rows, std::numeric_limits<int>::max()), rowTo(rows, std::numeric_limits<int>::min());
    std::vector<int> columnTop(columns, std::numeric_limits<int>::max());
    for (const cv::Point& p : pixels) {
        const auto row = static_cast<std::size_t>(p.y - top), column = static_cast<std::size_t>(p.x - left);
        rowFrom[row] = std::min(rowFrom[row], p.x);
        rowTo[row] = std::max(rowTo[row], p.x);
        columnTop[column] = std::min(columnTop[column], p.y);
    }
    EdgePoints outer;
    for (const cv::Point& p : pixels) {
        const auto row = static_cast<std::size_t>(p.y - top);
        if (p.x == rowFrom[row] || p.x == rowTo[row] || p.y == columnTop[static_cast<std::size_t>(p.x - left)])
            outer.push_back(p);
    }
    return outer;
}

// One side in the line frame: x = distance from the drop's axis (outwards), y = height above
// the line.
struct SideFitResult {
    double angle = 0.0;           // radians
    double fitVariance = 0.0;     // of the angle, from the fit alone, radians squared
    double lineSensitivity = 0.0; // d angle / d (line height), radians per pixel
    double contactX = 0.0;        // distance of the contact from the axis
    double rmse = 0.0;
    double footGap = 0.0;         // height of the lowest fitted point
    std::vector<cv::Point2d> curve; // (distance from the axis, height)
};

// Height over position (cap estimate below 35 degrees): v = P(w), w the distance inwards from
// the side's outermost point, v the height above its lowest point; the contact is the root of
// P(w) = -lowest height nearest w = 0.
SideFitResult fitHeightOverPosition(std::vector<cv::Point2d> side, bool isLeft, int degree = kQuartic)
{
    std::stable_sort(side.begin(), side.end(), [](const cv::Point2d& a, const cv::Point2d& b) {
        return a.y > b.y || (a.y == b.y && a.x < b.x);
    });
    side.erase(side.begin(), side.begin() + static_cast<std::ptrdiff_t>(side.size() / 10));
    if (static_cast<int>(side.size()) < kLeastSidePoints)
        throw EngineError(isLeft ? "Can't Fit Left" : "Can't Fit Right");
    double outer = 0.0, lowest = std::numeric_limits<double>::infinity();
    for (const auto& p : side) {
        outer = std::max(outer, p.x);
        lowest = std::min(lowest, p.y);
    }
    std::sort(side.begin(), side.end(), [](const cv::Point2d& a, const cv::Point2d& b) { return a.x > b.x; });
    std::vector<double> w, v;
    for (const auto& p : side) {
        w.push_back(outer - p.x);
        v.push_back(p.y - lowest);
    }
    const PolyFitWithCovariance fit = polyFitWithCovariance(w, v, degree);
    const Eigen::VectorXd& P = fit.coefficients;
    const Eigen::VectorXd dP = polyDer(P), ddP = polyDer(dP);

    const auto contactAt = [&](double lineHeight) -> std::optional<double> {
        Eigen::VectorXd shifted = P;
        shifted(0) -= lineHeight - lowest;
        const std::vector<double> roots = realPolyRoots(shifted);
        if (roots.empty())
            return std::nullopt;
        double w0 = roots.front();
        for (const double r : roots)
            if (std::abs(r) < std::abs(w0))
                w0 = r;
        return w0;
    };
    const std::optional<double> w0 = contactAt(0.0);
    if (!w0)
        throw EngineError("Error in Polynomial Fit");
    const double slope = polyVal(dP, *w0), bend = polyVal(ddP, *w0);
    if (!(slope > 0.0))
        throw EngineError(isLeft ? "Can't Fit Left" : "Can't Fit Right");

    SideFitResult out;
    out.angle = std::atan(slope);
    // d angle / d c_j through the slope and the root's own shift.
    Eigen::VectorXd gradient(P.size());
    double power = 1.0;
    for (Eigen::Index j = 0; j < P.size(); ++j) {
        const double dRoot = -power / slope;
        const double dSlope = (j > 0 ? j * std::pow(*w0, static_cast<double>(j - 1)) : 0.0) + bend * dRoot;
        gradient(j) = dSlope / (1.0 + slope * slope);
        power *= *w0;
    }
    const double variance = residualVariance(fit.residuals, degree + 1);
    out.fitVariance = variance * gradient.dot(fit.inverseNormal * gradient);
    // A line higher by d meets the curve where P = d - lowest: the root moves by d / slope.
    out.lineSensitivity = bend / slope / (1.0 + slope * slope);
    out.contactX = outer - *w0;
    double rss = 0.0;
    for (const double r : fit.residuals)
        rss += r * r;
    out.rmse = std::sqrt(rss / static_cast<double>(fit.residuals.size()));
    out.footGap = lowest;
    for (std::size_t i = 0; i < w.size(); ++i)
        out.curve.emplace_back(outer - w[i], lowest + polyVal(P, w[i]));
    return out;
}

// Where rho = Q(phi) reaches the depth `depth` below the apex, from phiMax by Newton's
// method, and the direction of travel downwards along the curve there (0 to 180 degrees seen
// from outside the drop). Nothing when the search does not settle near phiMax.
struct PolarContact {
    double phi = 0.0;
    double angle = 0.0; // radians
};
std::optional<PolarContact> polarContact(const Eigen::VectorXd& Q, double phiMax, double depth)
{
    const Eigen::VectorXd dQ = polyDer(Q);
    double phi = phiMax;
    for (int i = 0; i < 50; ++i) {
        const double q = polyVal(Q, phi), dq = polyVal(dQ, phi);
        const double g = q * std::sin(phi) - depth;
        const double dg = dq * std::sin(phi) + q * std::cos(phi);
        if (dg == 0.0 || !std::isfinite(dg))
            return std::nullopt;
        const double step = g / dg;
        phi -= step;
        if (std::abs(step) < 1e-13)
            break;
    }
    const double q = polyVal(Q, phi), dq = polyVal(dQ, phi);
    if (!std::isfinite(phi) || std::abs(phi - phiMax) > 0.5 || !(std::abs(q * std::sin(phi) - depth) < 1e-6))
        return std::nullopt;
    double dx = dq * std::cos(phi) - q * std::sin(phi);
    double dy = dq * std::sin(phi) + q * std::cos(phi);
    if (dy < 0.0) {
        dx = -dx;
        dy = -dy;
    }
    return PolarContact{phi, std::atan2(dy, dx)};
}

// Radius over polar angle about the apex (cap estimate of 35 degrees and more), on the lower
// `share` of the side's depth; the fitted curve only when asked for (a fit that only checks
// another needs none).
SideFitResult fitRadiusOverAngle(const std::vector<cv::Point2d>& side, double apexHeight, bool isLeft,
                                  double share = kPolarShare, bool withCurve = true)
{
    // Depth below the apex, distance from the axis.
    std::vector<cv::Point2d> pts;
    pts.reserve(side.size());
    for (const auto& p : side)
        pts.emplace_back(p.x, apexHeight - p.y);
    std::stable_sort(pts.begin(), pts.end(), [](const cv::Point2d& a, const cv::Point2d& b) {
        return a.y < b.y || (a.y == b.y && a.x < b.x);
    });
    pts.erase(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(pts.size() / 10));
    double deepest = -std::numeric_limits<double>::infinity();
    for (const auto& p : pts)
        deepest = std::max(deepest, p.y);
    std::erase_if(pts, [&](const cv::Point2d& p) { return p.y < deepest * (1.0 - share); });
    if (static_cast<int>(pts.size()) < kLeastSidePoints)
        throw EngineError(isLeft ? "Can't Fit Left" : "Can't Fit Right");

    std::vector<std::pair<double, double>> polar; // (phi, rho), ordered along the outline
    polar.reserve(pts.size());
    for (const auto& p : pts)
        polar.emplace_back(std::atan2(p.y, p.x), std::sqrt(p.x * p.x + p.y * p.y));
    std::sort(polar.begin(), polar.end());
    std::vector<double> phi, rho;
    for (const auto& [a, r] : polar) {
        phi.push_back(a);
        rho.push_back(r);
    }
    const double phiMax = phi.back();
    const PolyFitWithCovariance fit = polyFitWithCovariance(phi, rho, kQuartic);
    const Eigen::VectorXd& Q = fit.coefficients;
    const auto contact = polarContact(Q, phiMax, apexHeight);
    if (!contact)
        throw EngineError(isLeft ? "Can't Fit Left" : "Can't Fit Right");

    SideFitResult out;
    out.angle = contact->angle;
    // Derivatives by small changes of each coefficient and of the line's height.
    const double variance = residualVariance(fit.residuals, kQuartic + 1);
    Eigen::VectorXd gradient(Q.size());
    for (Eigen::Index j = 0; j < Q.size(); ++j) {
        const double step = std::max(1e-9, 1e-4 * std::sqrt(variance * fit.inverseNormal(j, j)));
        Eigen::VectorXd moved = Q;
        moved(j) += step;
        const auto shifted = polarContact(moved, contact->phi, apexHeight);
        gradient(j) = shifted ? (shifted->angle - contact->angle) / step : 0.0;
    }
    out.fitVariance = variance * gradient.dot(fit.inverseNormal * gradient);
    constexpr double kLineStep = 0.01;
    if (const auto raised = polarContact(Q, contact->phi, apexHeight - kLineStep))
        out.lineSensitivity = (raised->angle - contact->angle) / kLineStep;
    const double q = polyVal(Q, contact->phi);
    out.contactX = q * std::cos(contact->phi);
    double rss = 0.0;
    for (const double r : fit.residuals)
        rss += r * r;
    out.rmse = std::sqrt(rss / static_cast<double>(fit.residuals.size()));
    for (std::size_t i = 0; withCurve && i < phi.size(); ++i) {
        const double r = polyVal(Q, phi[i]);
        out.curve.emplace_back(r * std::cos(phi[i]), apexHeight - r * std::sin(phi[i]));
    }
    out.footGap = apexHeight - deepest;
    return out;
}

// One side as a conic (an ellipse for a cap, sheared or not), in the side's frame (distance
// from the axis outwards, height), from its foot up to `share` of the apex height: the contact
// is where the conic meets the line nearest the side's lowest point, and the angle that of its
// tangent there, seen from inside the drop; the fitted curve only when asked for.
std::optional<SideFitResult> fitSideConic(const std::vector<cv::Point2d>& side, double apexHeight = 0.0,
                                          double share = 1.0, bool withCurve = true)
{
    std::vector<cv::Point2d> pts;
    for (const auto& p : side)
        if (share >= 1.0 || p.y <= share * apexHeight)
            pts.push_back(p);
    // Ordered along the outline, from the foot up.
    std::sort(pts.begin(), pts.end(), [](const cv::Point2d& a, const cv::Point2d& b) { return a.y < b.y; });
    if (static_cast<int>(pts.size()) < kLeastSidePoints)
        return std::nullopt;
    const std::optional<ConicFit> fit = fitConic(pts);
    if (!fit)
        return std::nullopt;
    const cv::Point2d foot = pts.front();
    // The tangent's angle from the line, inwards, where `conic` crosses the height `level`.
    struct Crossing {
        double x = 0.0, angle = 0.0;
    };
    // The crossing must lie about where the tangent there, followed down from the foot, meets
    // the line: not on the conic's far side.
    const auto crossing = [&](const Conic& conic, double level) -> std::optional<Crossing> {
        const std::optional<double> x = conic.crossingX(level, foot.x);
        if (!x)
            return std::nullopt;
        const cv::Point2d g = conic.gradient({*x, level});
        cv::Point2d t(-g.y, g.x); // along the conic
        if (t.y < 0.0)
            t = -t;
        if (!(t.y > 0.0) || std::abs(*x - foot.x) > 5.0 + 2.0 * (foot.y - level) * std::abs(t.x) / t.y)
            return std::nullopt;
        return Crossing{*x, std::atan2(t.y, -t.x)};
    };
    const std::optional<Crossing> contact = crossing(fit->conic, 0.0);
    if (!contact)
        return std::nullopt;

    SideFitResult out;
    out.angle = contact->angle;
    Eigen::Matrix<double, 6, 1> gradient;
    constexpr double kCoefficientStep = 1e-7;
    for (int j = 0; j < 6; ++j) {
        Conic moved = fit->conic;
        moved.coefficients(j) += kCoefficientStep;
        const auto shifted = crossing(moved, 0.0);
        gradient(j) = shifted ? (shifted->angle - contact->angle) / kCoefficientStep : 0.0;
    }
    out.fitVariance = gradient.dot(fit->covariance * gradient);
    constexpr double kLineStep = 0.01;
    if (const auto raised = crossing(fit->conic, kLineStep))
        out.lineSensitivity = (raised->angle - contact->angle) / kLineStep;
    out.contactX = contact->x;
    double rss = 0.0;
    for (const double r : fit->residuals)
        rss += r * r;
    out.rmse = std::sqrt(rss / static_cast<double>(fit->residuals.size()));
    out.footGap = foot.y;
    for (std::size_t i = 0; withCurve && i < pts.size(); ++i)
        out.curve.push_back(fit->conic.nearest(pts[i]));
    return out;
}

// The whole outline as one Young-Laplace profile standing on the line (cap estimate of 35
// degrees and more): the angle where the profile meets the line, the same on both sides of
// the fitted axis. Points are (u, height) in the line frame.
std::optional<std::pair<SideFitResult, SideFitResult>> fitWholeProfile(const std::vector<cv::Point2d>& placed,
                                                                         double axis)
{
    const std::optional<Circle> circle = fitCircle(placed);
    if (!circle)
        return std::nullopt;
    // Row-like coordinates (y = -height) ordered along the outline, for the residuals'
    // correlation: by their direction from the circle's centre, from the left round through the
    // top, as atan2 would order them (a slope along the square's edge grows with the angle).
    const auto direction = [](double dy, double dx) {
        const double t = dy / (std::abs(dx) + std::abs(dy)); // -1 to 1
        return dx >= 0.0 ? 2.0 + t : (dy >= 0.0 ? 4.0 - t : -t); // 0 (-pi) to 4 (pi)
    };
    std::vector<std::pair<double, cv::Point2d>> ordered;
    ordered.reserve(placed.size());
    for (const auto& p : placed)
        ordered.emplace_back(direction(p.y - circle->cy, p.x - circle->cx), cv::Point2d(p.x, -p.y));
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<cv::Point2d> pts;
    pts.reserve(ordered.size());
    for (const auto& [angle, p] : ordered)
        pts.push_back(p);
    const double apexStart = circle->cy + circle->r;
    const double depth = apexStart + 5.0;
    const auto fit = fitDropProfile(pts, DropHang::Sessile, {circle->r, 0.0, circle->cx, -apexStart}, depth);
    if (!fit)
        return std::nullopt;
    const DropProfileParameters& q = fit->parameters;
    const double apexHeight = -q.apexY;
    if (!(apexHeight > 0.0) || apexHeight + 1.0 > depth + 20.0)
        return std::nullopt;
    ProfileCurve byB;
    const ProfileCurve curve = integrateProfileCurve(DropHang::Sessile, q.b, (apexHeight + 5.0) / q.radius, &byB);
    const auto contact = profileAt(curve, apexHeight / q.radius);
    if (!contact)
        return std::nullopt;

    // Derivatives of the angle: by the radius and the apex height on the same dimensionless
    // curve, by B from the curve's own derivatives by B.
    constexpr double kStep = 1e-3;
    const auto angleAt = [&](const ProfileCurve& c, double height, double radius) {
        const auto at = profileAt(c, height / radius);
        return at ? at->phi : contact->phi;
    };
    Eigen::Vector4d gradient;
    gradient(0) = (angleAt(curve, apexHeight, q.radius + kStep) - contact->phi) / kStep;
    gradient(1) = profileAngleByB(DropHang::Sessile, q.b, curve, byB, apexHeight / q.radius).value_or(0.0);
    gradient(2) = 0.0;
    // A line higher by d leaves the apex d closer to it: the angle's derivative by the line's
    // height is the one by the apex's (apexY = -height).
    const double lineSensitivity = -(angleAt(curve, apexHeight + kStep, q.radius) - contact->phi) / kStep;
    gradient(3) = lineSensitivity;
    const double fitVariance = gradient.dot(fit->covariance * gradient);

    double rss = 0.0, lowest = std::numeric_limits<double>::infinity();
    for (const double r : fit->residuals)
        rss += r * r;
    for (const auto& p : placed)
        lowest = std::min(lowest, p.y);
    SideFitResult left, right;
    for (SideFitResult* side : {&left, &right}) {
        const double sign = side == &left ? -1.0 : 1.0;
        side->angle = contact->phi;
        side->fitVariance = fitVariance;
        side->lineSensitivity = lineSensitivity;
        side->contactX = sign * (q.apexX + sign * contact->r * q.radius - axis);
        side->rmse = std::sqrt(rss / static_cast<double>(fit->residuals.size()));
        side->footGap = lowest;
        for (std::size_t i = 0; i < curve.z.size() && curve.z[i] * q.radius <= apexHeight; ++i)
            side->curve.emplace_back(sign * (q.apexX + sign * curve.r[i] * q.radius - axis),
                                     apexHeight - curve.z[i] * q.radius);
    }
    return std::pair{std::move(left), std::move(right)};
}

// Spherical-cap estimate of the contact angle from a width and a height, in degrees (the
// obtuse value for an outline taller than half its width).
double capEstimate(double halfWidth, double height)
{
    if (!(height > 0.0) || !(halfWidth > 0.0))
        return 0.0;
    const double radius = height / 2.0 + halfWidth * halfWidth / (2.0 * height);
    const double acute = (std::numbers::pi / 2.0 - std::acos(std::min(1.0, halfWidth / radius))) * kRefinedDegPerRad;
    return height > halfWidth ? 180.0 - acute : acute;
}

// The width of the profile at each height, from the sub-pixel points of each side (averaged
// over rows one pixel high) and the fitted feet below the cut, turned about the axis.
double profileVolume(const std::vector<cv::Point2d>& left, const std::vector<cv::Point2d>& right, double leftContact,
                     double rightContact, double apexHeight)
{
    // Per side: (height, distance from the axis), one-pixel rows, from the foot upwards.
    const auto profile = [&](const std::vector<cv::Point2d>& side, double contact) {
        long first = std::numeric_limits<long>::max(), last = std::numeric_limits<long>::min();
        for (const auto& p : side) {
            first = std::min(first, static_cast<long>(std::floor(p.y)));
            last = std::max(last, static_cast<long>(std::floor(p.y)));
        }
        std::vector<std::pair<cv::Point2d, int>> rows(side.empty() ? 0 : static_cast<std::size_t>(last - first + 1));
        for (const auto& p : side) {
            auto& [sum, count] = rows[static_cast<std::size_t>(static_cast<long>(std::floor(p.y)) - first)];
            sum += cv::Point2d(p.y, p.x);
            ++count;
        }
        std::vector<cv::Point2d> out{{0.0, contact}};
        for (const auto& [sum, count] : rows)
            if (count > 0)
                out.push_back(sum / count);
        out.emplace_back(apexHeight, 0.0);
        return out;
    };
    // The distance at height h, interpolated; the heights asked for grow, so each side's
    // profile is walked once.
    struct Walk {
        const std::vector<cv::Point2d>& profile;
        std::size_t next = 0;
        double at(double h)
        {
            while (next < profile.size() && profile[next].x < h)
                ++next;
            if (next == 0)
                return profile.front().y;
            if (next == profile.size())
                return profile.back().y;
            const cv::Point2d& b = profile[next];
            const cv::Point2d& a = profile[next - 1];
            return b.x > a.x ? a.y + (h - a.x) / (b.x - a.x) * (b.y - a.y) : b.y;
        }
    };
    const auto l = profile(left, leftContact), r = profile(right, rightContact);
    Walk walkLeft{l}, walkRight{r};
    constexpr double kSlice = 0.25;
    double volume = 0.0;
    for (double h = kSlice / 2.0; h < apexHeight; h += kSlice) {
        const double width = walkLeft.at(h) + walkRight.at(h);
        volume += std::numbers::pi * width * width / 4.0 * std::min(kSlice, apexHeight - (h - kSlice / 2.0));
    }
    return volume;
}

// The height (above the line) of one foot's neck or kink, where the drop's profile meets its
// mirror image: scanning rows of the line's frame from above the cut to below the line, the
// edge's distance from the axis passes a minimum (a neck, above 90 degrees) or a maximum (a
// kink, below) there, and goes back as the mirror image widens or narrows again. Nothing when
// the edge ends at the line (a matt substrate) or shows no such turn.
std::optional<double> mirrorFoot(const cv::Mat& image, const LineFrame& frame, double axis, double footU, bool isLeft,
                                 bool obtuse, double top, double leastContrast)
{
    constexpr double kRowStep = 0.5, kReach = 10.0, kBelow = 10.0, kSampleStep = 0.5;
    const double outward = isLeft ? -1.0 : 1.0;
    std::vector<std::pair<double, double>> profile; // (height, distance from the axis)
    double u = footU;
    for (double h = top; h >= -kBelow; h -= kRowStep) {
        std::vector<double> values;
        for (double t = -kReach; t <= kReach; t += kSampleStep) {
            const auto v = greyAt(image, frame.image(u + outward * t, h));
            if (!v)
                return std::nullopt;
            values.push_back(*v);
        }
        const double inner = 0.5 * (values[0] + values[1]);
        const double outer = 0.5 * (values[values.size() - 1] + values[values.size() - 2]);
        if (std::abs(inner - outer) < leastContrast)
            break; // no edge here: the foot ends on a matt substrate
        const double level = 0.5 * (inner + outer);
        std::optional<double> best;
        for (std::size_t i = 0; i + 1 < values.size(); ++i) {
            const double a = values[i] - level, b = values[i + 1] - level;
            if ((a <= 0.0 && b > 0.0) || (a >= 0.0 && b < 0.0)) {
                const double t = -kReach + kSampleStep * (static_cast<double>(i) + a / (a - b));
                if (!best || std::abs(t) < std::abs(*best))
                    best = t;
            }
        }
        if (!best || std::abs(*best) > 0.8 * kReach)
            break;
        u += outward * *best;
        profile.emplace_back(h, outward * (u - axis));
    }
    if (profile.size() < 8)
        return std::nullopt;
    // The turn: the least distance for a neck, the greatest for a kink.
    std::size_t at = 0;
    for (std::size_t i = 1; i < profile.size(); ++i)
        if (obtuse ? profile[i].second < profile[at].second : profile[i].second > profile[at].second)
            at = i;
    const auto beyond = [&](std::size_t from, std::size_t to) {
        double most = 0.0;
        for (std::size_t i = from; i < to; ++i)
            most = std::max(most, obtuse ? profile[i].second - profile[at].second : profile[at].second - profile[i].second);
        return most;
    };
    // The edge must come back by a third of a pixel on both sides of the turn within 4 pixels.
    const std::size_t span = static_cast<std::size_t>(4.0 / kRowStep);
    if (at < 2 || at + 3 > profile.size() || beyond(at > span ? at - span : 0, at) < 0.3
        || beyond(at + 1, std::min(profile.size(), at + span + 1)) < 0.3)
        return std::nullopt;
    // The vertex of a parabola through the turn and its neighbours within 1.5 pixels.
    std::vector<double> hs, ds;
    for (const auto& [h, d] : profile)
        if (std::abs(h - profile[at].first) <= 1.5) {
            hs.push_back(h - profile[at].first);
            ds.push_back(d);
        }
    const Eigen::VectorXd c = polyFit(hs, ds, 2);
    if (c(2) == 0.0 || (obtuse ? c(2) < 0.0 : c(2) > 0.0))
        return profile[at].first;
    return profile[at].first + std::clamp(-c(1) / (2.0 * c(2)), -1.5, 1.5);
}

// Moves the line, keeping its tilt, to the height of the two feet's necks or kinks where the
// substrate mirrors the drop (mirrorFoot), and adds their disagreement to its uncertainty.
void moveLineToMirrorFeet(const cv::Mat& image, SubstrateLine& line, const std::vector<EdgeCrossing>& outline,
                          double cut, double leastContrast)
{
    const LineFrame frame(line);
    double uMin = std::numeric_limits<double>::infinity(), uMax = -uMin, apex = -uMin;
    for (const EdgeCrossing& c : outline) {
        uMin = std::min(uMin, frame.u(c.point));
        uMax = std::max(uMax, frame.u(c.point));
        apex = std::max(apex, frame.h(c.point));
    }
    const double axis = (uMin + uMax) / 2.0;
    const double estimate = capEstimate((uMax - uMin) / 2.0, apex);
    if (std::abs(estimate - 90.0) < 10.0)
        return; // an upright foot turns neither way
    std::optional<double> feet[2];
    for (const bool isLeft : {true, false}) {
        // The scan starts on the side's outline a little above its lowest point over the cut,
        // so that a neck a reflection band hides above that point is passed too.
        std::optional<double> lowest;
        for (const EdgeCrossing& c : outline)
            if ((frame.u(c.point) < axis) == isLeft && frame.h(c.point) >= cut)
                lowest = std::min(lowest.value_or(frame.h(c.point)), frame.h(c.point));
        if (!lowest)
            continue;
        const double startHeight = std::min(*lowest + kNeckSearchAbove, 0.5 * apex);
        std::optional<cv::Point2d> start;
        for (const EdgeCrossing& c : outline) {
            const cv::Point2d q(frame.u(c.point), frame.h(c.point));
            if ((q.x < axis) == isLeft && (!start || std::abs(q.y - startHeight) < std::abs(start->y - startHeight)))
                start = q;
        }
        feet[isLeft ? 0 : 1] = mirrorFoot(image, frame, axis, start->x, isLeft, estimate > 90.0, start->y, leastContrast);
    }
    // Both feet stand on one line: necks that disagree by more than a pixel and a half are
    // not where the drop meets its mirror image.
    // The substrate's face or a reflection below the line only ever makes the side-step line
    // read low, so the necks can only raise it.
    if (!feet[0] || !feet[1] || std::abs(*feet[0] - *feet[1]) > 1.5 || *feet[0] + *feet[1] <= 0.0)
        return;
    const double shift = (*feet[0] + *feet[1]) / 2.0;
    const double spread = (*feet[0] - *feet[1]) / 2.0;
    line.height -= shift * std::sqrt(1.0 + line.slope * line.slope);
    line.heightSigma = std::sqrt(line.heightSigma * line.heightSigma + spread * spread + 0.01);
}

} // namespace

int refinedRowsBelow(double roiWidth)
{
    const double tiltReach = std::tan((kLineTilt + 0.5) / kRefinedDegPerRad) * std::max(0.0, roiWidth) / 2.0;
    return static_cast<int>(std::ceil(kLineReach + tiltReach + 12.0));
}

std::pair<int, int> autoThresholds(const cv::Mat& image)
{
    checkRoiGrey(image);
    // A 16-bit image is split at the Otsu level of its 8-bit reduction (the split only
    // tells where the border lies), and its gradients are taken in 8-bit levels, the units
    // of the thresholds cannyEdges takes at both depths.
    const double scale = 1.0 / greyLevelScale(image.depth());
    cv::Mat eightBit = image;
    if (image.depth() == CV_16U)
        image.convertTo(eightBit, CV_8U, scale);
    cv::Mat split;
    cv::threshold(eightBit, split, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    cv::Mat gx, gy;
    cv::Sobel(image, gx, CV_32F, 1, 0, 3, scale);
    cv::Sobel(image, gy, CV_32F, 0, 1, 3, scale);
    std::vector<float> border;
    for (int y = 1; y + 1 < image.rows; ++y) {
        const uchar* s = split.ptr<uchar>(y);
        const uchar* below = split.ptr<uchar>(y + 1);
        const float* ax = gx.ptr<float>(y);
        const float* ay = gy.ptr<float>(y);
        for (int x = 1; x + 1 < image.cols; ++x)
            if (s[x] != s[x + 1] || s[x] != below[x])
                border.push_back(std::abs(ax[x]) + std::abs(ay[x]));
    }
    if (border.empty())
        return {200, 100};
    const auto middle = border.begin() + static_cast<std::ptrdiff_t>(border.size() / 2);
    std::nth_element(border.begin(), middle, border.end());
    const int high = std::clamp(static_cast<int>(std::lround(0.5 * *middle)), 8, 1000);
    return {high, std::max(4, high / 2)};
}

RefinedContactMeasurement measureRefinedContact(const cv::Mat& image, int roiRows, int threshold1, int threshold2)
{
    checkRoiGrey(image);
    const int rows = roiRows > 0 ? std::min(roiRows, image.rows) : image.rows;
    LineSearch search;
    search.expectedRow = rows - 0.5;
    search.reach = kLineReach;
    search.maxTiltDegrees = kLineTilt;

    RefinedContactMeasurement out;
    // Candidate lines: the substrate's edges beside the drop, best first, then the ROI's bottom
    // edge, to within a row, for a picture that shows none (until the drop's mirror image
    // tells better). The line is the first one a drop's outline spans.
    SubstrateLineCandidates edgeLines(image, search);
    SubstrateLine standIn;
    standIn.referenceX = (image.cols - 1) / 2.0;
    standIn.height = search.expectedRow;
    standIn.heightSigma = 0.5;
    constexpr int kEdgeCandidates = 3;

    // 1. The drop: the outline spanning the line, cut where the substrate's edge, spread by
    //    blur, could reach it.
    const auto cutFor = [](double spread) { return 3.0 + 2.5 * spread / 1.349; };
    std::optional<Contours> contours[2];
    const auto findDrop = [&](const SubstrateLine& line, int attempt) -> std::optional<EdgePoints> {
        if (!contours[attempt]) {
            const auto [t1, t2] = attempt == 0 ? std::pair{threshold1, threshold2} : autoThresholds(image);
            try {
                contours[attempt] = getContours(cannyEdges(image, t1, t2));
            } catch (const EngineError&) {
                contours[attempt] = Contours{};
            }
        }
        return dropOutline(*contours[attempt], LineFrame(line), cutFor(line.edgeSpread));
    };
    std::optional<EdgePoints> drop;
    int attempt = 0;
    for (int i = 0; i <= kEdgeCandidates && !drop; ++i) {
        const std::optional<SubstrateLine> candidate = i < kEdgeCandidates ? edgeLines.next() : standIn;
        if (!candidate) {
            i = kEdgeCandidates - 1; // no more edge lines: the stand-in next
            continue;
        }
        for (attempt = 0; attempt < 2 && !drop; ++attempt)
            if ((drop = findDrop(*candidate, attempt))) {
                out.line = *candidate;
                out.lineFound = i < kEdgeCandidates;
            }
    }
    if (!drop) {
        if (contours[0] && contours[0]->empty() && contours[1] && contours[1]->empty())
            throw EngineError("No Edge Detected");
        throw EngineError("No Drop on the Substrate Line");
    }
    --attempt;

    // 2. The line again from the columns beside the drop only.
    if (out.lineFound) {
        int from = image.cols, to = 0;
        for (const cv::Point& p : *drop) {
            from = std::min(from, p.x);
            to = std::max(to, p.x);
        }
        const double margin = 3.0 + 3.0 * out.line.edgeSpread;
        search.excludeFrom = from - margin;
        search.excludeTo = to + margin;
        if (const auto beside = edgeLines.refine(out.line, search)) {
            const double moved = std::abs(beside->rowAt((from + to) / 2.0) - out.line.rowAt((from + to) / 2.0));
            out.line = *beside;
            if (moved > 0.25)
                if (auto again = findDrop(out.line, attempt))
                    drop = std::move(again);
        }
    }

    // 3. The outline to a fraction of a pixel. Its own spread is the blur where drop and
    //    substrate meet (the substrate's edge may be wider than blur: a band of its top face
    //    seen at a grazing angle, or its reflection).
    out.edge = withoutNeedle(*drop);
    const std::vector<EdgeCrossing> crossings = placeEdges(image, outerPixels(out.edge));
    if (crossings.size() < 2 * kLeastSidePoints)
        throw EngineError("Can't find edges");
    std::vector<double> spreads, contrasts;
    for (const EdgeCrossing& c : crossings) {
        spreads.push_back(c.spread);
        contrasts.push_back(c.contrast);
    }
    const auto median = [](std::vector<double> v) {
        const auto m = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
        std::nth_element(v.begin(), m, v.end());
        return *m;
    };
    const double cut = cutFor(median(spreads));

    // 4. Where the substrate mirrors the drop, its foot meets its mirror image at the line:
    //    the line passes through the two feet's necks (or, below 90 degrees, their kinks).
    moveLineToMirrorFeet(image, out.line, crossings, cut, 0.2 * median(contrasts));

    const LineFrame frame(out.line);
    out.footCut = cut;
    std::vector<cv::Point2d> placed;
    for (const EdgeCrossing& c : crossings) {
        const cv::Point2d q(frame.u(c.point), frame.h(c.point));
        if (q.y >= cut)
            placed.push_back(q);
    }
    if (placed.size() < 2 * kLeastSidePoints)
        throw EngineError("Can't find edges");
    double uMin = placed.front().x, uMax = uMin, apex = placed.front().y;
    for (const auto& p : placed) {
        uMin = std::min(uMin, p.x);
        uMax = std::max(uMax, p.x);
        apex = std::max(apex, p.y);
    }
    // The two sides, each as (distance from `origin` outwards, height): about the middle of the
    // outline's extent, the axis of an axisymmetric drop, and about its apex, which a leaning
    // drop has off that middle.
    const auto sidesAbout = [&](double origin) {
        std::pair<std::vector<cv::Point2d>, std::vector<cv::Point2d>> sides;
        for (const auto& p : placed) {
            if (p.x < origin)
                sides.first.emplace_back(origin - p.x, p.y);
            else if (p.x > origin)
                sides.second.emplace_back(p.x - origin, p.y);
        }
        return sides;
    };
    const double axis = (uMin + uMax) / 2.0;
    const auto [left, right] = sidesAbout(axis);
    double apexU = 0.0;
    int apexPoints = 0;
    for (const auto& p : placed)
        if (p.y >= apex - kApexBand) {
            apexU += p.x;
            ++apexPoints;
        }
    apexU /= apexPoints;
    const auto [leftOfApex, rightOfApex] = sidesAbout(apexU);

    const double estimate = capEstimate((uMax - uMin) / 2.0, apex);
    out.fitType = estimate < kPolarFromDeg ? 1 : 2;
    const auto fitSide = [&](const std::vector<cv::Point2d>& side, bool isLeft) {
        return out.fitType == 1 ? fitHeightOverPosition(side, isLeft) : fitRadiusOverAngle(side, apex, isLeft);
    };
    const double tiltVariance = out.line.slopeSigma * out.line.slopeSigma / std::pow(1.0 + out.line.slope * out.line.slope, 2);

    // Each side on its own, about the apex: a conic below a cap estimate of 35 degrees (a flat
    // side is one arc of an ellipse, sheared or not), from it a quartic of radius over polar
    // angle on the side's lower 60 %, nearer the foot than the axisymmetric drop's local fit,
    // since a leaning side's shape changes more along its height. A drop whose two sides'
    // angles differ by more than their uncertainties allow is not axisymmetric (a tilted
    // plate, a contact line advancing on one side and receding on the other, a spreading drop
    // caught half-way), and each side keeps its own angle; otherwise the symmetric fits hold,
    // more accurate for using the whole outline. A tilt of the line moves the two angles apart
    // one for one, a height of the line moves them together.
    const auto ownSide = [&](const std::vector<cv::Point2d>& side, bool isLeft,
                             bool withCurve) -> std::optional<SideFitResult> {
        if (out.fitType == 1)
            return fitSideConic(side, 0.0, 1.0, withCurve);
        try {
            return fitRadiusOverAngle(side, apex, isLeft, kLeaningPolarShare, withCurve);
        } catch (const EngineError&) {
            return std::nullopt;
        }
    };
    std::optional<SideFitResult> ownLeft = ownSide(leftOfApex, true, false);
    std::optional<SideFitResult> ownRight = ownSide(rightOfApex, false, false);
    if (ownLeft && ownRight) {
        const double sensitivity = ownLeft->lineSensitivity - ownRight->lineSensitivity;
        const double variance = ownLeft->fitVariance + ownRight->fitVariance
            + sensitivity * sensitivity * out.line.heightSigma * out.line.heightSigma + 4.0 * tiltVariance;
        out.axisymmetric = std::abs(ownLeft->angle - ownRight->angle) <= kAsymmetryDeviations * std::sqrt(variance);
    }
    const double origin = out.axisymmetric ? axis : apexU;
    const std::vector<cv::Point2d>& leftSide = out.axisymmetric ? left : leftOfApex;
    const std::vector<cv::Point2d>& rightSide = out.axisymmetric ? right : rightOfApex;
    std::optional<std::pair<SideFitResult, SideFitResult>> whole;
    if (out.axisymmetric && out.fitType == 2)
        whole = fitWholeProfile(placed, axis);
    if (!out.axisymmetric) { // the sides' own fits are the results: with their curves
        ownLeft = ownSide(leftOfApex, true, true);
        ownRight = ownSide(rightOfApex, false, true);
    }
    const SideFitResult l = !out.axisymmetric ? *ownLeft : whole ? whole->first : fitSide(left, true);
    const SideFitResult r = !out.axisymmetric ? *ownRight : whole ? whole->second : fitSide(right, false);

    // The model's own uncertainty: half the difference from a second reasonable model of the
    // same points: a local fit of the side's lower part beside the whole profile, a cubic
    // beside the quartic of height over position, and for a side of its own the quartic of
    // height over position beside the conic, a conic of the same lower part beside the polar
    // quartic. Where the picture follows the models the two agree; where the foot does not
    // (blur, a rough or glossy substrate, a view from above) they part, and the angle is less
    // certain by that much. A conic of a side's lower part is the noisier fit: what its noise
    // adds to the difference, its variance beyond the quartic's, is taken off.
    const auto modelVariance = [&](const SideFitResult& fit, const std::vector<cv::Point2d>& side, bool isLeft) {
        try {
            if (!out.axisymmetric && out.fitType == 2) {
                const std::optional<SideFitResult> conic = fitSideConic(side, apex, kLeaningPolarShare, false);
                if (!conic)
                    return 0.0;
                const double difference = conic->angle - fit.angle;
                const double noise = std::max(0.0, conic->fitVariance - fit.fitVariance);
                return std::max(0.0, difference * difference - noise) / 4.0;
            }
            const SideFitResult other = !out.axisymmetric ? fitSide(side, isLeft)
                : whole ? fitRadiusOverAngle(side, apex, isLeft, kPolarShare, false)
                        : fitHeightOverPosition(side, isLeft, kQuartic - 1);
            const double half = (other.angle - fit.angle) / 2.0;
            return half * half;
        } catch (const EngineError&) {
            return 0.0;
        }
    };
    const double modelLeft = modelVariance(l, leftSide, true);
    const double modelRight = modelVariance(r, rightSide, false);

    const auto finish = [&](const SideFitResult& fit, bool isLeft, double modelPart, RefinedSideFit& side) {
        const double u = isLeft ? origin - fit.contactX : origin + fit.contactX;
        side.contact = frame.image(u, 0.0);
        const double dx = side.contact.x - out.line.referenceX;
        const double heightVariance =
            out.line.heightSigma * out.line.heightSigma + dx * dx * out.line.slopeSigma * out.line.slopeSigma;
        side.angle = fit.angle * kRefinedDegPerRad;
        side.uncertainty = std::sqrt(fit.fitVariance + fit.lineSensitivity * fit.lineSensitivity * heightVariance
                                     + tiltVariance + modelPart)
            * kRefinedDegPerRad;
        side.rmse = fit.rmse;
        side.footGap = fit.footGap;
        for (const auto& p : fit.curve)
            side.curve.push_back(frame.image(isLeft ? origin - p.x : origin + p.x, p.y));
        side.curve.push_back(side.contact);
    };
    finish(l, true, modelLeft, out.left);
    finish(r, false, modelRight, out.right);
    out.baseWidthPx = l.contactX + r.contactX;
    out.volumePx3 = profileVolume(leftSide, rightSide, l.contactX, r.contactX, apex);
    return out;
}

} // namespace nembra
