// SPDX-License-Identifier: GPL-3.0-or-later
// Per-frame cost of the contact-angle path: analyseFrame on a 960 x 540 ROI of a synthetic
// drop, with the standard and the refined measurement (which also reads the rows below the
// ROI, where it finds the substrate line), and the frame preparation of a 1920 x 1080 frame. The CPU column counts every thread
// of the process (OpenCV splits Canny, blur and warp over its pool). Each prepared frame gets
// fresh multi-megabyte buffers, so the figures include what the allocator and the kernel
// charge for them.
#include "ContactAngleAnalyser.h"
#include "ImageProcessing.h"
#include "RefinedContactAngle.h"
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
    // A base of 500 px up to 90 degrees (a 10-degree cap is 22 px high), a sphere of radius 250
    // above, as the accuracy table's drops.
    const double radius = angle <= 90.0 ? 250.0 / std::sin(angle * std::numbers::pi / 180.0) : 250.0;
    const FullHdDrop drop = fullHdDrop(angle, radius);
    const MeasurementMethod method = state.range(1) != 0 ? MeasurementMethod::Refined : MeasurementMethod::Standard;
    // The refined measurement reads the rows below the ROI too, where it looks for the line.
    PrepareOptions options;
    options.roi = drop.roi;
    if (method == MeasurementMethod::Refined)
        options.rowsBelow = refinedRowsBelow(drop.roi.width);
    const PreparedFrame prepared = prepareFrame(drop.frame, options);
    const cv::Mat& roiImage = prepared.roiImage;
    const cv::Mat& image = method == MeasurementMethod::Refined ? prepared.extendedRoiImage : roiImage;
    ContactOptions contact;
    contact.method = method;
    contact.roiRows = roiImage.rows;
    const AnalyserContact analyser;
    int fitType = -1;
    for (auto _ : state) {
        const ContactAngleResult r = analyser.analyseFrame(image, 0, contact);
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
