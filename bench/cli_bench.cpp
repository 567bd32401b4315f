// SPDX-License-Identifier: GPL-3.0-or-later
// nembra-ca analyse on a 300-frame 1920 x 1080 Motion-JPEG video, against decoding the
// same video alone; frame rates are reported as the counter "frames/s". And the program's
// peak memory over 300 and over 3,000 frames of a 640 x 360 video ("peak MiB"; for 3,000
// also the growth per frame beyond the 300-frame run), which must not grow with the length
// of the video.

#include "SyntheticDrop.h"

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <tuple>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 300;

struct Video {
    fs::path path;
    std::string roi;
};

fs::path folder()
{
    return fs::temp_directory_path() / ("nembra-cli-bench-" + std::to_string(getpid()));
}

// Drawn once per process, length (a multiple of 300 frames) and size: a sessile drop whose
// angle goes from 60 to 120 degrees, with noise; a longer video shows each drop for several
// frames in a row.
const Video& video(int frames = kFrames, cv::Size size = {1920, 1080})
{
    static std::map<std::tuple<int, int, int>, Video> made;
    const auto key = std::make_tuple(frames, size.width, size.height);
    const auto found = made.find(key);
    if (found != made.end())
        return found->second;
    Video out;
    fs::create_directories(folder());
    out.path = folder() / ("drop-" + std::to_string(frames) + "-" + std::to_string(size.width) + ".avi");
    nembra::synth::RenderStyle style;
    style.width = size.width;
    style.height = size.height;
    style.noiseSigma = 2.0;
    cv::VideoWriter writer(out.path.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0,
                           cv::Size(style.width, style.height), true);
    nembra::synth::SessileDrop drop;
    drop.baseWidthPx = 400.0 * size.width / 1920.0;
    nembra::synth::SessileTruth truth;
    for (int k = 0; k < kFrames; ++k) {
        drop.contactAngleDeg = 60.0 + 60.0 * k / (kFrames - 1);
        style.seed = static_cast<std::uint64_t>(k + 1);
        cv::Mat colour;
        cv::cvtColor(nembra::synth::renderSessile(drop, style, &truth), colour, cv::COLOR_GRAY2BGR);
        for (int repeat = 0; repeat < frames / kFrames; ++repeat)
            writer.write(colour);
    }
    // The last drop is the tallest and widest.
    out.roi = nembra::synth::roiArgument(truth.roi);
    return made.emplace(key, out).first->second;
}

void BM_DecodeOnly(benchmark::State& state)
{
    const Video& v = video();
    for (auto _ : state) {
        cv::VideoCapture capture(v.path.string(), cv::CAP_FFMPEG);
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
    const fs::path output = folder() / "out.csv";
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

// Peak resident memory of one nembra-ca run (a child process), in kibibytes; 0 when it failed.
long peakKiB(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::vector<std::string> copies = args;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    return usage.ru_maxrss;
}

// Argument: the number of frames. The output is CSV, whose rows must wait for the whole
// table before they are written. The frames are 640 x 360, so that a frame buffer more or
// less at the moment of the peak (0.7 MB) does not hide what the rows take; the smallest
// peak of the runs is reported.
void BM_PeakMemory(benchmark::State& state)
{
    static long peakOfOneCycle = 0;
    const int frames = static_cast<int>(state.range(0));
    const Video& v = video(frames, {640, 360});
    const fs::path output = folder() / "memory.csv";
    long peak = 0;
    for (auto _ : state) {
        const long run = peakKiB({NEMBRA_CLI_PATH, "analyse", v.path.string(), "--roi", v.roi, "--jobs", "2",
                                  "--output", output.string(), "--force"});
        if (run == 0)
            state.SkipWithError("nembra-ca failed");
        peak = peak == 0 ? run : std::min(peak, run);
    }
    state.counters["peak MiB"] = static_cast<double>(peak) / 1024.0;
    if (frames == kFrames)
        peakOfOneCycle = peak;
    else if (peakOfOneCycle > 0)
        state.counters["growth B/frame"] =
            static_cast<double>(peak - peakOfOneCycle) * 1024.0 / static_cast<double>(frames - kFrames);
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
BENCHMARK(BM_PeakMemory)->Arg(kFrames)->Arg(10 * kFrames)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(folder(), ignored);
    return 0;
}
