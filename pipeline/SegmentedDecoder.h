// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FrameSource.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nembra {

// Decodes the frames [first, end) of one video on several threads at once: the range is cut
// into segments, and each thread decodes whole segments with a frame source of its own that
// seeks to the segment's start. Frames come out of order; each is handed on with its frame
// number, and the caller puts the results back in order. Memory stays bounded because the
// caller's room() holds a thread back before it decodes a frame.
//
// Works through FrameSource alone: every other thread's source is the first one reopened,
// and each is moved with seek(), so any input whose sources seek exactly can be decoded
// this way (every frame of an intra-only video such as Motion-JPEG; for inter-coded video
// the source decodes from the key frame before each segment start).
class SegmentedDecoder {
public:
    struct Callbacks {
        // Before frame `frame` is decoded: waits until it may be, and gives the buffer to
        // decode into. False: stop decoding.
        std::function<bool(int frame, cv::Mat& buffer)> room;
        // A decoded frame, on the thread that decoded it.
        std::function<void(int frame, cv::Mat&& decoded)> frame;
        // A frame room() had been given for that will not be decoded (its segment ended
        // early, or decoding stopped).
        std::function<void(int frame)> missing;
        // Frames [from, to) that will not be decoded and were never given room, in one
        // call for the stretch: after a stop the rest of a long video is one call, not one
        // per frame.
        std::function<void(int from, int to)> skipped;
    };

    // `first` is the first thread's source, already open (and at any position). Segments are
    // at most `segmentLength` frames long.
    SegmentedDecoder(std::unique_ptr<FrameSource> first, int threads, int segmentLength);

    struct Outcome {
        // The first frame that could not be decoded, when a segment ended early.
        std::optional<int> failedAt;
        // Why a source could not be opened or moved, when that stopped a segment.
        std::string failure;
        // The source that decoded the last segment, at `end` when nothing failed: reading on
        // from it gives the frames past `end`.
        std::unique_ptr<FrameSource> last;
        bool stopped = false; // room() said stop
    };
    // Decodes [first, end) (first < end) with the calling thread as one of the threads.
    // Exceptions from the callbacks stop every thread and are passed on.
    Outcome run(int first, int end, const Callbacks& callbacks);

    // How a run over [first, end) is cut: the segment starts.
    static std::vector<int> segmentStarts(int first, int end, int threads, int segmentLength);

private:
    std::unique_ptr<FrameSource> firstSource_;
    int threads_;
    int segmentLength_;
};

} // namespace nembra
