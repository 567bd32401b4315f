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

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pthread.h>
#include <sched.h>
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

// The video formats compared: the camera's own Motion-JPEG, and H.264 (inter-coded, key
// frames every 50 frames) as other cameras record.
enum Codec : int { Mjpeg = 0, H264 = 1 };
const char* codecName(int codec) { return codec == H264 ? "H.264" : "Motion-JPEG"; }

fs::path folder()
{
    return fs::temp_directory_path() / ("nembra-cli-bench-" + std::to_string(getpid()));
}

// Drawn once per process, length (a multiple of 300 frames) and size: a sessile drop whose
// angle goes from 60 to 120 degrees, with noise; a longer video shows each drop for several
// frames in a row.
const Video& video(int frames = kFrames, cv::Size size = {1920, 1080}, int codec = Mjpeg)
{
    static std::map<std::tuple<int, int, int, int>, Video> made;
    const auto key = std::make_tuple(frames, size.width, size.height, codec);
    const auto found = made.find(key);
    if (found != made.end())
        return found->second;
    Video out;
    fs::create_directories(folder());
    out.path = folder()
               / ("drop-" + std::to_string(frames) + "-" + std::to_string(size.width) + "-" + std::to_string(codec)
                  + ".avi");
    nembra::synth::RenderStyle style;
    style.width = size.width;
    style.height = size.height;
    style.noiseSigma = 2.0;
    const int fourcc = codec == H264 ? cv::VideoWriter::fourcc('H', '2', '6', '4')
                                     : cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
    cv::VideoWriter writer(out.path.string(), cv::CAP_FFMPEG, fourcc, 25.0, cv::Size(style.width, style.height),
                           {cv::VIDEOWRITER_PROP_IS_COLOR, 1});
    if (!writer.isOpened()) {
        std::fprintf(stderr, "cannot write a %s video\n", codecName(codec));
        std::exit(1);
    }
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

// Arguments: the codec. Decodes on one processor: the thread (and so the decoder threads it
// starts) is held to the processor it runs on.
void BM_DecodeOnly(benchmark::State& state)
{
    const int codec = static_cast<int>(state.range(0));
    const Video& v = video(kFrames, {1920, 1080}, codec);
    cpu_set_t before, one;
    pthread_getaffinity_np(pthread_self(), sizeof before, &before);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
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
    pthread_setaffinity_np(pthread_self(), sizeof before, &before);
    state.SetLabel(codecName(codec));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}

// Arguments: the codec and the number of jobs.
void commandLine(benchmark::State& state, const std::string& program, const std::string& label)
{
    const int codec = static_cast<int>(state.range(0));
    const Video& v = video(kFrames, {1920, 1080}, codec);
    const fs::path output = folder() / "out.csv";
    const std::string command = "'" + program + "' analyse '" + v.path.string() + "' --roi " + v.roi + " --jobs "
                                + std::to_string(state.range(1)) + " --output '" + output.string() + "' --force";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("nembra-ca failed");
    }
    state.SetLabel(label + codecName(codec));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}

void BM_CommandLine(benchmark::State& state) { commandLine(state, NEMBRA_CLI_PATH, ""); }

void BM_CommandLineBaseline(benchmark::State& state)
{
    commandLine(state, std::getenv("NEMBRA_CA_BASELINE"), "baseline, ");
}

