// SPDX-License-Identifier: GPL-3.0-or-later
#include "PendantRun.h"

#include "EdgeAnalyser.h"
#include "EngineError.h"
#include "PendantRefinement.h"
#include "SubpixelEdges.h"

#include <algorithm>
#include <limits>

namespace nembra {

namespace {

// Measures a pendant drop by scoring model drops against its edge and turning the best radius and
// B into a surface tension. pendAnaLoop extracts the edges, lets searchPendantDrop walk the grid
// through searchPendantGrid, and for the Refined method hands the winner to refineResult.
// pendGetEdgesAndFit repeats the edge extraction and one fit with stored values for drawing. Edge
// x values are relative to middleX while y stays an ROI row, and radii stay in pixels until
// pendantSurfaceTension converts them.
constexpr double kStartingGridError = 10.0;

// Breaking ties in y by x makes the order independent of the input order, which std::sort does not
// preserve for equal elements.
bool byRowThenX(const cv::Point2f& a, const cv::Point2f& b)
{
    return a.y < b.y || (a.y == b.y && a.x < b.x);
}

// Unvisited cells count too, so the minimum stays at or below kStartingGridError until every cell
// has been overwritten. An empty grid gives infinity.
double gridMinimum(const std::vector<std::vector<double>>& grid)
{
    double minimum = std::numeric_limits<double>::infinity();
    for (const auto& row : grid)
        for (double cell : row)
            minimum = std::min(minimum, cell);
    return minimum;
}

// The row must hold at least one cell, because the iterator is dereferenced unchecked.
double rowMinimum(const std::vector<double>& row)
{
    return *std::min_element(row.begin(), row.end());
}

std::vector<cv::Point2d> toFrame(const std::vector<cv::Point2f>& points, double dx, double dy)
{
    std::vector<cv::Point2d> shifted;
    shifted.reserve(points.size());
    for (const cv::Point2f& p : points)
        shifted.emplace_back(p.x + dx, p.y + dy);
    return shifted;
}

std::vector<cv::Point2d> toFrame(const std::vector<cv::Point2d>& points, double dx, double dy)
{
    std::vector<cv::Point2d> shifted;
    shifted.reserve(points.size());
    for (const cv::Point2d& p : points)
        shifted.emplace_back(p.x + dx, p.y + dy);
    return shifted;
}

// Replaces the grid's values with those of the continuous fit that starts from them, when
// it settles. The grid puts the model's apex on the lowest row of the right edge and its
// axis on the drop's middle column.
void refineResult(PendantRunResult& result, const cv::Mat& roiImage, const PendantEdges& edges,
                  const PendantConditions& conditions, int threshold1, int threshold2)
{
    std::vector<cv::Point2d> points = subpixelEdges(roiImage, getEdges(roiImage, threshold1, threshold2));
    for (cv::Point2d& p : points)
        p.x -= edges.features.middleX;
    double lowest = -std::numeric_limits<double>::infinity();
    for (const cv::Point2f& p : edges.right)
        lowest = std::max(lowest, static_cast<double>(p.y));
    const PendantRefinementStart start{result.best_rad, result.best_b, 0.0, lowest};
    const auto fit = refinePendantFit(points, dropTopRow(edges.left, edges.right), start, conditions.m_per_pixel);
    if (!fit)
        return;
    result.best_rad = fit->radius;
    result.best_b = fit->b;
    result.surface_tension = pendantSurfaceTension(fit->b, fit->radius, conditions);
    result.rmse = fit->rmse;
    result.drop_volume = fit->volume;
    result.method = MeasurementMethod::Refined;
    result.surface_tension_uncertainty = fit->tensionRelativeUncertainty * result.surface_tension;
}

} // namespace

double pendantSurfaceTension(double b, double radius, const PendantConditions& conditions)
{
    // Grams per millilitre times 1000 are kilograms per cubic metre.
    const double deltaRho = (conditions.drop_density - conditions.air_density) * 1000.0;
    const double apexRadius = radius * conditions.m_per_pixel;
    // The last factor turns N/m into mN/m. With a density difference of 996.8 kg/m^3, a radius of
    // 150 px at 1e-5 m per pixel and B = 0.3, this is 996.8 * 9.80665 * 0.0015^2 / 0.3 * 1000,
    // about 73.3 mN/m. The radius enters squared, so an error of 1 % in it shifts the result by
    // about 2 %. B must not be zero.
    return deltaRho * GRAVITY * apexRadius * apexRadius / b * 1000.0;
}

// Takes radius before b, whereas getFitFromEdges and pendantSurfaceTension take b first; all are
// doubles, so a swap would compile unnoticed.
PendantFitResult pendantFit(const EdgeSide& left, const EdgeSide& right, double radius, double b,
                            const PendantConditions& conditions)
{
    PendantFitResult fit = getFitFromEdges(b, radius, conditions.m_per_pixel, left, right);
    fit.surface_tension = pendantSurfaceTension(b, radius, conditions);
    return fit;
}

PendantEdges pendGetEdges(const cv::Mat& roiImage, int threshold1, int threshold2)
{
    const EdgePoints points = getEdges(roiImage, threshold1, threshold2);
    PendantEdges edges;
    // The features come first because middleX decides where the outline is split into its sides.
    edges.features = getDropFeatures(points);
    auto [left, right] = getLeftAndRightEdges(points, edges.features.middleX, 0.0);
    std::sort(left.begin(), left.end(), byRowThenX);
    std::sort(right.begin(), right.end(), byRowThenX);
    edges.left = std::move(left);
    edges.right = std::move(right);
    return edges;
}

PendantGridSearch searchPendantGrid(std::size_t rows, std::size_t cols,
                                    const std::function<PendantFitResult(std::size_t, std::size_t)>& evaluate)
{
    PendantGridSearch search;
    // Starting at 10 rather than infinity makes 10 pixels the limit for a match: a first cell with
    // error 12 is not the minimum while other cells still hold 10, and it ends its row.
    search.rmse_grid.assign(rows, std::vector<double>(cols, kStartingGridError));
    auto& grid = search.rmse_grid;
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < cols; ++j) {
            PendantFitResult fit = evaluate(i, j);
            ++search.evaluations;
            const double rmse = fit.rmse;
            // The error is stored before the comparisons, so both minima include the current cell
            // and "not larger than the minimum" means it equals the minimum.
            grid[i][j] = rmse;
            if (rmse <= gridMinimum(grid)) {
                search.best_row = i;
                search.best_col = j;
                // fit is moved from here, so the error was copied to rmse beforehand.
                search.best_fit = std::move(fit);
            } else if (rmse > rowMinimum(grid[i])) {
                // Assumes the error falls and then rises along B: with 4 as the best so far, a row
                // giving 6, 5, 5.5 ends at its third cell.
                break;
            }
        }
        // Row minima of 3.0, 2.1 and 2.4 end the search after the third row. Two successive rows
        // abandoned at their first cell both keep the minimum 10, which is not larger, so the walk
        // goes on.
        if (i > 0 && rowMinimum(grid[i]) > rowMinimum(grid[i - 1]))
            break;
    }
    return search;
}

