// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalysisPipeline.h"

#include "FrameSource.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>
#include <vector>

namespace nembra::cli {

namespace {

// Reads frames on one decoding thread, measures them on several worker threads, and hands the
// events to the sink in their original order on the thread that called run. The decoder takes a
// sequence number for each event before filling it; a Task carries that number with the frame to a
// worker, which completes it with the result. Finished events wait in Shared until their number is
// due. A number once taken must be completed, or delivery would wait at it forever, unless the run
// is stopped. The window limits how far decoding may run ahead of delivery, and so how many frames
// are held.
struct Task {
    std::size_t sequence = 0;
    std::size_t file = 0;
    int frame = 0;
    double interval = 0.0;
    cv::Mat decoded;
};

// State shared by the decoding thread, the measuring threads and the delivering thread.
// Sequence numbers order every event; `issued` - `delivered` never exceeds the window.
class Shared {
public:
    explicit Shared(std::size_t window) : window_(window) {}

    // Decoder: waits for room in the window, then takes the next sequence number.
    // Returns false when the run is being stopped.
    bool reserve(std::size_t& sequence)
    {
        std::unique_lock lock(mutex_);
        // With a window of 6, numbers 0 to 5 are handed out at once, and the seventh request
        // sleeps until event 0 has been delivered.
        space_.wait(lock, [&] { return stopping_ || issued_ - delivered_ < window_; });
        if (stopping_)
            return false;
        sequence = issued_++;
        return true;
    }
    // A decoded frame that has been measured, kept for the decoder to read into again:
    // reusing the buffers spares a fresh allocation (and its page faults) per frame.
    void recycle(cv::Mat frame)
    {
        std::lock_guard lock(mutex_);
        // The cap keeps the pool from growing beyond what the window can have in use; a surplus
        // frame is simply released.
        if (spare_.size() < window_)
            spare_.push_back(std::move(frame));
    }
    cv::Mat spareFrame()
    {
        std::lock_guard lock(mutex_);
        if (spare_.empty())
            return {};
        cv::Mat frame = std::move(spare_.back());
        spare_.pop_back();
        return frame;
    }
    void submit(Task task)
    {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        work_.notify_one();
    }
    // An event that needs no measuring.
    void complete(std::size_t sequence, PipelineEvent event)
    {
        {
            std::lock_guard lock(mutex_);
            // emplace keeps the first event if a waiting number is completed twice.
            results_.emplace(sequence, std::move(event));
        }
        done_.notify_all();
    }
    void decoderFinished()
    {
        {
            std::lock_guard lock(mutex_);
            // Set after the last submit. Idle workers and the deliverer both test this flag, hence
            // the two notifications.
            decoderFinished_ = true;
        }
        work_.notify_all();
        done_.notify_all();
    }
    // Worker: the next task, or false when there will be none.
    bool take(Task& task)
    {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return stopping_ || !tasks_.empty() || decoderFinished_; });
        // Tasks still queued when the decoder finishes are measured all the same; a stop drops
        // them.
        if (stopping_ || tasks_.empty())
            return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
        return true;
    }
    // Deliverer: the next event in order, or false when all have been delivered.
    bool next(PipelineEvent& event)
    {
        std::unique_lock lock(mutex_);
        // With results 3 and 4 ready but 2 still being measured, this keeps waiting. Equal
        // counters alone do not mean the end, since they are also equal before the first frame and
        // whenever decoding is the slower side.
        done_.wait(lock, [&] {
            return results_.count(delivered_) || (decoderFinished_ && delivered_ == issued_);
        });
        auto it = results_.find(delivered_);
        if (it == results_.end())
            return false;
        event = std::move(it->second);
        results_.erase(it);
        return true;
    }
    void delivered()
    {
        {
            std::lock_guard lock(mutex_);
            // Must follow each successful next() exactly once. The event has left the map by then,
            // so a second next() without it would wait for a number that never returns. Until this
            // call the event still fills a place in the window.
            ++delivered_;
        }
        space_.notify_one();
    }
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            // A worker in the middle of a frame finishes it. A task submitted after this point
            // stays unused, because take() tests stopping_ first.
            tasks_.clear();
        }
        space_.notify_all();
        work_.notify_all();
        done_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable space_, work_, done_;
    std::deque<Task> tasks_;
    std::vector<cv::Mat> spare_;
    std::map<std::size_t, PipelineEvent> results_;
    std::size_t window_;
    std::size_t issued_ = 0;
    std::size_t delivered_ = 0;
    bool decoderFinished_ = false;
    bool stopping_ = false;
};

