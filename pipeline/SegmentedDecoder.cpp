// SPDX-License-Identifier: GPL-3.0-or-later
#include "SegmentedDecoder.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace nembra {

SegmentedDecoder::SegmentedDecoder(std::unique_ptr<FrameSource> first, int threads, int segmentLength)
    : firstSource_(std::move(first)),
      threads_(std::max(1, threads)),
      segmentLength_(std::max(1, segmentLength))
{
}

std::vector<int> SegmentedDecoder::segmentStarts(int first, int end, int threads, int segmentLength)
{
    // Segments are taken in order by whichever thread is free, so the threads end together
    // when the last ones are short: each is a share of what remains (half of one thread's),
    // up to `segmentLength`, and no shorter than 64 frames, since each seek costs a frame's
    // decoding and the reading of the packets before it.
    constexpr std::int64_t kShortest = 64;
    const std::int64_t share = 2 * std::int64_t{std::max(1, threads)};
    std::vector<int> starts;
    for (std::int64_t start = first; start < end;) {
        starts.push_back(static_cast<int>(start));
        const std::int64_t remaining = end - start;
        std::int64_t length =
            std::max<std::int64_t>(1, std::min<std::int64_t>(segmentLength, std::max(kShortest, remaining / share)));
        // A remainder too short to be worth its seek goes with this segment.
        if (remaining - length < kShortest / 2 && remaining <= segmentLength)
            length = remaining;
        start += length;
    }
    return starts;
}

SegmentedDecoder::Outcome SegmentedDecoder::run(int first, int end, const Callbacks& callbacks)
{
    const std::vector<int> starts = segmentStarts(first, end, threads_, segmentLength_);
    std::vector<std::unique_ptr<FrameSource>> sources(static_cast<std::size_t>(threads_));
    // The other threads reopen the input through the first source, which the first thread
    // is reading meanwhile: one reopened here, before any thread starts, serves as the model.
    std::mutex reopening;
    std::unique_ptr<FrameSource> model = threads_ > 1 ? firstSource_->reopen() : nullptr;
    const auto reopen = [&] {
        std::lock_guard lock(reopening);
        return model->reopen();
    };
    sources[0] = std::move(firstSource_);
    std::atomic<std::size_t> nextSegment = 0;
    std::atomic<bool> abort = false;
    std::mutex mutex;
    Outcome outcome;
    int lastOwner = -1;
    std::exception_ptr error;

    const auto skip = [&](int from, int to) {
        if (from < to)
            callbacks.skipped(from, to);
    };
    const auto fail = [&](int frame, const std::string& why) {
        std::lock_guard lock(mutex);
        if (!outcome.failedAt || frame < *outcome.failedAt) {
            outcome.failedAt = frame;
            outcome.failure = why;
        }
    };
    const auto work = [&](std::size_t thread) {
        try {
            while (true) {
                const std::size_t segment = nextSegment++;
                if (segment >= starts.size())
                    return;
                const int from = starts[segment];
                const int to = segment + 1 < starts.size() ? starts[segment + 1] : end;
                bool failedBefore = false;
                {
                    std::lock_guard lock(mutex);
                    failedBefore = outcome.failedAt && *outcome.failedAt < from;
                }
                // Nothing more after a stop, nor past a frame the input could not give.
                if (abort || failedBefore) {
                    skip(from, to);
                    continue;
                }
                auto& source = sources[thread];
                try {
                    if (!source)
                        source = reopen();
                    if (!source->seek(from)) {
                        fail(from, "");
                        skip(from, to);
                        continue;
                    }
                } catch (const std::exception& e) {
                    fail(from, e.what());
                    skip(from, to);
                    continue;
                }
                int frame = from;
                for (; frame < to; ++frame) {
                    cv::Mat buffer;
                    if (abort || !callbacks.room(frame, buffer)) {
                        abort = true;
                        break;
                    }
                    // A decoder that throws has failed at this frame, as one that returns false.
                    std::string why;
                    bool decoded = false;
                    try {
                        decoded = source->read(buffer);
                    } catch (const std::exception& e) {
                        why = e.what();
                    }
                    if (!decoded) {
                        fail(frame, why);
                        callbacks.missing(frame);
                        ++frame;
                        break;
                    }
                    callbacks.frame(frame, std::move(buffer));
                }
                skip(frame, to);
                if (to == end && frame == end && !abort) {
                    std::lock_guard lock(mutex);
                    lastOwner = static_cast<int>(thread);
                }
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!error)
                error = std::current_exception();
            abort = true;
        }
    };

    std::vector<std::thread> helpers;
    for (int t = 1; t < threads_ && static_cast<std::size_t>(t) < starts.size(); ++t)
        helpers.emplace_back([&, t] {
            pthread_setname_np(pthread_self(), "nembra-decode");
            work(static_cast<std::size_t>(t));
        });
    work(0);
    for (auto& helper : helpers)
        helper.join();
    if (error)
        std::rethrow_exception(error);
    outcome.stopped = abort;
    if (lastOwner >= 0 && !outcome.failedAt)
        outcome.last = std::move(sources[static_cast<std::size_t>(lastOwner)]);
    return outcome;
}

} // namespace nembra
