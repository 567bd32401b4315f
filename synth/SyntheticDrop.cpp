// SPDX-License-Identifier: GPL-3.0-or-later
#include "SyntheticDrop.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace nembra::synth {

namespace {

// Draws synthetic silhouettes of sessile and pendant drops and can report the exact geometry
// behind them. Each renderer gives rasterise() a function that lists the horizontal spans covered
// at a height y; the resulting coverage goes through finish(), which turns it into 8-bit grey and
// adds tilt, blur and noise. The sessile shape is a circle cut by the substrate line, the pendant
// shape a Young-Laplace profile scaled by the apex radius and continued by a needle. Coordinates
// are in pixels with y growing downward, and the truth describes the shape before finish() changes
// the picture.
constexpr double kPi = std::numbers::pi;
constexpr double kGravity = 9.80665;

using Span = std::pair<double, double>;
// Fills the horizontal spans [x0, x1) covered by the shape at the continuous row y.
using SpanFunction = std::function<void(double y, std::vector<Span>& spans)>;

// Coverage (0..1) of every pixel: `supersample` sub-rows per pixel row, each covering
// its spans exactly along x.
cv::Mat rasterise(const RenderStyle& style, const SpanFunction& shape)
{
    // At least one sub-row, which also keeps the division below valid.
    const int subRows = std::max(1, style.supersample);
    const double weight = 1.0 / subRows;
    cv::Mat coverage(style.height, style.width, CV_32F, cv::Scalar(0));
    std::vector<Span> spans;
    for (int row = 0; row < style.height; ++row) {
        auto* out = coverage.ptr<float>(row);
        for (int k = 0; k < subRows; ++k) {
            spans.clear();
            // Samples the middle of each sub-row: with 4 of them, row 10 is sampled at 10.125,
            // 10.375, 10.625 and 10.875, each weighing 0.25.
            shape(row + (k + 0.5) * weight, spans);
            // Sorted by start, the spans can be merged in one pass that compares only with the
            // last merged one.
            std::sort(spans.begin(), spans.end());
            // Merge overlapping spans so that shared areas are not counted twice.
            std::vector<Span> merged;
            for (const auto& span : spans) {
                if (span.second <= span.first)
                    continue;
                if (!merged.empty() && span.first <= merged.back().second)
                    merged.back().second = std::max(merged.back().second, span.second);
                else
                    merged.push_back(span);
            }
            for (const auto& [from, to] : merged) {
                // Shapes may reach beyond the picture; clamping keeps the pixel indices below in
                // range.
                const double a = std::clamp(from, 0.0, static_cast<double>(style.width));
                const double b = std::clamp(to, 0.0, static_cast<double>(style.width));
                if (b <= a)
                    continue;
                const int ia = static_cast<int>(std::floor(a));
                const int ib = static_cast<int>(std::floor(b));
                // Both ends lie in one pixel, which gets just the width between them.
                if (ia == ib) {
                    out[ia] += static_cast<float>((b - a) * weight);
                    continue;
                }
                // The end pixels get their covered part, the ones between a full share. At weight
                // 1, a span from 2.25 to 5.5 adds 0.75 to pixel 2, 1 to pixels 3 and 4, and 0.5 to
                // pixel 5.
                out[ia] += static_cast<float>((ia + 1 - a) * weight);
                for (int c = ia + 1; c < ib; ++c)
                    out[c] += static_cast<float>(weight);
                // A span reaching the right edge has ib equal to the width, one past the last
                // pixel, with nothing left to add.
                if (ib < style.width)
                    out[ib] += static_cast<float>((b - ib) * weight);
            }
        }
    }
    return coverage;
}

// Coverage to grey levels, then tilt, blur and noise, in that order.
cv::Mat finish(const cv::Mat& coverage, const RenderStyle& style)
{
    // A linear mix: coverage 0 gives the background, 1 the foreground, and a half-covered pixel
    // the grey midway between them.
    cv::Mat grey = coverage * (style.foreground - style.background) + style.background;
    if (style.tiltDegrees != 0.0) {
        const cv::Point2f centre(style.width / 2.0f, style.height / 2.0f);
        const cv::Mat turn = cv::getRotationMatrix2D(centre, style.tiltDegrees, 1.0);
        cv::Mat turned;
        // Corners that turn in from outside the picture are filled with background, also beside
        // the substrate.
        cv::warpAffine(grey, turned, turn, grey.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                       cv::Scalar(style.background));
        grey = turned;
    }
    // The zero size lets OpenCV derive the kernel from sigma.
    if (style.blurSigma > 0.0)
        cv::GaussianBlur(grey, grey, cv::Size(0, 0), style.blurSigma);
    if (style.noiseSigma > 0.0) {
        cv::Mat noise(grey.size(), CV_32F);
        // Seeded from the style, so the same style gives the same noise again.
        cv::RNG rng(style.seed);
        rng.fill(noise, cv::RNG::NORMAL, 0.0, style.noiseSigma);
        // Added while the picture is still in floating point, so negative noise is not cut off
        // before the final rounding.
        grey += noise;
    }
    cv::Mat out;
    grey.convertTo(out, CV_8U); // rounds and saturates
    return out;
}

void checkStyle(const RenderStyle& style)
{
    if (style.width <= 0 || style.height <= 0)
        throw std::invalid_argument("picture size must be positive");
}

// Rows kept free above a dark edge: the 3 x 3 blur of the preparation carries it one
// row up, a blurred picture another ceil(3 sigma), and turning the picture back one more.
int guardRows(const RenderStyle& style)
{
    // With a blur sigma of 1.5 and a tilt this gives 1 + ceil(4.5) + 1 = 7 rows.
    return 1 + static_cast<int>(std::ceil(3.0 * std::max(0.0, style.blurSigma)))
           + (style.tiltDegrees != 0.0 ? 1 : 0);
}

Roi clampRoi(double left, double top, double right, double bottom, const RenderStyle& style)
{
    left = std::max(0.0, std::floor(left));
    top = std::max(0.0, std::floor(top));
    right = std::min(static_cast<double>(style.width), std::ceil(right));
    // The bottom is rounded down while the other sides are rounded outwards, so the region never
    // reaches below the limit the caller set.
    bottom = std::min(static_cast<double>(style.height), std::floor(bottom));
    // A region wholly outside the picture ends up with zero width or height instead of a negative
    // one.
    return Roi{left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

// Where a point of the scene (pixel-edge coordinates) lies in the picture as rendered: the
// tilt of `finish` turns it about the picture's centre, which OpenCV places in pixel-centre
// coordinates (half a pixel less).
std::pair<double, double> pictureOf(std::pair<double, double> scene, const RenderStyle& style)
{
    if (style.tiltDegrees == 0.0)
        return scene;
    const double a = style.tiltDegrees * kPi / 180.0;
    const double cx = style.width / 2.0, cy = style.height / 2.0;
    const double x = scene.first - 0.5 - cx, y = scene.second - 0.5 - cy;
    // cv::getRotationMatrix2D: x' = cos a x + sin a y, y' = -sin a x + cos a y about the centre.
    return {std::cos(a) * x + std::sin(a) * y + cx + 0.5, -std::sin(a) * x + std::cos(a) * y + cy + 0.5};
}

} // namespace

CapGeometry sphericalCap(double contactAngleDeg, double baseWidthPx)
{
    // Written as a negated condition so that NaN is rejected too. At 0 and 180 degrees the sine
    // below would vanish.
    if (!(contactAngleDeg > 0.0 && contactAngleDeg < 180.0))
        throw std::invalid_argument("contact angle must lie between 0 and 180 degrees");
    if (!(baseWidthPx > 0.0))
        throw std::invalid_argument("base width must be positive");
    const double theta = contactAngleDeg * kPi / 180.0;
    CapGeometry cap;
    // Half the base is R sin(theta). A base of 519.6 at 120 degrees gives R = 300 and a height of
    // 300 * 1.5 = 450.
    cap.sphereRadius = baseWidthPx / 2.0 / std::sin(theta);
    cap.height = cap.sphereRadius * (1.0 - std::cos(theta));
    // Up to 90 degrees the drop is widest at its base; beyond that the sphere's equator lies above
    // the substrate.
    cap.maxWidth = contactAngleDeg <= 90.0 ? baseWidthPx : 2.0 * cap.sphereRadius;
    return cap;
}

ShearedCap shearedCap(double leftAngleDeg, double rightAngleDeg)
{
    for (const double a : {leftAngleDeg, rightAngleDeg})
        if (!(a > 0.0 && a < 180.0))
            throw std::invalid_argument("contact angles must lie between 0 and 180 degrees");
    const auto cotangent = [](double deg) { return 1.0 / std::tan(deg * kPi / 180.0); };
    // cot(left) = cot(cap) + k and cot(right) = cot(cap) - k.
    const double cl = cotangent(leftAngleDeg), cr = cotangent(rightAngleDeg);
    return {std::atan2(1.0, (cl + cr) / 2.0) * 180.0 / kPi, (cl - cr) / 2.0};
}

double surfaceTension(double b, double apexRadiusPx, double mmPerPixel, double dropDensity,
                      double airDensity)
{
    const double deltaRho = (dropDensity - airDensity) * 1000.0; // kg/m^3
    const double r0 = apexRadiusPx * mmPerPixel / 1000.0;        // m
    // The shape factor b is deltaRho * g * r0^2 / tension, solved here for the tension; the last
    // factor turns N/m into mN/m. A density difference of 1 g/cm^3, r0 = 1 mm and b = 0.3 give
    // about 32.69.
    return deltaRho * kGravity * r0 * r0 / b * 1000.0;
}

double microlitres(double volumePx3, double mmPerPixel)
{
    return volumePx3 * mmPerPixel * mmPerPixel * mmPerPixel; // mm^3 = uL
}

std::string roiArgument(const Roi& roi)
{
    std::ostringstream text;
    text << roi.x << "," << roi.y << "," << roi.width << "," << roi.height;
    return text.str();
}

double capAngleAt(double y, double sphereCentreY, double sphereRadius)
{
    // At the apex, one radius above the centre, the cosine is 1 and the angle 0; at the substrate
    // it is the contact angle. The clamp keeps acos defined for rows beyond the sphere.
    const double cosine = std::clamp((sphereCentreY - y) / sphereRadius, -1.0, 1.0);
    return std::acos(cosine) * 180.0 / kPi;
}

cv::Mat renderSessile(const SessileDrop& drop, const RenderStyle& style, SessileTruth* truth)
{
    checkStyle(style);
    if (!(drop.reflectivity >= 0.0 && drop.reflectivity <= 1.0))
        throw std::invalid_argument("reflectivity must lie between 0 and 1");
    const CapGeometry cap = sphericalCap(drop.contactAngleDeg, drop.baseWidthPx);
    const double cx = drop.centreX >= 0.0 ? drop.centreX : style.width / 2.0;
    const double substrate = drop.substrateY >= 0.0 ? drop.substrateY : std::round(style.height * 0.7);
    const double theta = drop.contactAngleDeg * kPi / 180.0;
    // Sphere centre: below the substrate line for angles under 90 degrees, above it beyond.
    const double cy = substrate + cap.sphereRadius * std::cos(theta);
    const double radius = cap.sphereRadius;
    const double width = style.width;

    const double k = drop.shear;
    // The sheared cap's chord at row y (above the line; the mirror image below uses the row as
    // far above it).
    const auto dropSpan = [&](double y, std::vector<Span>& spans) {
        const double dy = y - cy;
        if (std::abs(dy) < radius) {
            const double half = std::sqrt(radius * radius - dy * dy);
            const double shift = k * (substrate - y);
            spans.emplace_back(cx - half + shift, cx + half + shift);
        }
    };
    cv::Mat coverage;
    const double r = drop.reflectivity;
    if (r == 0.0) {
        coverage = rasterise(style, [&](double y, std::vector<Span>& spans) {
            if (y >= substrate)
                spans.emplace_back(0.0, width);
            else
                dropSpan(y, spans);
        });
    } else {
        // Darkness = drop above the line + (1 - r) x substrate + r x the drop mirrored below it;
        // grey levels are linear in it, so pixels the line crosses mix all three exactly.
        const cv::Mat above = rasterise(style, [&](double y, std::vector<Span>& spans) {
            if (y < substrate)
                dropSpan(y, spans);
        });
        const cv::Mat below = rasterise(style, [&](double y, std::vector<Span>& spans) {
            if (y >= substrate)
                spans.emplace_back(0.0, width);
        });
        const cv::Mat mirrored = rasterise(style, [&](double y, std::vector<Span>& spans) {
            if (y >= substrate)
                dropSpan(2.0 * substrate - y, spans);
        });
        coverage = above + (1.0 - r) * below + r * mirrored;
    }

    if (truth) {
        truth->contactAngleDeg = drop.contactAngleDeg;
        // Each side's tangent at its contact, (cos, sin) of its angle inwards from the line,
        // sheared: its horizontal part gains k times its vertical part, inwards on the left
        // and outwards on the right.
        const double cotangent = std::cos(theta) / std::sin(theta);
        truth->leftAngleDeg = std::atan2(1.0, cotangent + k) * 180.0 / kPi;
        truth->rightAngleDeg = std::atan2(1.0, cotangent - k) * 180.0 / kPi;
        truth->baseWidthPx = drop.baseWidthPx;
        truth->heightPx = cap.height;
        truth->sphereRadiusPx = cap.sphereRadius;
        truth->sphereCentreX = cx;
        truth->sphereCentreY = cy;
        truth->apexY = substrate - cap.height;
        truth->leftContactX = cx - drop.baseWidthPx / 2.0;
        truth->rightContactX = cx + drop.baseWidthPx / 2.0;
        truth->substrateY = substrate;
        // The widest extent of the sheared chords, from heights a hundredth of the cap's apart.
        truth->leftMostX = cx - cap.maxWidth / 2.0;
        truth->rightMostX = cx + cap.maxWidth / 2.0;
        if (k != 0.0) {
            truth->leftMostX = truth->rightMostX = cx;
            for (int i = 0; i <= 100; ++i) {
                const double y = substrate - cap.height * i / 100.0;
                const double dy = y - cy;
                const double half = std::sqrt(std::max(0.0, radius * radius - dy * dy));
                truth->leftMostX = std::min(truth->leftMostX, cx - half + k * (substrate - y));
                truth->rightMostX = std::max(truth->rightMostX, cx + half + k * (substrate - y));
            }
        }
        const double margin = std::max(20.0, 0.1 * cap.maxWidth);
        truth->roi = clampRoi(truth->leftMostX - margin, substrate - cap.height - margin, truth->rightMostX + margin,
                              substrate - guardRows(style), style);
        truth->angleAtRoiBottomDeg = capAngleAt(truth->roi.y + truth->roi.height, cy, radius);

        const auto left = pictureOf({truth->leftContactX, substrate}, style);
        const auto right = pictureOf({truth->rightContactX, substrate}, style);
        truth->tiltDeg = style.tiltDegrees;
        truth->pictureLeftContactX = left.first;
        truth->pictureLeftContactY = left.second;
        truth->pictureRightContactX = right.first;
        truth->pictureRightContactY = right.second;
        truth->pictureLineY = (left.second + right.second) / 2.0;
        truth->volumePx3 = kPi * cap.height * cap.height * (3.0 * cap.sphereRadius - cap.height) / 3.0;
    }
    return finish(coverage, style);
}

Roi roiAroundDrop(const SessileTruth& truth, const RenderStyle& style, double rowsFromLine)
{
    // The drop's bounding box (its widest extent from its apex to the substrate line) turned
    // with the picture, then the truth ROI's margins around it.
    const double maxWidth = truth.contactAngleDeg <= 90.0 ? truth.baseWidthPx : 2.0 * truth.sphereRadiusPx;
    const double margin = std::max(20.0, 0.1 * maxWidth);
    double left = style.width, right = 0.0, top = style.height;
    for (const double x : {truth.leftMostX, truth.rightMostX})
        for (const double y : {truth.apexY, truth.substrateY}) {
            const auto [px, py] = pictureOf({x, y}, style);
            left = std::min(left, px);
            right = std::max(right, px);
            top = std::min(top, py);
        }
    const double bottom = std::round(truth.pictureLineY + rowsFromLine);
    return clampRoi(left - margin, top - margin, right + margin, bottom, style);
}

cv::Mat renderSphere(double cx, double cy, double diameterPx, const RenderStyle& style)
{
    checkStyle(style);
    if (!(diameterPx > 0.0))
        throw std::invalid_argument("the sphere's diameter must be positive");
    const double radius = diameterPx / 2.0;
    return finish(rasterise(style, [&](double y, std::vector<Span>& spans) {
                      const double dy = y - cy;
                      if (std::abs(dy) < radius) {
                          const double half = std::sqrt(radius * radius - dy * dy);
                          spans.emplace_back(cx - half, cx + half);
                      }
                  }),
                  style);
}

AccuracyDrop renderAccuracyDrop(double contactAngleDeg, bool degraded)
{
    RenderStyle style;
    if (degraded) {
        style.blurSigma = 1.5;
        style.noiseSigma = 3.0;
        style.tiltDegrees = 1.0;
    }
    SessileDrop drop;
    drop.contactAngleDeg = contactAngleDeg;
    // Keeps the widest part at 600 pixels for any angle: at 120 degrees the base is 519.6, which
    // gives a sphere radius of 300 again.
    drop.baseWidthPx = contactAngleDeg <= 90.0 ? 600.0 : 600.0 * std::sin(contactAngleDeg * std::numbers::pi / 180.0);
    AccuracyDrop out;
    out.picture = renderSessile(drop, style, &out.truth);
    return out;
}

cv::Mat renderPendant(const PendantDrop& drop, const RenderStyle& style, PendantTruth* truth)
{
    checkStyle(style);
    if (!(drop.apexRadiusPx > 0.0))
        throw std::invalid_argument("apex radius must be positive");
    if (!(drop.needleInRoiPx >= 0.0))
        throw std::invalid_argument("the needle length in the ROI cannot be negative");
    YoungLaplaceProfile profile;
    // A needle width in pixels takes precedence; needleFraction is checked and used only without
    // one.
    if (drop.needleWidthPx > 0.0) {
        // The profile is in units of the apex radius: a needle 80 pixels wide with an apex radius
        // of 100 becomes a radius of 0.4.
        profile = youngLaplaceProfileToNeedle(drop.b, drop.needleWidthPx / 2.0 / drop.apexRadiusPx);
    } else {
        if (!(drop.needleFraction > 0.0 && drop.needleFraction < 1.0))
            throw std::invalid_argument("needle fraction must lie between 0 and 1");
        profile = youngLaplaceProfile(drop.b, drop.needleFraction);
    }
    // The profile must have passed the vertical, its widest point, and be narrowing again where it
    // meets the needle.
    if (profile.r.size() < 2 || profile.phi.back() <= kPi / 2)
        throw std::invalid_argument("no pendant drop of this shape factor hangs from a needle");
    const double r0 = drop.apexRadiusPx;
    const double ax = drop.apexX >= 0.0 ? drop.apexX : style.width / 2.0;
    const double ay = drop.apexY >= 0.0 ? drop.apexY : std::round(style.height * 0.85);
    const double zTop = profile.z.back();
    const double needleRadius = profile.r.back() * r0;
    // z is measured upward from the apex, while y grows downward.
    const double needleY = ay - zTop * r0;

    const cv::Mat coverage = rasterise(style, [&](double y, std::vector<Span>& spans) {
        if (y > ay)
            return;
        // Above the joint the needle continues with constant width to the top of the picture.
        if (y <= needleY) {
            spans.emplace_back(ax - needleRadius, ax + needleRadius);
            return;
        }
        // z grows monotonically along the profile up to the needle: interpolate r(z).
        const double z = (ay - y) / r0;
        // The binary search relies on the z values being in rising order.
        const auto it = std::lower_bound(profile.z.begin(), profile.z.end(), z);
        if (it == profile.z.end())
            return;
        const auto i = static_cast<std::size_t>(it - profile.z.begin());
        double r = profile.r[i];
        if (i > 0) {
            // Linear between neighbouring points: for z = 0.25 between 0.2 and 0.3, t is 0.5 and r
            // lies midway between the two radii.
            const double t = (z - profile.z[i - 1]) / (profile.z[i] - profile.z[i - 1]);
            r = profile.r[i - 1] + t * (profile.r[i] - profile.r[i - 1]);
        }
        spans.emplace_back(ax - r * r0, ax + r * r0);
    });

    if (truth) {
        truth->b = drop.b;
        truth->apexRadiusPx = r0;
        truth->apexX = ax;
        truth->apexY = ay;
        // The widest radius is taken over the profile's points, because it lies below the needle
        // and not at the end.
        truth->maxRadiusPx = *std::max_element(profile.r.begin(), profile.r.end()) * r0;
        truth->needleRadiusPx = needleRadius;
        truth->needleY = needleY;
        truth->dropHeightPx = zTop * r0;
        // The profile's volume is in cubed apex radii, hence three factors of r0.
        truth->volumePx3 = profile.volume * r0 * r0 * r0;
        const double margin = std::max(20.0, 0.15 * r0);
        // Without needle, the ROI starts below the row where drop and needle meet, clear of
        // the needle's edges (spread by blur and tilt); with needle, that much of it above.
        const double top = drop.needleInRoiPx > 0.0 ? needleY - drop.needleInRoiPx : needleY + guardRows(style) + 1;
        // The margin below the apex keeps the whole lower outline in the region, unless the
        // picture ends first.
        truth->roi = clampRoi(ax - truth->maxRadiusPx - margin, top, ax + truth->maxRadiusPx + margin, ay + margin,
                              style);
    }
    return finish(coverage, style);
}

} // namespace nembra::synth