// Runs a program and returns its peak resident memory in kibibytes; 0 when it failed.
long runForPeak(const std::vector<std::string>& args)
{
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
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

// Peak resident memory of one nembra-ca run, in kibibytes; 0 when it failed. Linux counts
// into a child's peak the memory of the process it was forked from (the peak survives
// exec), and this one holds the videos it drew: the run is started from a fresh, small
// process, this program started again with "--peak-of", which prints the figure.
long peakKiB(const std::vector<std::string>& args)
{
    int ends[2];
    if (pipe(ends) != 0)
        return 0;
    std::vector<std::string> copies{"/proc/self/exe", "--peak-of"};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(ends[1]);
    std::string text;
    char buffer[64];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(ends[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    return std::atol(text.c_str());
}

// Argument: the number of frames. The output is CSV, whose rows must wait for the whole
// table before they are written. The frames are 640 x 360, so that a frame buffer more or
// less at the moment of the peak (0.7 MB) does not hide what the rows take; the smallest
// peak of the runs is reported.
void peakMemory(benchmark::State& state, const std::string& program, long& peakOfOneCycle)
{
    const int frames = static_cast<int>(state.range(0));
    const Video& v = video(frames, {640, 360});
    const fs::path output = folder() / "memory.csv";
    long peak = 0;
    for (auto _ : state) {
        const long run = peakKiB({program, "analyse", v.path.string(), "--roi", v.roi, "--jobs", "2",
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

void BM_PeakMemory(benchmark::State& state)
{
    static long peakOfOneCycle = 0;
    peakMemory(state, NEMBRA_CLI_PATH, peakOfOneCycle);
}

void BM_PeakMemoryBaseline(benchmark::State& state)
{
    static long peakOfOneCycle = 0;
    peakMemory(state, std::getenv("NEMBRA_CA_BASELINE"), peakOfOneCycle);
    state.SetLabel("baseline");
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

// The console's report, and at its end each command-line run's rate as a percentage of the
// decode-only rate of its codec.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("frames/s");
            // With --benchmark_repetitions, the median stands for the runs.
            const bool kept = run.run_type == Run::RT_Iteration ? run.repetitions <= 1 : run.aggregate_name == "median";
            if (rate == run.counters.end() || run.error_occurred || !kept)
                continue;
            const std::string name = run.benchmark_name();
            if (name.starts_with("BM_DecodeOnly"))
                decodeOnly_[run.report_label] = rate->second.value;
            else if (name.starts_with("BM_CommandLine"))
                commandLine_.push_back({name, run.report_label, rate->second.value});
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [name, label, rate] : commandLine_) {
            const std::string codec = label.substr(label.rfind(", ") == std::string::npos ? 0 : label.rfind(", ") + 2);
            const auto decode = decodeOnly_.find(codec);
            if (decode != decodeOnly_.end())
                std::printf("%-60s %6.1f %% of decode-only on one processor (%.1f / %.1f frames/s)\n", name.c_str(),
                            100.0 * rate / decode->second, rate, decode->second);
        }
    }

private:
    struct CommandLineRate {
        std::string name, label;
        double rate;
    };
    std::map<std::string, double> decodeOnly_;
    std::vector<CommandLineRate> commandLine_;
};

void commandLineArguments(benchmark::internal::Benchmark* b)
{
    for (const int codec : {Mjpeg, H264})
        for (const int jobs : {1, 2})
            b->Args({codec, jobs});
    b->ArgNames({"codec", "jobs"})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

} // namespace

BENCHMARK(BM_CommandLineStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DecodeOnly)
    ->Arg(Mjpeg)
    ->Arg(H264)
    ->ArgName("codec")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_CommandLine)->Apply(commandLineArguments);
BENCHMARK(BM_PeakMemory)->Arg(kFrames)->Arg(10 * kFrames)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    if (argc > 2 && std::string(argv[1]) == "--peak-of") {
        const long peak = runForPeak(std::vector<std::string>(argv + 2, argv + argc));
        std::printf("%ld\n", peak);
        return peak > 0 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (std::getenv("NEMBRA_CA_BASELINE")) {
        benchmark::RegisterBenchmark("BM_CommandLineBaseline", BM_CommandLineBaseline)->Apply(commandLineArguments);
        benchmark::RegisterBenchmark("BM_PeakMemoryBaseline", BM_PeakMemoryBaseline)
            ->Arg(kFrames)
            ->Arg(10 * kFrames)
            ->Unit(benchmark::kSecond)
            ->UseRealTime()
            ->Iterations(3);
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(folder(), ignored);
    return 0;
}
