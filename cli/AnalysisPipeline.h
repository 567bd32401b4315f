// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AnalyseOptions.h"
#include "FrameAnalysis.h"

#include <cstddef>
#include <functional>
#include <string>

namespace nembra::cli {

// One step of a run, delivered in input order: a file was opened, a frame was measured,
// a file could not be (fully) read, or a remark about a file.
struct PipelineEvent {
    enum class Kind { FileOpened, Frame, FileFailed, Note };
    Kind kind = Kind::Frame;
    std::size_t file = 0;   // index into the input list
    int frameCount = 0;     // FileOpened: frames that will be measured (0 when unknown)
    FrameResult result;     // Frame
    std::string message;    // FileFailed and Note: why, without the file name
};

// Measures the frames of all inputs: one thread decodes them in order, `jobs` threads
// measure them, and the caller's thread receives the events in input and frame order.
// At most a fixed window of frames (a few per job) is in memory at any time.
class AnalysisPipeline {
public:
    AnalysisPipeline(const AnalyseOptions& options, int jobs);

    // Runs to the end, calling `sink` on this thread for every event in order. An exception
    // thrown by `sink` stops the decoding and measuring threads and is passed on.
    void run(const std::function<void(const PipelineEvent&)>& sink);

    // Frames in memory at most: decoded, being measured or waiting to be delivered.
    std::size_t window() const { return window_; }

private:
    const AnalyseOptions& options_;
    int jobs_;
    std::size_t window_;
};

} // namespace nembra::cli
