// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the pendant-drop search on rendered drops: the whole search of one frame
// (edge extraction and grid walk), the whole measurement of one frame with the standard and
// the refined method, and single model evaluations.

#include "../tests/engine/real_pendant_picture.h"
#include "GreyConversion.h"
#include "ImageProcessing.h"
#include "PendantDropAnalyser.h"
#include "PendantRun.h"
#include "SyntheticDrop.h"

#include <benchmark/benchmark.h>

namespace {

using namespace nembra;

// A drop drawn by the ground-truth generator on a 720 x 720 picture, its ROI prepared as
// the analysis prepares it.
PendantRunInputs inputsFor(double b, double apexRadius = 120.0)
{
    synth::RenderStyle style;
    style.width = 720;
    style.height = 720;
    synth::PendantDrop drop;
    drop.b = b;
    drop.apexRadiusPx = apexRadius;
    drop.needleFraction = 0.45;
    synth::PendantTruth truth;
    PrepareOptions options;
    const cv::Mat frame = synth::renderPendant(drop, style, &truth);
    options.roi = {truth.roi.x, truth.roi.y, truth.roi.width, truth.roi.height};
    PendantRunInputs inputs;
    inputs.roi_image = prepareFrame(frame, options).roiImage;
    inputs.drop_density = 0.998;
    inputs.air_density = 0.00126;
    inputs.mm_per_pixel = 0.01;
    return inputs;
}

// The drop of a benchmark's first two arguments: B in hundredths (larger B walk further
// through the grid) and the apex radius in pixels.
PendantRunInputs inputsForArguments(const benchmark::State& state)
{
    return inputsFor(static_cast<double>(state.range(0)) / 100.0, static_cast<double>(state.range(1)));
}

// The whole measurement of one frame as the run does it (pendAnaLoop), once per iteration;
// the last result.
auto measureEachIteration(benchmark::State& state, const PendantRunInputs& inputs)
{
    decltype(pendAnaLoop(inputs)) result;
    for (auto _ : state) {
        result = pendAnaLoop(inputs);
        benchmark::DoNotOptimize(result);
    }
    return result;
}

void BM_PendAnaLoop(benchmark::State& state)
{
    const PendantRunInputs inputs = inputsForArguments(state);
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

// The whole measurement of one frame. Third argument: refined 0/1.
void BM_PendantFrame(benchmark::State& state)
{
    PendantRunInputs inputs = inputsForArguments(state);
    inputs.method = state.range(2) != 0 ? MeasurementMethod::Refined : MeasurementMethod::Standard;
    const auto result = measureEachIteration(state, inputs);
    state.counters["best b"] = result ? result->best_b : 0.0;
    state.SetLabel(methodName(inputs.method));
}
BENCHMARK(BM_PendantFrame)
    ->ArgsProduct({{20, 25, 32}, {120}, {0, 1}})
    ->Args({33, 200, 0})
    ->Args({33, 200, 1})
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

// The photographed water drop with the ROI, scale and densities of its data set: the
// search alone, as the window's worker runs it.
void BM_PendAnaLoopRealPicture(benchmark::State& state)
{
    const auto real = testing::loadRealPendantPicture(NEMBRA_REAL_DATA_DIR);
    if (!real) {
        state.SkipWithError("no real pendant picture");
        return;
    }
    const cv::Rect& region = real->dropRegion;
    PrepareOptions options;
    options.roi = {double(region.x), double(region.y), double(region.width), double(region.height)};
    PendantRunInputs inputs;
    inputs.roi_image = prepareFrame(toGrey(real->picture), options).roiImage;
    inputs.drop_density = real->dropDensity;
    inputs.air_density = real->airDensity;
    inputs.mm_per_pixel = real->mmPerPixel;
    const auto result = measureEachIteration(state, inputs);
    state.counters["mN/m"] = result ? result->surface_tension : 0.0;
}
BENCHMARK(BM_PendAnaLoopRealPicture)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