void decodeAll(const AnalyseOptions& options, Shared& shared)
{
    // False means that the run is being stopped, and callers then leave decodeAll.
    auto post = [&](PipelineEvent event) {
        std::size_t sequence = 0;
        if (!shared.reserve(sequence))
            return false;
        shared.complete(sequence, std::move(event));
        return true;
    };
    auto failure = [](std::size_t file, PipelineEvent::Kind kind, std::string message) {
        PipelineEvent event;
        event.kind = kind;
        event.file = file;
        event.message = std::move(message);
        return event;
    };

    for (std::size_t file = 0; file < options.files.size(); ++file) {
        std::unique_ptr<FrameSource> source;
        try {
            source = FrameSource::open(options.files[file]);
        } catch (const std::exception& e) {
            if (!post(failure(file, PipelineEvent::Kind::FileFailed, e.what())))
                return;
            continue;
        }
        const int reported = source->frameCount();
        int end = reported; // one past the last frame to measure; 0 when unknown
        if (options.lastFrame && (end == 0 || *options.lastFrame + 1 < end))
            end = *options.lastFrame + 1;
        PipelineEvent opened;
        opened.kind = PipelineEvent::Kind::FileOpened;
        opened.file = file;
        // Frames 4 to 9 of a 50-frame video give 10 - 4 = 6. The result is 0 when the length is
        // unknown and also when the range starts beyond the end.
        opened.frameCount = end > 0 ? std::max(0, end - options.firstFrame) : 0;
        if (!post(std::move(opened)))
            return;

        std::optional<std::size_t> pending; // a sequence number taken but not yet filled
        try {
            int frame = options.firstFrame;
            if (!source->skipTo(frame)) {
                if (!post(failure(file, PipelineEvent::Kind::Note, "no frames in the chosen range")))
                    return;
                continue;
            }
            while (!options.lastFrame || frame <= *options.lastFrame) {
                Task task;
                // Room is awaited before decoding, so a full window holds the decoder back before
                // it fills another frame.
                if (!shared.reserve(task.sequence))
                    return;
                pending = task.sequence;
                task.decoded = shared.spareFrame();
                if (!source->read(task.decoded)) {
                    // The sequence number is taken: fill it with the verdict on the file.
                    const bool early = source->isVideo() && reported > 0 && frame < end;
                    PipelineEvent event;
                    // A video reporting 100 frames that fails at frame 40 with no upper bound is a
                    // failure. Running out of frames with an unknown length, or in a picture, is a
                    // normal end.
                    if (early) {
                        event = failure(file, PipelineEvent::Kind::FileFailed,
                                        "decoding stopped at frame " + std::to_string(frame) + " of "
                                            + std::to_string(reported));
                    } else if (frame == options.firstFrame) {
                        event = failure(file, PipelineEvent::Kind::Note, "no frames in the chosen range");
                    } else {
                        // An empty note fills the number already taken; run() counts it as
                        // delivered but does not pass it to the sink.
                        event = failure(file, PipelineEvent::Kind::Note, "");
                    }
                    pending.reset();
                    shared.complete(task.sequence, std::move(event));
                    break;
                }
                task.file = file;
                task.frame = frame++;
                task.interval = source->interval();
                // Cleared before the task is handed on, so that the handler below cannot complete
                // a number that now belongs to a worker.
                pending.reset();
                shared.submit(std::move(task));
            }
        } catch (const std::exception& e) {
            PipelineEvent event = failure(file, PipelineEvent::Kind::FileFailed, e.what());
            // If reading threw after a number was taken, the failure has to use that number; a new
            // one would leave a gap that delivery cannot pass.
            if (pending)
                shared.complete(*pending, std::move(event));
            else if (!post(std::move(event)))
                return;
        }
    }
}

} // namespace

// Four jobs give a window of 2 * 4 + 2 = 10. As window_ is computed from jobs_, the class must
// declare jobs_ first.
AnalysisPipeline::AnalysisPipeline(const AnalyseOptions& options, int jobs)
    : options_(options), jobs_(std::max(1, jobs)), window_(2 * static_cast<std::size_t>(jobs_) + 2)
{
}

void AnalysisPipeline::run(const std::function<void(const PipelineEvent&)>& sink)
{
    Shared shared(window_);
    std::thread decoder([&] {
        pthread_setname_np(pthread_self(), "nembra-decode");
        try {
            decodeAll(options_, shared);
        } catch (...) {
            // decodeAll reports file failures itself; anything else ends the decoding.
        }
        // Runs after a failure too; without it the workers and next() would wait forever.
        shared.decoderFinished();
    });
    std::vector<std::thread> workers;
    for (int i = 0; i < jobs_; ++i) {
        workers.emplace_back([&] {
            pthread_setname_np(pthread_self(), "nembra-measure");
            Task task;
            while (shared.take(task)) {
                PipelineEvent event;
                event.kind = PipelineEvent::Kind::Frame;
                event.file = task.file;
                event.result = analyseDecodedFrame(task.decoded, task.frame, task.interval, options_);
                // Given back before the event is completed, so the buffer is there when delivery
                // makes room for the decoder.
                shared.recycle(std::move(task.decoded));
                shared.complete(task.sequence, std::move(event));
            }
        });
    }

    std::exception_ptr failure;
    try {
        PipelineEvent event;
        while (shared.next(event)) {
            if (!(event.kind == PipelineEvent::Kind::Note && event.message.empty()))
                sink(event);
            shared.delivered();
        }
    } catch (...) {
        // An exception from the sink is held until all threads are joined, since destroying a
        // running std::thread ends the program. stop() wakes those that are waiting, so the joins
        // can finish.
        failure = std::current_exception();
        shared.stop();
    }
    decoder.join();
    for (auto& worker : workers)
        worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace nembra::cli
