// SPDX-License-Identifier: GPL-3.0-or-later
#include "SubstrateLine.h"

#include "EngineError.h"
#include "FitUncertainty.h"
#include "ImageProcessing.h"
#include "SubpixelEdges.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <type_traits>

namespace nembra {

namespace {

constexpr double kLineDegPerRad = 180.0 / std::numbers::pi;
constexpr int kLeastColumns = 8;
constexpr double kLeastStep = 6.0;   // grey levels between the rows either side of a step
constexpr double kInlierBand = 1.5;  // pixels from a trial line that count as on it
constexpr int kTrials = 150;
constexpr double kRoughRowError = 1.0; // pixels: how far a step's rough row may lie from its placed one

using Step = SubstrateStep;

// Each column's strongest vertical step within rows [top, bottom]: the difference between the
// rows below and above, summed over the column and its two neighbours against noise, its row
// (-1 where no row differs), and the differences one row above and below it, which place it
// roughly within its row. The differences are in the image's own levels, whole numbers, so
// the sums are exact; `scale` of them make one 8-bit level (greyLevelScale: 1, or 257 for a
// 16-bit image).
struct ColumnStrongest {
    std::vector<int> difference, row, before, after;
    double scale = 1.0;
};

// Pixel is uchar for an 8-bit image, std::uint16_t for a 16-bit one read at its full depth.
template <typename Pixel>
ColumnStrongest strongestSteps(const cv::Mat& image, int top, int bottom)
{
    constexpr bool eightBit = std::is_same_v<Pixel, uchar>;
    const auto cols = static_cast<std::size_t>(image.cols);
    ColumnStrongest out{std::vector<int>(cols, 0), std::vector<int>(cols, -1), std::vector<int>(cols, 0),
                        std::vector<int>(cols, 0), greyLevelScale(image.depth())};
    // An 8-bit image eight columns at a time in 16-bit lanes: a difference of three 8-bit
    // columns fits, and so does a row of any picture the program takes. The columns a whole
    // vector does not cover, a picture too tall and a 16-bit image, whose differences do not
    // fit such lanes, go one at a time through the same steps.
    const bool lanes = eightBit && image.rows < 32000;
    std::vector<short> step(cols + 8, 0), strength(cols, 0), difference(cols, 0), row(cols, -1), before(cols, 0),
        after(cols, 0), last(cols, 0);
    constexpr std::size_t kLanes = 8;
    const std::size_t vectorEnd = lanes && cols > kLanes + 1 ? 1 + (cols - 2) / kLanes * kLanes : 1;
    std::vector<int> wide(cols, 0), wideStrength(cols, 0), wideRow(cols, -1), wideBefore(cols, 0), wideAfter(cols, 0),
        wideLast(cols, 0), wideStep(cols, 0);
    for (int y = top - 1; y <= bottom + 1; ++y) {
        const Pixel* above = image.ptr<Pixel>(y - 1);
        const Pixel* below = image.ptr<Pixel>(y + 1);
        const bool inBand = y >= top && y <= bottom;
        if constexpr (eightBit) {
            std::size_t x = 0;
            for (; lanes && x + kLanes <= cols; x += kLanes)
                cv::v_store(&step[x], cv::v_reinterpret_as_s16(cv::v_load_expand(below + x))
                                          - cv::v_reinterpret_as_s16(cv::v_load_expand(above + x)));
            for (; x < cols; ++x)
                step[x] = static_cast<short>(static_cast<int>(below[x]) - static_cast<int>(above[x]));
            for (x = vectorEnd - 1; x < cols; ++x)
                wideStep[x] = step[x];
        } else {
            for (std::size_t x = 0; x < cols; ++x)
                wideStep[x] = static_cast<int>(below[x]) - static_cast<int>(above[x]);
        }
        const cv::v_int16x8 here = cv::v_setall_s16(static_cast<short>(lanes ? y : 0));
        const cv::v_int16x8 previousRow = cv::v_setall_s16(static_cast<short>(lanes ? y - 1 : 0));
        const cv::v_int16x8 band = cv::v_setall_s16(inBand ? -1 : 0);
        for (std::size_t x = 1; x < vectorEnd; x += kLanes) {
            const cv::v_int16x8 d = cv::v_load(&step[x - 1]) + cv::v_load(&step[x]) + cv::v_load(&step[x + 1]);
            const cv::v_int16x8 r = cv::v_load(&row[x]);
            cv::v_store(&after[x], cv::v_select(r == previousRow, d, cv::v_load(&after[x])));
            const cv::v_int16x8 magnitude = cv::v_reinterpret_as_s16(cv::v_absdiff(d, cv::v_setzero_s16()));
            const cv::v_int16x8 largest = cv::v_load(&strength[x]);
            const cv::v_int16x8 stronger = band & (magnitude > largest);
            cv::v_store(&strength[x], cv::v_select(stronger, magnitude, largest));
            cv::v_store(&difference[x], cv::v_select(stronger, d, cv::v_load(&difference[x])));
            cv::v_store(&before[x], cv::v_select(stronger, cv::v_load(&last[x]), cv::v_load(&before[x])));
            cv::v_store(&row[x], cv::v_select(stronger, here, r));
            cv::v_store(&last[x], d);
        }
        for (std::size_t x = vectorEnd; x + 1 < cols; ++x) {
            const int d = wideStep[x - 1] + wideStep[x] + wideStep[x + 1];
            if (wideRow[x] == y - 1)
                wideAfter[x] = d;
            if (inBand && std::abs(d) > wideStrength[x]) {
                wideStrength[x] = std::abs(d);
                wide[x] = d;
                wideRow[x] = y;
                wideBefore[x] = wideLast[x];
            }
            wideLast[x] = d;
        }
    }
    for (std::size_t x = 1; x + 1 < cols; ++x) {
        const bool vectored = x < vectorEnd;
        out.difference[x] = vectored ? difference[x] : wide[x];
        out.row[x] = vectored ? row[x] : wideRow[x];
        out.before[x] = vectored ? before[x] : wideBefore[x];
        out.after[x] = vectored ? after[x] : wideAfter[x];
    }
    return out;
}

// strongestSteps for the image's depth, 8-bit or 16-bit.
ColumnStrongest strongestStepsAtDepth(const cv::Mat& image, int top, int bottom)
{
    return image.depth() == CV_16U ? strongestSteps<std::uint16_t>(image, top, bottom)
                                   : strongestSteps<uchar>(image, top, bottom);
}

// The column's step as its strongest difference shows it: at the vertex of the parabola
// through the differences of its row and the rows either side, within half a row.
SubstrateColumn roughColumn(int x, const ColumnStrongest& strongest)
{
    const auto i = static_cast<std::size_t>(x);
    SubstrateColumn c;
    c.x = x;
    c.row = strongest.row[i];
    c.difference = strongest.difference[i] / strongest.scale;
    // In the image's own levels: the vertex lies where it lies at either depth.
    const double a = std::abs(strongest.before[i]), b = std::abs(strongest.difference[i]),
                 d = std::abs(strongest.after[i]);
    const double curvature = a - 2.0 * b + d;
    c.roughY = c.row + (curvature < 0.0 ? std::clamp(0.5 * (a - d) / curvature, -0.5, 0.5) : 0.0);
    return c;
}

// A column's step placed to a fraction of a pixel, or nothing when it is too weak.
std::optional<Step> placeStep(const cv::Mat& image, int x, int row, double difference)
{
    if (row < 0 || std::abs(difference) < 3.0 * kLeastStep)
        return std::nullopt;
    const int sign = difference > 0 ? 1 : -1;
    const auto crossing = placeEdgeAlong(image, cv::Point2d(x, row), cv::Point2d(0.0, sign));
    if (!crossing || crossing->contrast < kLeastStep)
        return std::nullopt;
    return Step{static_cast<double>(x), crossing->point.y, crossing->contrast, crossing->spread, sign};
}

// The column's step placed to a fraction of a pixel, once; nothing when it is too weak.
const SubstrateStep* placedStep(const cv::Mat& image, SubstrateColumn& c)
{
    if (!c.placed) {
        c.placed = true;
        c.step = placeStep(image, c.x, c.row, c.difference);
    }
    return c.step ? &*c.step : nullptr;
}

bool usable(const SubstrateColumn& c)
{
    return c.row >= 0 && std::abs(c.difference) >= 3.0 * kLeastStep;
}

bool excluded(const LineSearch& search, int x)
{
    return search.excludeFrom && search.excludeTo && x >= *search.excludeFrom && x <= *search.excludeTo;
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
// line the robust start is that line. The start needs the steps' rough rows only; the least
// squares place the steps near the line to a fraction of a pixel (placedStep).
std::optional<SubstrateLine> bestLine(const std::vector<SubstrateColumn*>& columns, const cv::Mat& image,
                                      const LineSearch& search, std::optional<LineFit> start = std::nullopt)
{
    if (static_cast<int>(columns.size()) < kLeastColumns)
        return std::nullopt;
    const double maxSlope = std::tan((search.maxTiltDegrees + 0.5) / kLineDegPerRad);
    // The drop stands somewhere in the middle half of the image: there the line is within the
    // reach of the expected row.
    const double quarter = (image.cols - 1) / 4.0;
    const auto withinReach = [&](const LineFit& line) {
        const double a = line.row(quarter) - search.expectedRow, b = line.row(3.0 * quarter) - search.expectedRow;
        const double nearest = a * b <= 0.0 ? 0.0 : std::min(std::abs(a), std::abs(b));
        return nearest <= search.reach + 2.0;
    };
    const auto sign = [](const SubstrateColumn* c) { return c->difference > 0 ? 1 : -1; };

    // Robust start: the line through two steps that most other steps lie near, their
    // strength counted, within the tilt allowed and the reach (rows from the expected row where
    // the drop stands). The substrate shows beside the drop on both
    // sides, so a line scores by the lesser of its support near the image's left and right
    // ends; a stretch of the drop's own outline (the flat top of a wide drop, one flank) is not
    // seen at both.
    const double endWidth = std::max(8.0, 0.2 * image.cols);
    // The steps near the image's left and right ends, which score, by end and the sign of
    // their step.
    struct Ends {
        std::vector<double> x, y, strength;
    } ends[2][2];
    for (SubstrateColumn* c : columns)
        if (c->x < endWidth || c->x > image.cols - 1 - endWidth) {
            const Step* placed = placedStep(image, *c);
            if (!placed)
                continue;
            Ends& e = ends[c->x < endWidth ? 0 : 1][sign(c) > 0 ? 1 : 0];
            e.x.push_back(c->x);
            e.y.push_back(placed->y);
            e.strength.push_back(placed->contrast);
        }
    // A trial line's support at one end: the steps within the inlier band, weighted down
    // towards its edges (a step outside adds nothing).
    const auto support = [](const Ends& e, const LineFit& line) {
        double score = 0.0;
        for (std::size_t i = 0; i < e.x.size(); ++i) {
            const double r = (e.y[i] - line.row(e.x[i])) / kInlierBand;
            score += e.strength[i] * std::max(0.0, 1.0 - r * r);
        }
        return score;
    };
    std::minstd_rand pick(12345u);
    std::uniform_int_distribution<std::size_t> any(0, columns.size() - 1);
    double bestScore = 0.0;
    const bool searching = !start;
    for (int trial = 0; searching && trial < kTrials; ++trial) {
        const SubstrateColumn& a = *columns[any(pick)];
        const SubstrateColumn& b = *columns[any(pick)];
        if (std::abs(b.x - a.x) < 8 || sign(&a) != sign(&b))
            continue;
        const LineFit line{double(a.x), a.roughY, (b.roughY - a.roughY) / (b.x - a.x)};
        if (std::abs(line.slope) > maxSlope || !withinReach(line))
            continue;
        // The lesser of the two ends' support; the second end need not be read when the first
        // cannot beat the best.
        const int s = sign(&a) > 0 ? 1 : 0;
        const double leftSupport = support(ends[0][s], line);
        if (!(leftSupport > bestScore))
            continue;
        const double score = std::min(leftSupport, support(ends[1][s], line));
        if (score > bestScore) {
            bestScore = score;
            start = line;
        }
    }
    if (!start)
        return std::nullopt;

    // Least squares on the steps near the line, the band narrowed to three robust deviations.
    int signs = 0;
    for (const SubstrateColumn* c : columns)
        if (std::abs(c->roughY - start->row(c->x)) < kInlierBand)
            signs += sign(c);
    LineFit line = *start;
    double band = kInlierBand;
    std::vector<const Step*> on;
    for (int round = 0; round < 4; ++round) {
        on.clear();
        for (SubstrateColumn* c : columns) {
            if ((signs >= 0) != (sign(c) > 0) || std::abs(c->roughY - line.row(c->x)) >= band + kRoughRowError)
                continue;
            const Step* s = placedStep(image, *c);
            if (s && std::abs(s->y - line.row(s->x)) < band)
                on.push_back(s);
        }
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
    checkRoiGrey(image);
    const double maxSlope = std::tan((search.maxTiltDegrees + 0.5) / kLineDegPerRad);
    const double tiltReach = maxSlope * image.cols / 2.0;
    const int top = std::max(4, static_cast<int>(std::floor(search.expectedRow - search.reach - tiltReach - 2.0)));
    const int bottom =
        std::min(image.rows - 5, static_cast<int>(std::ceil(search.expectedRow + search.reach + tiltReach + 2.0)));
    columns_.resize(static_cast<std::size_t>(image.cols));
    if (bottom - top + 1 < 3)
        return;
    const ColumnStrongest strongest = strongestStepsAtDepth(image, top, bottom);
    for (int x = 3; x + 3 < image.cols; ++x) {
        SubstrateColumn& c = columns_[static_cast<std::size_t>(x)];
        c = roughColumn(x, strongest);
        if (!excluded(search, x) && usable(c))
            available_.push_back(&c);
    }
}

std::optional<SubstrateLine> SubstrateLineCandidates::next()
{
    const std::optional<SubstrateLine> line = bestLine(available_, image_, search_);
    if (line) // the next candidate from the steps off this line
        std::erase_if(available_, [&](const SubstrateColumn* c) {
            const double y = c->placed && c->step ? c->step->y : c->roughY;
            return std::abs(y - line->rowAt(c->x)) < 2.0 * kInlierBand;
        });
    return line;
}

std::optional<SubstrateLine> SubstrateLineCandidates::refine(const SubstrateLine& line, const LineSearch& search)
{
    // Only the rows about the line are searched, so that no stronger step elsewhere hides it.
    // A column whose strongest step there is the one the candidates found keeps it, placed or
    // not.
    const double ends[2] = {line.rowAt(0.0), line.rowAt(image_.cols - 1.0)};
    const int top = std::max(4, static_cast<int>(std::floor(std::min(ends[0], ends[1]) - 2.0 * kInlierBand)));
    const int bottom =
        std::min(image_.rows - 5, static_cast<int>(std::ceil(std::max(ends[0], ends[1]) + 2.0 * kInlierBand)));
    if (bottom - top + 1 < 3 || columns_.empty())
        return std::nullopt;
    const ColumnStrongest strongest = strongestStepsAtDepth(image_, top, bottom);
    std::vector<SubstrateColumn> fresh;
    fresh.reserve(columns_.size());
    std::vector<SubstrateColumn*> columns;
    for (int x = 3; x + 3 < image_.cols; ++x) {
        if (excluded(search, x))
            continue;
        const auto i = static_cast<std::size_t>(x);
        SubstrateColumn* c = &columns_[i];
        if (strongest.row[i] != c->row) {
            fresh.push_back(roughColumn(x, strongest));
            c = &fresh.back();
        }
        if (usable(*c))
            columns.push_back(c);
    }
    return bestLine(columns, image_, search, LineFit{line.referenceX, line.height, line.slope});
}

std::optional<SubstrateLine> findSubstrateLine(const cv::Mat& image, const LineSearch& search)
{
    return SubstrateLineCandidates(image, search).next();
}

} // namespace nembra
