// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalysisPipeline.h"

#include "FrameSource.h"
#include "InputError.h"
#include "SegmentedDecoder.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>
#include <vector>

namespace nembra {

namespace {

struct Task {
    std::size_t sequence = 0;
    std::size_t file = 0;
    int frame = 0;
    RecordNumber time = std::int64_t{0};
    cv::Mat decoded;
    bool counted = false; // holds a place among the frames in flight (segmented decoding)
    // A single picture that the measuring thread opens and decodes: its opening's event goes
    // to `sequence`, its frame's to the next.
    const SourceOpener* picture = nullptr;
};

// Segments of a video decoded at once are this long at most: long enough that the seek at
// each start (the decoder starts again from a key frame) costs little, short enough that
// the results waiting for an earlier segment stay few.
constexpr int kSegmentLength = 256;
// Shorter videos are decoded by one thread.
constexpr int kMinimumSegmentedFrames = 64;

// Whether the frame before `end` can be read: segments are planned only up to a last frame
// that is there, not to whatever a header claims. The source is left anywhere.
bool lastFrameReadable(FrameSource& source, std::int64_t end)
{
    cv::Mat frame;
    try {
        return source.seek(static_cast<int>(end - 1)) && source.read(frame);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

std::vector<SourceOpener> openersOf(const std::vector<MediaInput>& inputs)
{
    std::vector<SourceOpener> openers;
    openers.reserve(inputs.size());
    for (const MediaInput& input : inputs)
        openers.push_back({[input] { return FrameSource::open(input); },
                           [input] { return FrameSource::opensAsPicture(input); }});
    return openers;
}

// State shared by the decoding thread, the measuring threads and the delivering thread.
// Sequence numbers order every event; `issued` - `delivered` never exceeds the window.
class AnalysisPipeline::Shared {
public:
    explicit Shared(std::size_t window) : window_(window) {}

    // Decoder: waits for room in the window, then takes the next sequence number.
    // Returns false when the decoding or the whole run is being stopped.
    bool reserve(std::size_t& sequence)
    {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return stopping_ || decodingStopped_ || issued_ - delivered_ < window_; });
        if (stopping_ || decodingStopped_)
            return false;
        sequence = issued_++;
        return true;
    }
    // Segmented decoding: `count` sequence numbers at once, the first returned. They are
    // filled in any order, each by a frame (after room()) or a gap.
    std::size_t reserveBlock(std::size_t count)
    {
        std::lock_guard lock(mutex_);
        const std::size_t first = issued_;
        issued_ += count;
        return first;
    }
    // Segmented decoding: waits until a frame of `sequence` may be decoded, that is while
    // fewer than the window's frames are in flight and its result would not wait behind
    // more than `lookahead` others. False when decoding stops.
    bool room(std::size_t sequence, std::size_t lookahead)
    {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] {
            return stopping_ || decodingStopped_ || (inFlight_ < window_ && sequence < delivered_ + lookahead);
        });
        if (stopping_ || decodingStopped_)
            return false;
        ++inFlight_;
        return true;
    }
    // A frame given room() is measured, or will never be decoded.
    void leaveFlight()
    {
        {
            std::lock_guard lock(mutex_);
            --inFlight_;
        }
        space_.notify_all();
    }
    bool decodingStopped()
    {
        std::lock_guard lock(mutex_);
        return decodingStopped_;
    }
    // No more frames are decoded; those already taken are measured and delivered.
    void stopDecoding()
    {
        {
            std::lock_guard lock(mutex_);
            decodingStopped_ = true;
        }
        space_.notify_all();
    }
    // A decoded frame that has been measured, kept for the decoder to read into again:
    // reusing the buffers spares a fresh allocation (and its page faults) per frame.
    void recycle(cv::Mat frame)
    {
        std::lock_guard lock(mutex_);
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
            results_.emplace(sequence, std::move(event));
        }
        done_.notify_all();
    }
    // Segmented decoding: `count` places from `first` on that no frame of `file` will fill,
    // delivered as one gap.
    void completeGaps(std::size_t first, std::size_t count, std::size_t file)
    {
        {
            std::lock_guard lock(mutex_);
            gaps_.emplace(first, std::make_pair(count, file));
        }
        done_.notify_all();
    }
    void decoderFinished()
    {
        {
            std::lock_guard lock(mutex_);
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
        if (stopping_ || tasks_.empty())
            return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
        return true;
    }
    // Deliverer: the next event in order and the places it takes (more than one for a
    // stretch of gaps), or false when all have been delivered.
    bool next(PipelineEvent& event, std::size_t& places)
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] {
            return results_.count(delivered_) || gaps_.count(delivered_) || (decoderFinished_ && delivered_ == issued_);
        });
        places = 1;
        if (auto gap = gaps_.find(delivered_); gap != gaps_.end()) {
            event = PipelineEvent();
            event.kind = PipelineEvent::Kind::Note;
            event.file = gap->second.second;
            event.gap = true;
            places = gap->second.first;
            gaps_.erase(gap);
            return true;
        }
        auto it = results_.find(delivered_);
        if (it == results_.end())
            return false;
        event = std::move(it->second);
        results_.erase(it);
        return true;
    }
    void delivered(std::size_t places)
    {
        {
            std::lock_guard lock(mutex_);
            delivered_ += places;
        }
        space_.notify_all();
    }
    // Ends the run at once: nothing more is measured or delivered.
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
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
    std::map<std::size_t, std::pair<std::size_t, std::size_t>> gaps_; // first place: places, file
    std::size_t window_;
    std::size_t issued_ = 0;
    std::size_t delivered_ = 0;
    std::size_t inFlight_ = 0; // segmented decoding: frames given room and not yet measured
    bool decoderFinished_ = false;
    bool decodingStopped_ = false;
    bool stopping_ = false;
};

