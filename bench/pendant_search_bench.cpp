// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the pendant-drop search on rendered drops: the whole search of one frame
// (edge extraction and grid walk), and single model evaluations.

#include "../tests/engine/pendant_synthetic_drop.h"

#include "PendantDropAnalyser.h"
#include "PendantRun.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

using namespace nembra;

PendantRunInputs inputsFor(double b, double apexRadius = 120.0)
{
    const testing::SyntheticPendantDrop drop = testing::renderPendantDrop(b, apexRadius);
    PendantRunInputs inputs;
    inputs.roi_image = drop.roiImage;
    inputs.drop_density = 0.998;
    inputs.air_density = 0.00126;
    inputs.mm_per_pixel = 0.01;
    return inputs;
}

// Arguments: B in hundredths (larger B walk further through the grid) and the apex
// radius in pixels.
void BM_PendAnaLoop(benchmark::State& state)
{
    const PendantRunInputs inputs =
        inputsFor(static_cast<double>(state.range(0)) / 100.0, static_cast<double>(state.range(1)));
    const PendSettings settings;
    int evaluations = 0;
    for (auto _ : state) {
        const PendantEdges edges = pendGetEdges(inputs.roi_image, inputs.threshold1, inputs.threshold2);
        const PendantSearchOutcome outcome =
            searchPendantDrop(edges.left, edges.right, edges.features.halfWidth,
                              {inputs.drop_density, inputs.air_density, inputs.mm_per_pixel / 1000.0}, 0, settings);
        evaluations = outcome.grid.evaluations;
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["evaluations"] = evaluations;
}
BENCHMARK(BM_PendAnaLoop)
    ->Args({20, 120})
    ->Args({25, 120})
    ->Args({32, 120})
    ->Args({32, 150})
    ->Args({33, 200})
    ->Unit(benchmark::kMillisecond);

void BM_GetFitFromEdges(benchmark::State& state)
{
    const PendantRunInputs inputs = inputsFor(0.25);
    const PendantEdges edges = pendGetEdges(inputs.roi_image, inputs.threshold1, inputs.threshold2);
    for (auto _ : state)
        benchmark::DoNotOptimize(getFitFromEdges(0.25, 0.95 * edges.features.halfWidth, 1e-5, edges.left, edges.right));
    state.counters["edge points"] = static_cast<double>(edges.left.size() + edges.right.size());
}
BENCHMARK(BM_GetFitFromEdges)->Unit(benchmark::kMicrosecond);

void BM_IntegrateDropProfile(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(integrateDropProfile(0.25));
}
BENCHMARK(BM_IntegrateDropProfile)->Unit(benchmark::kMicrosecond);

// The photographed water drop (OpenDrop's example picture): its data set's drop region as
// the ROI, the scale from the needle's 0.7176 mm over its width on row 86 (the middle of
// the data set's needle region), water against air. The search alone, as the window's
// worker runs it.
void BM_PendAnaLoopRealPicture(benchmark::State& state)
{
    const cv::Mat picture = cv::imread(std::string(NEMBRA_REAL_DATA_DIR) + "/opendrop/water_in_air001.png");
    if (picture.empty()) {
        state.SkipWithError("no real pendant picture");
        return;
    }
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    int first = -1, last = -1;
    for (int x = 407; x < 407 + 203; ++x)
        if (grey.at<unsigned char>(86, x) < 100) {
            first = first < 0 ? x : first;
            last = x;
        }
    cv::Mat prepared;
    cv::GaussianBlur(grey, prepared, cv::Size(3, 3), 0);
    prepared = 255 - prepared;
    PendantRunInputs inputs;
    inputs.roi_image = prepared(cv::Rect(279, 185, 453, 503)).clone();
    inputs.drop_density = 1.0;
    inputs.air_density = 0.0;
    inputs.mm_per_pixel = 0.7176 / (last - first + 1);
    double tension = 0;
    for (auto _ : state) {
        const auto result = pendAnaLoop(inputs);
        tension = result ? result->surface_tension : 0.0;
        benchmark::DoNotOptimize(result);
    }
    state.counters["mN/m"] = tension;
}
BENCHMARK(BM_PendAnaLoopRealPicture)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
