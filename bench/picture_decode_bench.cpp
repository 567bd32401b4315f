// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the media layer's picture decoders against OpenCV's readers on the same bytes:
// the real pictures (PNG, JPEG, BMP, TIFF), and a drawn 1080p frame as PNG (colour and grey)
// and as JPEG. Each pair runs the same bytes from memory, so that it times decoding alone.
#include "ImageFile.h"
#include "SyntheticDrop.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

void ours(benchmark::State& state, const Bytes& bytes)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(nembra::decodePicture(bytes));
}

void opencv(benchmark::State& state, const Bytes& bytes)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(cv::imdecode(bytes, cv::IMREAD_COLOR | cv::IMREAD_ANYDEPTH));
}

void add(const std::string& name, const Bytes& bytes)
{
    if (bytes.empty())
        return;
    benchmark::RegisterBenchmark(("Ours/" + name).c_str(), ours, bytes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("OpenCv/" + name).c_str(), opencv, bytes)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path real = NEMBRA_REAL_DATA_DIR;
    for (const char* file : {"opendrop/water_in_air001.png", "opendrop/drop_on_surface_with_needle.png",
                             "droppy/sample.jpg", "pendent-drop/water.BMP", "pendent-drop/water_dsc1884.tif"}) {
        std::error_code ignored;
        if (std::filesystem::exists(real / file, ignored))
            add(file, readAll(real / file));
    }
    nembra::synth::RenderStyle style;
    style.width = 1920;
    style.height = 1080;
    style.noiseSigma = 3.0;
    const cv::Mat grey = nembra::synth::renderSessile(nembra::synth::SessileDrop{}, style, nullptr);
    cv::Mat colour;
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
    Bytes png, greyPng, jpeg;
    cv::imencode(".png", colour, png);
    cv::imencode(".png", grey, greyPng);
    cv::imencode(".jpg", colour, jpeg);
    add("drawn-1080p-colour.png", png);
    add("drawn-1080p-grey.png", greyPng);
    add("drawn-1080p.jpg", jpeg);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