bool AnalysisPipeline::decodeAll()
{
    Shared& shared = *shared_;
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

    for (std::size_t file = 0; file < inputs_.size(); ++file) {
        std::unique_ptr<FrameSource> source;
        try {
            // A picture of its own, its one frame in the range: the measuring threads open it.
            if (range_.first == 0 && inputs_[file].singlePicture && inputs_[file].singlePicture()) {
                Task task;
                std::size_t frameSequence = 0;
                if (!shared.reserve(task.sequence) || !shared.reserve(frameSequence))
                    return false;
                task.file = file;
                task.picture = &inputs_[file];
                shared.submit(std::move(task));
                continue;
            }
            source = inputs_[file].open();
        } catch (const std::exception& e) {
            if (!post(failure(file, PipelineEvent::Kind::FileFailed, e.what())))
                return false;
            continue;
        }
        // Frame numbers are counted in 64 bits: one past the last frame of a range ending at
        // the largest int does not fit an int.
        const std::int64_t reported = source->frameCount();
        std::int64_t end = reported; // one past the last frame to measure; 0 when unknown
        if (range_.last && (end == 0 || *range_.last + std::int64_t{1} < end))
            end = *range_.last + std::int64_t{1};
        PipelineEvent opened;
        opened.kind = PipelineEvent::Kind::FileOpened;
        opened.file = file;
        opened.frameCount = end > 0 ? static_cast<int>(std::clamp<std::int64_t>(end - range_.first, 0,
                                                                                   std::numeric_limits<int>::max()))
                                    : 0;
        opened.timesUnknown = source->needsFrameRate();
        if (!post(std::move(opened)))
            return false;
        for (const std::string& warning : source->warnings())
            if (!post(failure(file, PipelineEvent::Kind::Note, warning)))
                return false;

        std::optional<std::size_t> pending; // a sequence number taken but not yet filled
        try {
            int frame = range_.first;
            // Several threads decode an intra-only video of known length in segments; the
            // frames past `end` (a header that counts short) are then read on from the source
            // that decoded the last segment. An inter-coded video is left to its decoder's own
            // threads: each seek would decode again from the key frame before it.
            const bool segmentable = source->isVideo() && source->intraOnly() && jobs_ > 1
                                     && end - range_.first >= kMinimumSegmentedFrames
                                     && end <= std::numeric_limits<int>::max();
            if (segmentable && lastFrameReadable(*source, end)) {
                const int last = static_cast<int>(end);
                const std::size_t base = shared.reserveBlock(static_cast<std::size_t>(last - frame) + 1);
                const auto sequence = [&](int at) { return base + static_cast<std::size_t>(at - range_.first); };
                const FrameTimes times = source->times();
                SegmentedDecoder decoder(std::move(source), jobs_, kSegmentLength);
                SegmentedDecoder::Outcome outcome =
                    decoder.run(frame, last,
                                {[&](int at, cv::Mat& buffer) {
                                     if (!shared.room(sequence(at), lookahead()))
                                         return false;
                                     buffer = shared.spareFrame();
                                     return true;
                                 },
                                 [&](int at, cv::Mat&& decoded) {
                                     Task task;
                                     task.sequence = sequence(at);
                                     task.file = file;
                                     task.frame = at;
                                     task.time = times.at(at);
                                     task.decoded = std::move(decoded);
                                     task.counted = true;
                                     shared.submit(std::move(task));
                                 },
                                 [&](int at) {
                                     shared.leaveFlight();
                                     shared.completeGaps(sequence(at), 1, file);
                                 },
                                 [&](int from, int to) {
                                     shared.completeGaps(sequence(from), static_cast<std::size_t>(to - from), file);
                                 }});
                // The block's last place: the verdict on the segments.
                PipelineEvent verdict = failure(file, PipelineEvent::Kind::Note, "");
                if (outcome.failedAt)
                    verdict = failure(file, PipelineEvent::Kind::FileFailed,
                                      outcome.failure.empty()
                                          ? "decoding stopped at frame " + std::to_string(*outcome.failedAt) + " of "
                                                + std::to_string(reported)
                                          : outcome.failure);
                shared.complete(sequence(last), std::move(verdict));
                if (outcome.stopped)
                    return false;
                if (!outcome.last || (range_.last && last > *range_.last))
                    continue;
                source = std::move(outcome.last);
                frame = last;
            } else if (!(segmentable ? source->seek(frame) : source->skipTo(frame))) {
                if (!post(failure(file, PipelineEvent::Kind::Note, "no frames in the chosen range")))
                    return false;
                continue;
            }
            while (!range_.last || frame <= *range_.last) {
                Task task;
                if (!shared.reserve(task.sequence))
                    return false;
                pending = task.sequence;
                task.decoded = shared.spareFrame();
                if (!source->read(task.decoded)) {
                    // The sequence number is taken: fill it with the verdict on the file.
                    const bool early = source->isVideo() && reported > 0 && frame < end;
                    PipelineEvent event;
                    if (early) {
                        event = failure(file, PipelineEvent::Kind::FileFailed,
                                        "decoding stopped at frame " + std::to_string(frame) + " of "
                                            + std::to_string(reported));
                    } else if (frame == range_.first) {
                        event = failure(file, PipelineEvent::Kind::Note, "no frames in the chosen range");
                    } else {
                        event = failure(file, PipelineEvent::Kind::Note, "");
                    }
                    pending.reset();
                    shared.complete(task.sequence, std::move(event));
                    break;
                }
                task.file = file;
                task.frame = frame;
                task.time = source->times().at(frame);
                pending.reset();
                shared.submit(std::move(task));
                if (frame == std::numeric_limits<int>::max())
                    break;
                ++frame;
            }
        } catch (const std::exception& e) {
            PipelineEvent event = failure(file, PipelineEvent::Kind::FileFailed, e.what());
            if (pending)
                shared.complete(*pending, std::move(event));
            else if (!post(std::move(event)))
                return false;
        }
    }
    return true;
}

