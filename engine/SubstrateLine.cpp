// SPDX-License-Identifier: GPL-3.0-or-later
#include "SubstrateLine.h"

#include "EngineError.h"
#include "FitUncertainty.h"
#include "ImageProcessing.h"
#include "SubpixelEdges.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace nembra {

namespace {

constexpr double kLineDegPerRad = 180.0 / std::numbers::pi;
constexpr int kLeastColumns = 8;
constexpr double kLeastStep = 6.0;   // grey levels between the rows either side of a step
constexpr double kInlierBand = 1.5;  // pixels from a trial line that count as on it
constexpr int kTrials = 150;

using Step = SubstrateStep;

// The image checked: the line is found in 8-bit and 16-bit grey images.
void checkGrey(const cv::Mat& image)
{
    if (image.empty() || (image.type() != CV_8UC1 && image.type() != CV_16UC1))
        throw EngineError("The ROI image is not 8-bit or 16-bit grey");
}

// Per column, the row of the strongest vertical step within rows [top, bottom] and its
// difference in 8-bit levels (a 16-bit image's levels / 257). The difference is summed over
// the column and its two neighbours against noise.
template <typename Pixel>
void strongestSteps(const cv::Mat& image, int top, int bottom, std::vector<double>& best, std::vector<int>& bestRow)
{
    const double scale = 1.0 / greyLevelScale(image.depth());
    for (int y = top; y <= bottom; ++y) {
        const Pixel* above = image.ptr<Pixel>(y - 1);
        const Pixel* below = image.ptr<Pixel>(y + 1);
        for (int x = 1; x + 1 < image.cols; ++x) {
            double d = 0.0;
            for (int k = -1; k <= 1; ++k)
                d += static_cast<double>(below[x + k]) - above[x + k];
            d *= scale;
            if (std::abs(d) > std::abs(best[static_cast<std::size_t>(x)])) {
                best[static_cast<std::size_t>(x)] = d;
                bestRow[static_cast<std::size_t>(x)] = y;
            }
        }
    }
}

// The strongest vertical step of each column within rows [top, bottom], placed to a fraction
// of a pixel.
std::vector<Step> columnSteps(const cv::Mat& image, int top, int bottom, const LineSearch& search)
{
    std::vector<Step> steps;
    const int rows = bottom - top + 1;
    if (rows < 3)
        return steps;
    std::vector<double> best(static_cast<std::size_t>(image.cols), 0.0);
    std::vector<int> bestRow(static_cast<std::size_t>(image.cols), -1);
    if (image.depth() == CV_16U)
        strongestSteps<std::uint16_t>(image, top, bottom, best, bestRow);
    else
        strongestSteps<uchar>(image, top, bottom, best, bestRow);
    for (int x = 3; x + 3 < image.cols; ++x) {
        if (search.excludeFrom && search.excludeTo && x >= *search.excludeFrom && x <= *search.excludeTo)
            continue;
        const double d = best[static_cast<std::size_t>(x)];
        if (std::abs(d) < 3.0 * kLeastStep || bestRow[static_cast<std::size_t>(x)] < 0)
            continue;
        const int sign = d > 0.0 ? 1 : -1;
        const auto crossing = placeEdgeAlong(image, cv::Point2d(x, bestRow[static_cast<std::size_t>(x)]),
                                             cv::Point2d(0.0, sign));
        if (!crossing || crossing->contrast < kLeastStep)
            continue;
        steps.push_back({static_cast<double>(x), crossing->point.y, crossing->contrast, crossing->spread, sign});
    }
    return steps;
}

struct LineFit {
    double referenceX = 0.0, height = 0.0, slope = 0.0;
    double row(double x) const { return height + slope * (x - referenceX); }
};

LineFit leastSquares(const std::vector<const Step*>& on)
{
    double mx = 0.0, my = 0.0;
    for (const Step* s : on) {
        mx += s->x;
        my += s->y;
    }
    mx /= static_cast<double>(on.size());
    my /= static_cast<double>(on.size());
    double sxx = 0.0, sxy = 0.0;
    for (const Step* s : on) {
        sxx += (s->x - mx) * (s->x - mx);
        sxy += (s->x - mx) * (s->y - my);
    }
    return {mx, my, sxx > 0.0 ? sxy / sxx : 0.0};
}

double median(std::vector<double> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

double SubstrateLine::tiltDegrees() const
{
    return -std::atan(slope) * kLineDegPerRad;
}

namespace {

// The line most steps lie on (robust start, then least squares), or nothing. With a known
// line the robust start is that line.
std::optional<SubstrateLine> bestLine(const std::vector<Step>& steps, const cv::Mat& image, const LineSearch& search,
                                      std::optional<LineFit> start = std::nullopt)
{
    if (static_cast<int>(steps.size()) < kLeastColumns)
        return std::nullopt;
    const double maxSlope = std::tan((search.maxTiltDegrees + 0.5) / kLineDegPerRad);
    const double middle = (image.cols - 1) / 2.0;

    // Robust start: the line through two steps that most other steps lie near, their
    // contrast counted, within the tilt allowed and the reach (rows from the expected row at the
    // image's middle, where the drop stands). The substrate shows beside the
    // drop on both sides, so a line scores by the lesser of its support near the image's left
    // and right ends; a stretch of the drop's own outline (the flat top of a wide drop, one
    // flank) is not seen at both.
    const double endWidth = std::max(8.0, 0.2 * image.cols);
    std::minstd_rand pick(12345u);
    std::uniform_int_distribution<std::size_t> any(0, steps.size() - 1);
    double bestScore = 0.0;
    const bool searching = !start;
    for (int trial = 0; searching && trial < kTrials; ++trial) {
        const Step& a = steps[any(pick)];
        const Step& b = steps[any(pick)];
        if (std::abs(b.x - a.x) < 8.0 || a.sign != b.sign)
            continue;
        const LineFit line{a.x, a.y, (b.y - a.y) / (b.x - a.x)};
        if (std::abs(line.slope) > maxSlope || std::abs(line.row(middle) - search.expectedRow) > search.reach + 2.0)
            continue;
        double leftScore = 0.0, rightScore = 0.0;
        for (const Step& s : steps) {
            const double r = (s.y - line.row(s.x)) / kInlierBand;
            if (s.sign != a.sign || std::abs(r) >= 1.0)
                continue;
            if (s.x < endWidth)
                leftScore += s.contrast * (1.0 - r * r);
            else if (s.x > image.cols - 1 - endWidth)
                rightScore += s.contrast * (1.0 - r * r);
        }
        const double score = std::min(leftScore, rightScore);
        if (score > bestScore) {
            bestScore = score;
            start = line;
        }
    }
    if (!start)
        return std::nullopt;

    // Least squares on the steps near the line, the band narrowed to three robust deviations.
    int sign = 0;
    for (const Step& s : steps)
        if (std::abs(s.y - start->row(s.x)) < kInlierBand)
            sign += s.sign;
    LineFit line = *start;
    double band = kInlierBand;
    std::vector<const Step*> on;
    for (int round = 0; round < 4; ++round) {
        on.clear();
        for (const Step& s : steps)
            if ((sign >= 0 ? s.sign > 0 : s.sign < 0) && std::abs(s.y - line.row(s.x)) < band)
                on.push_back(&s);
        if (static_cast<int>(on.size()) < kLeastColumns)
            return std::nullopt;
        line = leastSquares(on);
        std::vector<double> deviations;
        deviations.reserve(on.size());
        for (const Step* s : on)
            deviations.push_back(std::abs(s->y - line.row(s->x)));
        band = std::max(0.75, 3.0 * 1.4826 * median(deviations));
    }
    if (std::abs(line.slope) > maxSlope)
        return std::nullopt;

    std::vector<double> residuals, spreads;
    double sxx = 0.0, rss = 0.0;
    for (const Step* s : on) {
        const double r = s->y - line.row(s->x);
        residuals.push_back(r);
        spreads.push_back(s->spread);
        rss += r * r;
        sxx += (s->x - line.referenceX) * (s->x - line.referenceX);
    }
    const double n = static_cast<double>(on.size());
    // Every column's step of a level line falls at the same place in its pixel, so their
    // placement error is shared: the variance is at least that of one placement.
    const double variance = residualVariance(residuals, 2);
    SubstrateLine out;
    out.referenceX = line.referenceX;
    out.height = line.height;
    out.slope = line.slope;
    out.heightSigma = std::sqrt(std::max(variance / n, kEdgePlacementAccuracy * kEdgePlacementAccuracy / 4.0));
    out.slopeSigma = sxx > 0.0 ? std::sqrt(variance / sxx) : 0.0;
    out.edgeSpread = median(spreads);
    out.samples = static_cast<int>(on.size());
    return out;
}

} // namespace

SubstrateLineCandidates::SubstrateLineCandidates(const cv::Mat& image, const LineSearch& search)
    : image_(image), search_(search)
{
    checkGrey(image);
    const double maxSlope = std::tan((search.maxTiltDegrees + 0.5) / kLineDegPerRad);
    const double tiltReach = maxSlope * image.cols / 2.0;
    const int top = std::max(4, static_cast<int>(std::floor(search.expectedRow - search.reach - tiltReach - 2.0)));
    const int bottom =
        std::min(image.rows - 5, static_cast<int>(std::ceil(search.expectedRow + search.reach + tiltReach + 2.0)));
    steps_ = columnSteps(image, top, bottom, search);
}

std::optional<SubstrateLine> SubstrateLineCandidates::next()
{
    const std::optional<SubstrateLine> line = bestLine(steps_, image_, search_);
    if (line) // the next candidate from the steps off this line
        std::erase_if(steps_, [&](const Step& s) { return std::abs(s.y - line->rowAt(s.x)) < 2.0 * kInlierBand; });
    return line;
}

std::optional<SubstrateLine> refineSubstrateLine(const cv::Mat& image, const SubstrateLine& line, const LineSearch& search)
{
    checkGrey(image);
    // Only the rows about the line are searched, so that no stronger step elsewhere hides it.
    const double ends[2] = {line.rowAt(0.0), line.rowAt(image.cols - 1.0)};
    const int top = std::max(4, static_cast<int>(std::floor(std::min(ends[0], ends[1]) - 2.0 * kInlierBand)));
    const int bottom = std::min(image.rows - 5, static_cast<int>(std::ceil(std::max(ends[0], ends[1]) + 2.0 * kInlierBand)));
    const std::vector<Step> steps = columnSteps(image, top, bottom, search);
    return bestLine(steps, image, search, LineFit{line.referenceX, line.height, line.slope});
}

std::optional<SubstrateLine> findSubstrateLine(const cv::Mat& image, const LineSearch& search)
{
    return SubstrateLineCandidates(image, search).next();
}

} // namespace nembra