PendantSearchOutcome searchPendantDrop(const EdgeSide& left, const EdgeSide& right, double halfWidth,
                                       const PendantConditions& conditions, int framenum,
                                       const PendSettings& settings)
{
    // The dimensionless model depends on B only; integrate each B once per search.
    std::vector<std::optional<DropProfile>> profiles(settings.b_list.size());
    // Where the drop meets the needle depends on the edges alone.
    const std::optional<double> dropTop =
        left.empty() && right.empty() ? std::nullopt : std::optional<double>(dropTopRow(left, right));
    // Profiles are integrated on first use, so a B the walk never reaches costs nothing. The
    // surface tension is left out here and added for the winner alone.
    const auto evaluate = [&](std::size_t i, std::size_t j) {
        if (!profiles[j])
            profiles[j] = integrateDropProfile(settings.b_list[j]);
        const double radius = settings.rad_list[i] * halfWidth;
        return getFitFromProfile(*profiles[j], radius, conditions.m_per_pixel, left, right, dropTop);
    };

    PendantSearchOutcome outcome;
    outcome.grid = searchPendantGrid(settings.rad_list.size(), settings.b_list.size(), evaluate);
    // searchPendantGrid sets best_row, best_col and best_fit together, so this one test covers all
    // three.
    if (outcome.grid.best_fit) {
        const std::size_t i = *outcome.grid.best_row;
        const std::size_t j = *outcome.grid.best_col;
        const double radius = settings.rad_list[i] * halfWidth;
        const double b = settings.b_list[j];
        // A reference, so the surface tension also reaches the fit kept in outcome.grid.
        PendantFitResult& best = *outcome.grid.best_fit;
        best.surface_tension = pendantSurfaceTension(b, radius, conditions);

        PendantRunResult result;
        result.framenum = framenum;
        result.surface_tension = *best.surface_tension;
        result.rmse = best.rmse;
        result.best_rad = radius;
        result.best_b = b;
        result.drop_volume = best.volume;
        outcome.result = result;
    }
    return outcome;
}

