// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalyseCommand.h"

#include "AnalyseOptions.h"
#include "AnalysisPipeline.h"
#include "CommandLine.h"
#include "OutputFile.h"
#include "ProgressBar.h"
#include "ResultWriter.h"

#include <opencv2/core/utils/logger.hpp>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>
#include <unistd.h>

namespace nembra::cli {

namespace {

namespace fs = std::filesystem;

// Standard output or a file renamed into place at the end.
class Destination {
public:
    explicit Destination(const AnalyseOptions& options)
    {
        if (!options.output.empty())
            file_ = std::make_unique<OutputFile>(options.output, options.force);
    }
    void write(const std::string& text)
    {
        if (text.empty())
            return;
        if (file_) {
            file_->write(text);
        } else if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
            throw std::runtime_error("writing to standard output failed");
        }
    }
    void finish()
    {
        if (file_)
            file_->commit();
        else if (std::fflush(stdout) != 0)
            throw std::runtime_error("writing to standard output failed");
    }

private:
    std::unique_ptr<OutputFile> file_;
};

// The output may not replace an input: it is written while the inputs are read.
void checkNotAnInput(const AnalyseOptions& options)
{
    if (options.output.empty())
        return;
    for (const auto& input : options.files) {
        std::error_code error;
        if (fs::equivalent(options.output, input, error))
            throw UsageError("--output " + options.output + " is also an input");
    }
}

} // namespace

int runAnalyse(int argc, char** argv, int first)
{
    AnalyseOptions options;
    try {
        options = parseAnalyseOptions(argc, argv, first);
        if (options.help) {
            std::cout << kAnalyseHelp;
            return ExitOk;
        }
        checkNotAnInput(options);
    } catch (const UsageError& e) {
        std::cerr << "nembra-ca: " << e.what() << "\n(see nembra-ca analyse --help)\n";
        return ExitUsage;
    }
    if (options.jobs == 0)
        options.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // The decoders' own complaints about a damaged file would interleave with the output;
    // the one line per unreadable file says what matters. A user's own setting wins. (The
    // video back ends report a file they cannot open at OpenCV's ERROR level, several lines
    // each, so OpenCV is silenced outright.)
    setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
    // A file that FFmpeg cannot open is otherwise tried by OpenCV's own AVI reader, which
    // writes its complaints straight to standard error, and by the digital-camera back end,
    // which searches the USB bus for cameras (seconds, and memory it never frees).
    setenv("OPENCV_VIDEOIO_PRIORITY_CV_MJPEG", "0", 0);
    setenv("OPENCV_VIDEOIO_PRIORITY_GPHOTO2", "0", 0);
    if (!std::getenv("OPENCV_LOG_LEVEL"))
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    // Every frame allocates the same few megabytes again: keep freed memory in the heap
    // instead of returning it to the system and faulting it back in for the next frame.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);

    std::unique_ptr<Destination> destination;
    try {
        destination = std::make_unique<Destination>(options);
    } catch (const std::exception& e) {
        std::cerr << "nembra-ca: " << e.what() << "\n";
        return ExitUsage;
    }

    int exitCode = ExitOk;
    ProgressBar progress(!(options.output.empty() && isatty(STDOUT_FILENO) == 1));
    const auto writer = makeResultWriter(options.format, options.type, options.files.size() > 1);
    try {
        AnalysisPipeline pipeline(options, options.jobs);
        pipeline.run([&](const PipelineEvent& event) {
            const std::string& file = options.files[event.file];
            switch (event.kind) {
            case PipelineEvent::Kind::FileOpened:
                progress.start(file, event.frameCount);
                break;
            case PipelineEvent::Kind::Frame:
                destination->write(writer->add(file, event.result));
                progress.step();
                break;
            case PipelineEvent::Kind::FileFailed:
                exitCode = ExitInputError;
                [[fallthrough]];
            case PipelineEvent::Kind::Note:
                progress.clear();
                std::cerr << "nembra-ca: " << file << ": " << event.message << "\n";
                break;
            }
        });
        progress.clear();
        destination->write(writer->finish());
        destination->finish();
    } catch (const UsageError& e) {
        progress.clear();
        std::cerr << "nembra-ca: " << e.what() << "\n";
        return ExitUsage;
    } catch (const std::exception& e) {
        progress.clear();
        std::cerr << "nembra-ca: " << e.what() << "\n";
        return ExitInputError;
    }
    return exitCode;
}

} // namespace nembra::cli
