// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FrameAnalysis.h"
#include "FrameSource.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nembra {

// One step of a run, delivered in input order: a file was opened, a frame was measured,
// a file could not be (fully) read, or a remark about a file (a warning of its source, the
// end of a file read short).
struct PipelineEvent {
    enum class Kind { FileOpened, Frame, FileFailed, Note };
    Kind kind = Kind::Frame;
    std::size_t file = 0;   // index into the input list
    int frameCount = 0;     // FileOpened: frames that will be measured (0 when unknown)
    bool timesUnknown = false; // FileOpened: a sequence or stack without a time table or frame rate
    FrameResult result;     // Frame
    std::string message;    // FileFailed and Note: why, without the file name
    bool gap = false;       // a frame that was not decoded: holds its place, never delivered
};

// Opens one input of a run; throws (InputError) when it cannot. An input that is a single
// picture (singlePicture, asked on the decoding thread, says so) is opened, decoded and
// measured by a measuring thread, so that the pictures of a batch are decoded on every core;
// any other input is opened and decoded on the decoding thread.
struct SourceOpener {
    template <typename Open>
    SourceOpener(Open open) : open(std::move(open)) // NOLINT: any callable opens an input
    {
    }
    SourceOpener(std::function<std::unique_ptr<FrameSource>()> open, std::function<bool()> singlePicture)
        : open(std::move(open)), singlePicture(std::move(singlePicture))
    {
    }
    std::function<std::unique_ptr<FrameSource>()> open;
    std::function<bool()> singlePicture;
};
// The openers of inputs named as the front ends name them.
std::vector<SourceOpener> openersOf(const std::vector<MediaInput>& inputs);

// Measures the frames of a list of inputs: one thread decodes them in order (a single picture
// is decoded by the thread that measures it), `jobs` threads measure them, and the thread that calls run() receives the events in input and
// frame order. With several jobs, an intra-only video (Motion-JPEG) of known length is
// decoded by `jobs` threads at once, in segments (SegmentedDecoder), and the results are
// put back in frame order. At
// most window() frames are in memory at any time, whatever the length of the inputs (and
// the results of at most lookahead() frames).
//
// Threading: run() is called once, from one thread; stop() may be called from any thread
// (not from a signal handler) at any time.
class AnalysisPipeline {
public:
    // Measures one decoded frame (as its source gives it) with its index and its time (the
    // record's "time"); runs on the measuring threads, so it must be thread-safe. It reports
    // failures in its result and throws nothing.
    using Measure = std::function<FrameResult(const cv::Mat& decoded, int frame, const RecordNumber& time)>;
    // The same, told which input (an index into the list) the frame comes from, for runs
    // that measure each input with its own settings.
    using MeasureInput =
        std::function<FrameResult(const cv::Mat& decoded, std::size_t input, int frame, const RecordNumber& time)>;

    struct FrameRange {
        int first = 0;
        std::optional<int> last; // inclusive; none = to the end
    };

    AnalysisPipeline(std::vector<SourceOpener> inputs, FrameRange range, int jobs, Measure measure);
    AnalysisPipeline(std::vector<SourceOpener> inputs, FrameRange range, int jobs, MeasureInput measure);
    ~AnalysisPipeline();
    AnalysisPipeline(const AnalysisPipeline&) = delete;
    AnalysisPipeline& operator=(const AnalysisPipeline&) = delete;

    // Runs until every input is read or stop() is called, calling `sink` on this thread for
    // every event in order. After a stop, the frames already decoded are still measured and
    // delivered; nothing after them is. Returns true when every input was read to its end
    // (or to the range's end). An exception thrown by `sink` stops the decoding and
    // measuring threads at once and is passed on.
    bool run(const std::function<void(const PipelineEvent&)>& sink);

    // Ends the decoding after the frame at hand.
    void stop();

    // Frames in memory at most: decoded, being measured or waiting to be delivered.
    std::size_t window() const { return window_; }
    // Frames whose results may wait for the frames before them (segmented decoding).
    std::size_t lookahead() const;

private:
    class Shared;
    // Returns true when every input was read to its end.
    bool decodeAll();

    std::vector<SourceOpener> inputs_;
    FrameRange range_;
    int jobs_;
    std::size_t window_;
    MeasureInput measure_;
    std::unique_ptr<Shared> shared_;
};

} // namespace nembra
