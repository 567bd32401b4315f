// SPDX-License-Identifier: GPL-3.0-or-later
// nembra-ca analyse on a 300-frame 1920 x 1080 Motion-JPEG video, against decoding the
// same video alone. Frame rates are reported as the counter "frames/s".

#include "SyntheticDrop.h"

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 300;

struct Video {
    fs::path folder;
    fs::path path;
    std::string roi;
};

// Drawn once per process: a sessile drop whose angle goes from 60 to 120 degrees.
const Video& video()
{
    static const Video v = [] {
        Video out;
        out.folder = fs::temp_directory_path() / ("nembra-cli-bench-" + std::to_string(getpid()));
        fs::create_directories(out.folder);
        out.path = out.folder / "drop.avi";
        nembra::synth::RenderStyle style; // 1920 x 1080
        style.noiseSigma = 2.0;
        cv::VideoWriter writer(out.path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0,
                               cv::Size(style.width, style.height), true);
        nembra::synth::SessileDrop drop;
        nembra::synth::SessileTruth truth;
        for (int i = 0; i < kFrames; ++i) {
            drop.contactAngleDeg = 60.0 + 60.0 * i / (kFrames - 1);
            style.seed = static_cast<std::uint64_t>(i + 1);
            cv::Mat colour;
            cv::cvtColor(nembra::synth::renderSessile(drop, style, &truth), colour, cv::COLOR_GRAY2BGR);
            writer.write(colour);
        }
        // The last drop is the tallest and widest.
        std::ostringstream roi;
        roi << truth.roi.x << "," << truth.roi.y << "," << truth.roi.width << "," << truth.roi.height;
        out.roi = roi.str();
        return out;
    }();
    return v;
}

void BM_DecodeOnly(benchmark::State& state)
{
    const Video& v = video();
    for (auto _ : state) {
        cv::VideoCapture capture(v.path.string());
        cv::Mat frame;
        int frames = 0;
        while (capture.read(frame))
            ++frames;
        if (frames != kFrames)
            state.SkipWithError("the video did not decode completely");
        benchmark::DoNotOptimize(frame.data);
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}

void BM_CommandLine(benchmark::State& state)
{
    const Video& v = video();
    const fs::path output = v.folder / "out.csv";
    const std::string command = std::string("'") + NEMBRA_CLI_PATH + "' analyse '" + v.path.string() + "' --roi "
                                + v.roi + " --jobs " + std::to_string(state.range(0)) + " --output '"
                                + output.string() + "' --force";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("nembra-ca failed");
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}

// The fixed cost of starting the program (loading its shared libraries), included in
// every BM_CommandLine run.
void BM_CommandLineStartup(benchmark::State& state)
{
    const std::string command = std::string("'") + NEMBRA_CLI_PATH + "' --help >/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("nembra-ca failed");
    }
}

} // namespace

BENCHMARK(BM_CommandLineStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CommandLine)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(fs::temp_directory_path() / ("nembra-cli-bench-" + std::to_string(getpid())), ignored);
    return 0;
}
