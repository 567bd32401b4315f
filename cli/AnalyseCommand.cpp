// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalyseCommand.h"

#include "AnalyseOptions.h"
#include "AnalysisPipeline.h"
#include "CommandLine.h"
#include "InterruptWatcher.h"
#include "OutputFile.h"
#include "ProgressBar.h"
#include "ResultWriter.h"

#include <opencv2/core/utils/logger.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <malloc.h>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

namespace nembra::cli {

namespace {

namespace fs = std::filesystem;

// Standard output or a file renamed into place at the end.
class Destination {
public:
    Destination(const AnalyseOptions& options, bool flushEachWrite) : flushEachWrite_(flushEachWrite)
    {
        if (!options.output.empty())
            file_ = std::make_unique<OutputFile>(options.output, options.force);
    }
    void write(std::string_view text)
    {
        if (text.empty())
            return;
        if (file_) {
            file_->write(text);
            return;
        }
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()
            || (flushEachWrite_ && std::fflush(stdout) != 0))
            throw OutputError("writing to standard output failed");
    }
    void finish()
    {
        if (file_)
            file_->commit();
        else if (std::fflush(stdout) != 0)
            throw OutputError("writing to standard output failed");
    }
    // Where the results went, for messages.
    std::string name() const { return file_ ? file_->target().string() : "standard output"; }

private:
    std::unique_ptr<OutputFile> file_;
    bool flushEachWrite_;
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

// The video decoder's and OpenCV's own messages would interleave with the output; the one
// line per unreadable file says what matters. A user's own setting wins.
void quietenOpenCv()
{
    setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
    if (!std::getenv("OPENCV_LOG_LEVEL"))
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
}

// Counts what was measured, and where the run got to.
struct Tally {
    long long frames = 0;
    long long failed = 0;
    std::optional<std::size_t> lastFile;
    int lastFrame = 0;
};

void reportEnd(const Tally& tally, bool interrupted, const AnalyseOptions& options, const std::string& output)
{
    if (interrupted) {
        std::string where = tally.lastFile ? "at frame " + std::to_string(tally.lastFrame) + " of "
                                                 + options.files[*tally.lastFile]
                                           : "before the first frame was measured";
        std::cerr << "nembra-ca: interrupted " << where << "; the " << tally.frames
                  << (tally.frames == 1 ? " row" : " rows") << " finished are in " << output << "\n";
    }
    if (tally.failed > 0)
        std::cerr << "nembra-ca: " << tally.failed << " of " << tally.frames << " frames could not be measured\n";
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
    quietenOpenCv();
    // Every frame allocates the same few megabytes again: keep freed memory in the heap
    // instead of returning it to the system and faulting it back in for the next frame.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);

    // Before any other thread starts (see InterruptWatcher).
    InterruptWatcher interrupts;

    std::unique_ptr<Destination> destination;
    std::unique_ptr<ResultWriter> writer;
    try {
        destination = std::make_unique<Destination>(options, options.output.empty()
                                                                 && options.format == OutputFormat::JsonLines);
        writer = makeResultWriter(options.format, options.type, options.files);
    } catch (const OutputRefusedError& e) {
        std::cerr << "nembra-ca: " << refusalText(e) << "\n";
        return ExitUsage;
    } catch (const UsageError& e) {
        std::cerr << "nembra-ca: " << e.what() << "\n";
        return ExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "nembra-ca: " << e.what() << "\n";
        return ExitOutputError;
    }

    int exitCode = ExitOk;
    Tally tally;
    bool complete = true;
    ProgressBar progress(!(options.output.empty() && isatty(STDOUT_FILENO) == 1));
    const auto out = [&](std::string_view text) { destination->write(text); };
    try {
        AnalysisPipeline pipeline(options.files, {options.firstFrame, options.lastFrame}, options.jobs,
                                  [&options](const cv::Mat& decoded, int frame, double interval) {
                                      return analyseDecodedFrame(decoded, frame, interval, options);
                                  });
        interrupts.onInterrupt([&pipeline] { pipeline.stop(); });
        // The handler goes before the pipeline does, also when the run ends in an exception.
        struct ForgetHandler {
            InterruptWatcher& watcher;
            ~ForgetHandler() { watcher.onInterrupt({}); }
        } forget{interrupts};
        complete = pipeline.run([&](const PipelineEvent& event) {
            const std::string& file = options.files[event.file];
            switch (event.kind) {
            case PipelineEvent::Kind::FileOpened:
                progress.start(file, event.frameCount);
                break;
            case PipelineEvent::Kind::Frame:
                writer->add(event.file, event.result, out);
                ++tally.frames;
                tally.failed += event.result.error ? 1 : 0;
                tally.lastFile = event.file;
                tally.lastFrame = event.result.frame;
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
        writer->finish(out);
        destination->finish();
    } catch (const OutputRefusedError& e) {
        progress.clear();
        std::cerr << "nembra-ca: " << refusalText(e) << "\n";
        return ExitUsage;
    } catch (const UsageError& e) {
        progress.clear();
        std::cerr << "nembra-ca: " << e.what() << "\n";
        return ExitUsage;
    } catch (const std::exception& e) {
        progress.clear();
        std::cerr << "nembra-ca: " << e.what() << "\n";
        return ExitOutputError;
    }
    const bool interrupted = !complete && interrupts.interrupted();
    reportEnd(tally, interrupted, options, destination->name());
    return interrupted ? ExitInterrupted : exitCode;
}

} // namespace nembra::cli
