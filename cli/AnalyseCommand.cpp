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

#include <atomic>
#include <cerrno>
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

std::string extensionOf(OutputFormat format)
{
    return format == OutputFormat::Csv ? ".csv" : ".jsonl";
}

// A name in `folder` that nothing has: `stem` and the extension, else " (2)", " (3)" ...
fs::path freeName(const fs::path& folder, const std::string& stem, const std::string& extension)
{
    std::error_code ignored;
    fs::path name = folder / (stem + extension);
    for (int n = 2; fs::exists(fs::symlink_status(name, ignored)); ++n)
        name = folder / (stem + " (" + std::to_string(n) + ")" + extension);
    return name;
}

// Standard output, or a file renamed into place at the end. What goes to standard output
// is also copied to a temporary file: when it is a pipe whose reader has gone (and with it
// whatever the pipe still held), everything written, and all that follows, goes to a file
// in the current folder instead, and `closed` is called once.
class Destination {
public:
    Destination(const std::string& output, bool force, OutputFormat format, std::function<void()> closed = {})
        : format_(format), closed_(std::move(closed))
    {
        if (!output.empty())
            file_ = std::make_unique<OutputFile>(output, force);
        else
            copy_ = std::tmpfile(); // without one, a closed pipe keeps only what follows
    }
    ~Destination()
    {
        if (copy_)
            std::fclose(copy_);
    }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    void write(std::string_view text)
    {
        if (text.empty())
            return;
        if (file_) {
            file_->write(text);
            return;
        }
        if (kept_) {
            kept_->write(text);
            return;
        }
        if (copy_ && std::fwrite(text.data(), 1, text.size(), copy_) != text.size()) {
            std::fclose(copy_);
            copy_ = nullptr;
        }
        // Flushed line by line, so that a reader sees each row as it is done.
        if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
            return;
        if (errno != EPIPE)
            throw OutputError("writing to standard output failed");
        kept_ = std::make_unique<OutputFile>(freeName(".", "nembra-ca-kept", extensionOf(format_)), false);
        if (copy_ && std::fflush(copy_) == 0 && std::fseek(copy_, 0, SEEK_SET) == 0) {
            char buffer[1 << 16];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, copy_)) > 0;)
                kept_->write(std::string_view(buffer, n));
        } else {
            kept_->write(text);
        }
        if (closed_)
            closed_();
    }
    void finish()
    {
        if (file_)
            file_->commit();
        else if (kept_)
            kept_->commit();
        else if (std::fflush(stdout) != 0 && errno != EPIPE)
            throw OutputError("writing to standard output failed");
    }
    // Where the results went, for messages.
    std::string name() const { return file_ ? file_->target().string() : "standard output"; }
    // The file that holds the results when standard output closed.
    std::optional<fs::path> kept() const
    {
        return kept_ ? std::optional(kept_->target()) : std::nullopt;
    }

private:
    OutputFormat format_;
    std::function<void()> closed_;
    std::unique_ptr<OutputFile> file_;
    std::unique_ptr<OutputFile> kept_;
    std::FILE* copy_ = nullptr;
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