AnalysisPipeline::AnalysisPipeline(std::vector<SourceOpener> inputs, FrameRange range, int jobs, Measure measure)
    : AnalysisPipeline(std::move(inputs), range, jobs,
                       [measure = std::move(measure)](const cv::Mat& decoded, std::size_t, int frame,
                                                      const RecordNumber& time) { return measure(decoded, frame, time); })
{
}

AnalysisPipeline::AnalysisPipeline(std::vector<SourceOpener> inputs, FrameRange range, int jobs,
                                   MeasureInput measure)
    : inputs_(std::move(inputs)),
      range_(range),
      jobs_(std::max(1, jobs)),
      window_(2 * static_cast<std::size_t>(jobs_) + 2),
      measure_(std::move(measure)),
      shared_(std::make_unique<Shared>(window_))
{
}

AnalysisPipeline::~AnalysisPipeline() = default;

std::size_t AnalysisPipeline::lookahead() const
{
    return static_cast<std::size_t>(jobs_) * kSegmentLength + window_;
}

void AnalysisPipeline::stop()
{
    shared_->stopDecoding();
}

bool AnalysisPipeline::run(const std::function<void(const PipelineEvent&)>& sink)
{
    Shared& shared = *shared_;
    bool complete = false;
    std::thread decoder([&] {
        pthread_setname_np(pthread_self(), "nembra-decode");
        try {
            complete = decodeAll();
        } catch (...) {
            // decodeAll reports file failures itself; anything else ends the decoding.
        }
        shared.decoderFinished();
    });
    // A single picture: opened, decoded and measured here, its opening's event (or its
    // failure) in its first place and its frame in the next.
    const auto measurePicture = [&](const Task& task) {
        PipelineEvent opened, measured;
        opened.file = measured.file = task.file;
        measured.kind = PipelineEvent::Kind::Note; // no frame: skipped when delivered
        try {
            const std::unique_ptr<FrameSource> source = task.picture->open();
            cv::Mat decoded;
            if (source->frameCount() != 1 || !source->read(decoded))
                throw InputError("was replaced by another kind of file while it was read");
            opened.kind = PipelineEvent::Kind::FileOpened;
            opened.frameCount = 1;
            opened.timesUnknown = source->needsFrameRate();
            measured.kind = PipelineEvent::Kind::Frame;
            measured.result = measure_(decoded, task.file, 0, source->times().at(0));
        } catch (const std::exception& e) {
            opened.kind = PipelineEvent::Kind::FileFailed;
            opened.message = e.what();
        }
        shared.complete(task.sequence, std::move(opened));
        shared.complete(task.sequence + 1, std::move(measured));
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < jobs_; ++i) {
        workers.emplace_back([&] {
            pthread_setname_np(pthread_self(), "nembra-measure");
            Task task;
            while (shared.take(task)) {
                if (task.picture) {
                    measurePicture(task);
                    continue;
                }
                PipelineEvent event;
                event.kind = PipelineEvent::Kind::Frame;
                event.file = task.file;
                event.result = measure_(task.decoded, task.file, task.frame, task.time);
                shared.recycle(std::move(task.decoded));
                if (task.counted)
                    shared.leaveFlight();
                shared.complete(task.sequence, std::move(event));
            }
        });
    }

    std::exception_ptr failure;
    try {
        PipelineEvent event;
        std::size_t places = 1;
        // After a stop, a gap ends what is delivered of its file: the frames decoded past it
        // are left out, so that the results stay a run of frames from the first.
        std::optional<std::size_t> cutFile;
        while (shared.next(event, places)) {
            if (event.gap && shared.decodingStopped())
                cutFile = event.file;
            const bool cut = event.kind == PipelineEvent::Kind::Frame && cutFile == event.file;
            if (!cut && !(event.kind == PipelineEvent::Kind::Note && event.message.empty()))
                sink(event);
            shared.delivered(places);
        }
    } catch (...) {
        failure = std::current_exception();
        shared.stop();
    }
    decoder.join();
    for (auto& worker : workers)
        worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return complete;
}

} // namespace nembra