std::optional<PendantRunResult> pendAnaLoop(const PendantRunInputs& inputs, const PendSettings& settings)
{
    const PendantEdges edges = pendGetEdges(inputs.roi_image, inputs.threshold1, inputs.threshold2);
    // Calibration arrives in millimetres per pixel, and the fit needs metres: 0.01 becomes 1e-5.
    const PendantConditions conditions{inputs.drop_density, inputs.air_density, inputs.mm_per_pixel / 1000.0};
    std::optional<PendantRunResult> result =
        searchPendantDrop(edges.left, edges.right, edges.features.halfWidth, conditions, inputs.framenum, settings)
            .result;
    if (result && inputs.method == MeasurementMethod::Refined)
        refineResult(*result, inputs.roi_image, edges, conditions, inputs.threshold1, inputs.threshold2);
    return result;
}

PendantFitDisplay pendGetEdgesAndFit(const PendantRunInputs& inputs, const std::optional<PendantRunResult>& storedResult,
                                     double roiOriginX, double roiOriginY)
{
    // Runs before the check for a stored result, so a failed edge extraction is the error reported
    // when both apply.
    const PendantEdges edges = pendGetEdges(inputs.roi_image, inputs.threshold1, inputs.threshold2);
    if (!storedResult)
        throw EngineError("Fit error: Cannot fit to data");

    const PendantConditions conditions{inputs.drop_density, inputs.air_density, inputs.mm_per_pixel / 1000.0};
    const PendantFitResult fit =
        pendantFit(edges.left, edges.right, storedResult->best_rad, storedResult->best_b, conditions);

    // Only x gets middleX back, since rows were never shifted. With an ROI origin of 100 and
    // middleX of 250.5, an edge x of -40 is drawn at 310.5.
    const double dx = roiOriginX + edges.features.middleX;
    const double dy = roiOriginY;
    PendantFitDisplay display;
    display.left_edge = toFrame(fit.left_edge, dx, dy);
    display.closest_left = toFrame(fit.closest_left, dx, dy);
    display.right_edge = toFrame(fit.right_edge, dx, dy);
    display.closest_right = toFrame(fit.closest_right, dx, dy);
    // pendantFit has always filled this in by the time it returns.
    display.surface_tension = *fit.surface_tension;
    display.rmse = fit.rmse;
    display.radius = storedResult->best_rad;
    display.b = storedResult->best_b;
    return display;
}

} // namespace nembra