// OpenCV's own messages would interleave with the output; the one line per unreadable file
// says what matters (the video decoder is quiet already). A user's own setting wins.
void quietenOpenCv()
{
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

std::string reached(const Tally& tally, const AnalyseOptions& options)
{
    return tally.lastFile ? "at frame " + std::to_string(tally.lastFrame) + " of " + options.names[*tally.lastFile]
                          : "before the first frame was measured";
}

std::string rows(long long count)
{
    return std::to_string(count) + (count == 1 ? " row" : " rows");
}

void reportFailedFrames(const Tally& tally)
{
    if (tally.failed > 0)
        std::cerr << "nembra-ca: " << tally.failed << " of " << tally.frames << " frames could not be measured\n";
}

// What a run over the inputs hands on: every event, in input and frame order.
struct RunHandlers {
    std::function<void(std::size_t input)> opened;
    std::function<void(std::size_t input, const FrameResult& result)> frame;
};

// Measures options.files[inputs...] in one pipeline, each input with its own settings, and
// reports progress, unreadable inputs and notes. Returns whether every input was read to
// its end; `exitCode` becomes ExitInputError when one could not be read. `stopper` receives
// the pipeline's stop for the time of the run.
bool measureInputs(const AnalyseOptions& options, const std::vector<std::size_t>& inputs, InterruptWatcher& interrupts,
                   std::function<void()>& stopper, const RunHandlers& handlers, Tally& tally, int& exitCode)
{
    ProgressBar progress(!(options.output.empty() && options.outputDir.empty() && isatty(STDOUT_FILENO) == 1));
    std::vector<MediaInput> named;
    // Each input's frames are measured in part: its decoders need decode no more than that.
    for (const std::size_t input : inputs)
        named.push_back({options.files[input], false, options.frameRate, measuredPart(options.fileSettings[input])});
    AnalysisPipeline pipeline(openersOf(named), {options.firstFrame, options.lastFrame}, options.jobs,
                              [&](const cv::Mat& decoded, std::size_t input, int frame, const RecordNumber& time) {
                                  return analyseDecodedFrame(decoded, frame, time, options.fileSettings[inputs[input]]);
                              });
    interrupts.onInterrupt([&pipeline] { pipeline.stop(); });
    stopper = [&pipeline] { pipeline.stop(); };
    // The handlers go before the pipeline does, also when the run ends in an exception.
    struct Forget {
        InterruptWatcher& watcher;
        std::function<void()>& stopper;
        ~Forget()
        {
            watcher.onInterrupt({});
            stopper = {};
        }
    } forget{interrupts, stopper};
    const bool complete = pipeline.run([&](const PipelineEvent& event) {
        const std::size_t input = inputs[event.file];
        const std::string& name = options.names[input];
        switch (event.kind) {
        case PipelineEvent::Kind::FileOpened:
            if (event.timesUnknown) {
                progress.clear();
                std::cerr << "nembra-ca: " << name << ": no time table beside it and no --fps: every time is 0\n";
            }
            progress.start(name, event.frameCount);
            if (handlers.opened)
                handlers.opened(input);
            break;
        case PipelineEvent::Kind::Frame:
            handlers.frame(input, event.result);
            ++tally.frames;
            tally.failed += event.result.error ? 1 : 0;
            tally.lastFile = input;
            tally.lastFrame = event.result.frame;
            progress.step();
            break;
        case PipelineEvent::Kind::FileFailed:
            exitCode = ExitInputError;
            [[fallthrough]];
        case PipelineEvent::Kind::Note:
            progress.clear();
            std::cerr << "nembra-ca: " << name << ": " << event.message << "\n";
            break;
        }
    });
    progress.clear();
    return complete;
}

// One table of every input, on standard output or in --output.
int analyseIntoOneTable(const AnalyseOptions& options, InterruptWatcher& interrupts)
{
    std::function<void()> stopper;
    std::atomic<bool> outputClosed = false;
    std::unique_ptr<Destination> destination;
    std::unique_ptr<ResultWriter> writer;
    try {
        destination = std::make_unique<Destination>(options.output, options.force, options.format, [&] {
            outputClosed = true;
            if (stopper)
                stopper();
        });
        if (options.format == OutputFormat::Csv)
            writer = std::make_unique<CsvResultWriter>(options.type, options.names, !options.manifest.empty());
        else
            writer = makeResultWriter(options.format, options.type, options.names);
    } catch (const std::exception&) {
        return reportFailure(ExitOutputError);
    }

    int exitCode = ExitOk;
    Tally tally;
    bool complete = true;
    const auto out = [&](std::string_view text) { destination->write(text); };
    std::vector<std::size_t> inputs(options.files.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
        inputs[i] = i;
    try {
        complete = measureInputs(options, inputs, interrupts, stopper,
                                 {{}, [&](std::size_t input, const FrameResult& result) {
                                      writer->add(input, result, out);
                                  }},
                                 tally, exitCode);
        writer->finish(out);
        destination->finish();
    } catch (const std::exception&) {
        return reportFailure(ExitOutputError);
    }
    const bool interrupted = !complete && interrupts.interrupted();
    if (const auto kept = destination->kept()) {
        std::cerr << "nembra-ca: standard output was closed; stopped " << reached(tally, options) << "; the "
                  << rows(tally.frames) << " finished are kept in " << kept->string() << "\n";
    } else if (interrupted) {
        std::cerr << "nembra-ca: interrupted " << reached(tally, options) << "; the " << rows(tally.frames)
                  << " finished are in " << destination->name() << "\n";
    }
    reportFailedFrames(tally);
    if (interrupted)
        return ExitInterrupted;
    return outputClosed ? ExitOutputError : exitCode;
}

// One result file per input in --output-dir, each put in place when its input is done.
class ResultFolder {
public:
    explicit ResultFolder(const AnalyseOptions& options) : options_(options), folder_(options.outputDir) {}

    fs::path target(std::size_t input) const
    {
        return folder_ / resultFileName(options_.files[input], options_.format);
    }
    fs::path partial(std::size_t input) const
    {
        const std::string name = resultFileName(options_.files[input], options_.format);
        const std::string extension = extensionOf(options_.format);
        return folder_ / (name.substr(0, name.size() - extension.size()) + ".partial" + extension);
    }

    void open(std::size_t input)
    {
        close(true);
        input_ = input;
        file_ = std::make_unique<OutputFile>(target(input), options_.force);
        const std::vector<std::string> names{options_.names[input]};
        const AnalysisType type = options_.fileSettings[input].type;
        if (options_.format == OutputFormat::Csv)
            writer_ = std::make_unique<CsvResultWriter>(type, names, true, true);
        else
            writer_ = makeResultWriter(options_.format, type, names);
        rows_ = 0;
    }
    void add(const FrameResult& result)
    {
        writer_->add(0, result, [this](std::string_view text) { file_->write(text); });
        ++rows_;
    }
    // Puts the input at hand in place: as its result when it was read to its end, else as
    // its partial result (which --resume does not count).
    void close(bool complete)
    {
        if (!file_)
            return;
        const std::size_t input = *input_;
        std::unique_ptr<OutputFile> file = std::move(file_);
        writer_->finish([&](std::string_view text) { file->write(text); });
        writer_.reset();
        input_.reset();
        if (!complete) {
            file->retarget(partial(input), true);
            file->commit();
            partialKept_ = partial(input);
            return;
        }
        file->commit();
        ++written_;
        // An earlier run's partial result of this input is superseded.
        std::error_code ignored;
        fs::remove(partial(input), ignored);
    }
    int written() const { return written_; }
    long long partialRows() const { return rows_; }
    const std::optional<fs::path>& partialKept() const { return partialKept_; }

private:
    const AnalyseOptions& options_;
    fs::path folder_;
    std::unique_ptr<OutputFile> file_;
    std::unique_ptr<ResultWriter> writer_;
    std::optional<std::size_t> input_;
    long long rows_ = 0;
    int written_ = 0;
    std::optional<fs::path> partialKept_;
};

int analyseIntoFolder(const AnalyseOptions& options, InterruptWatcher& interrupts)
{
    ResultFolder results(options);
    std::vector<std::size_t> inputs;
    try {
        std::error_code error;
        fs::create_directories(options.outputDir, error);
        if (!fs::is_directory(options.outputDir))
            throw UsageError("--output-dir " + options.outputDir + ": cannot make the folder"
                             + (error ? ": " + error.message() : ""));
        for (std::size_t input = 0; input < options.files.size(); ++input) {
            const fs::path target = results.target(input);
            const bool there = fs::exists(fs::symlink_status(target, error));
            if (there && options.resume)
                continue;
            if (there && !options.force)
                throw UsageError(target.string() + ": a result is already there (use --resume to measure only the "
                                                   "inputs without one, or --force to replace them)");
            checkWritable(target, options.force);
            inputs.push_back(input);
        }
    } catch (const std::exception&) {
        return reportFailure(ExitOutputError);
    }
    const std::size_t skipped = options.files.size() - inputs.size();
    if (skipped > 0)
        std::cerr << "nembra-ca: " << skipped << " of " << options.files.size() << " inputs already have results in "
                  << options.outputDir << (inputs.empty() ? "; nothing to do" : "; measuring the others") << "\n";
    if (inputs.empty())
        return ExitOk;

    int exitCode = ExitOk;
    Tally tally;
    bool complete = true;
    std::function<void()> stopper;
    try {
        complete = measureInputs(options, inputs, interrupts, stopper,
                                 {[&](std::size_t input) { results.open(input); },
                                  [&](std::size_t, const FrameResult& result) { results.add(result); }},
                                 tally, exitCode);
        results.close(complete);
    } catch (const std::exception&) {
        return reportFailure(ExitOutputError);
    }
    const bool interrupted = !complete && interrupts.interrupted();
    if (interrupted) {
        std::cerr << "nembra-ca: interrupted " << reached(tally, options) << "; " << results.written()
                  << (results.written() == 1 ? " result file was" : " result files were") << " written to "
                  << options.outputDir;
        if (const auto& kept = results.partialKept())
            std::cerr << ", and the " << rows(results.partialRows()) << " finished of the input at hand are in "
                      << kept->string() << " (--resume measures that input again)";
        std::cerr << "\n";
    }
    reportFailedFrames(tally);
    return interrupted ? ExitInterrupted : exitCode;
}

} // namespace

int runAnalyse(int argc, char** argv, int first)
{
    AnalyseOptions options;
    try {
        options = parseAnalyseOptions(argc, argv, first);
        if (options.help) {
            std::cout << analyseHelp();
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
    return options.outputDir.empty() ? analyseIntoOneTable(options, interrupts)
                                     : analyseIntoFolder(options, interrupts);
}

} // namespace nembra::cli
