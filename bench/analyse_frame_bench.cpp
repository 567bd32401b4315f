// SPDX-License-Identifier: GPL-3.0-or-later
// Per-frame cost of the contact-angle path: analyseFrame on a 960 x 540 ROI of a synthetic
// drop, with the standard and the refined measurement, and the frame preparation of a 1920 x 1080 frame. The CPU column counts every thread
// of the process (OpenCV splits Canny, blur and warp over its pool). Each prepared frame gets
// fresh multi-megabyte buffers, so the figures include what the allocator and the kernel
// charge for them.
#include "ContactAngleAnalyser.h"
#include "ImageProcessing.h"
#include "SyntheticDrop.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

using namespace nembra;

namespace {

struct FullHdDrop {
    cv::Mat frame;
    RoiRect roi;
};

// A full-HD frame with a drop of the given angle on a sphere of the given radius, standing
// on a substrate at row 800, and a 960 x 540 ROI ending two rows above it.
FullHdDrop fullHdDrop(double angle, double radius)
{
    synth::SessileDrop drop;
    drop.contactAngleDeg = angle;
    drop.baseWidthPx = 2.0 * radius * std::sin(angle * std::numbers::pi / 180.0);
    drop.substrateY = 800.0;
    return {synth::renderSessile(drop, synth::RenderStyle{}), {480.0, 800.0 - 2.0 - 540.0, 960.0, 540.0}};
}

void BM_AnalyseFrame(benchmark::State& state)
{
    const double angle = static_cast<double>(state.range(0));
    const double radius = angle < 90.0 ? 300.0 : 220.0;
    const FullHdDrop drop = fullHdDrop(angle, radius);
    PrepareOptions options;
    options.roi = drop.roi;
    const cv::Mat roiImage = prepareFrame(drop.frame, options).roiImage;
    const AnalyserContact analyser;
    const MeasurementMethod method = state.range(1) != 0 ? MeasurementMethod::Refined : MeasurementMethod::Standard;
    int fitType = -1;
    for (auto _ : state) {
        const ContactAngleResult r = analyser.analyseFrame(roiImage, 0, method);
        fitType = r.fitType;
        benchmark::DoNotOptimize(r.angle1);
    }
    state.counters["fit_type"] = fitType;
    state.SetLabel(std::to_string(roiImage.cols) + "x" + std::to_string(roiImage.rows) + " "
                   + methodName(method));
}
// (contact angle, refined 0/1)
BENCHMARK(BM_AnalyseFrame)
    ->ArgsProduct({{10, 30, 60, 90, 150}, {0, 1}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_PrepareFrame(benchmark::State& state)
{
    const FullHdDrop drop = fullHdDrop(90.0, 220.0);
    PrepareOptions options;
    options.roi = drop.roi;
    options.rotation = static_cast<double>(state.range(0)) / 10.0;
    if (state.range(1) != 0)
        options.binaryThreshold = 128;
    for (auto _ : state) {
        const PreparedFrame p = prepareFrame(drop.frame, options);
        benchmark::DoNotOptimize(p.roiImage.data);
    }
}
// (rotation in tenths of a degree, binary threshold on/off)
BENCHMARK(BM_PrepareFrame)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({15, 0})
    ->Args({15, 1})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
