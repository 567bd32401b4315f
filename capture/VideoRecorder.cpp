// SPDX-License-Identifier: GPL-3.0-or-later
#include "VideoRecorder.h"

#include "CaptureImage.h"
#include "FrameTimeTable.h"
#include "MjpegAviWriter.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <filesystem>
#include <vector>

namespace nembra {

namespace {

// Sampled frames that may wait for the writer.
constexpr std::size_t kQueuedFrames = 8;
// How long the writer sleeps between looks at its queue and the checkpoint's age.
constexpr std::chrono::milliseconds kWriterWake{100};

// A slot's time as the table writes it: j x increment, without the last bits of
// floating-point noise (3 x 0.05 is 0.15, not 0.15000000000000002).
double slotSeconds(std::size_t slot, double increment)
{
    return std::round(static_cast<double>(slot) * increment * 1e9) / 1e9;
}

} // namespace

VideoRecorder::VideoRecorder(RecordingRequest request, Callbacks callbacks)
    : wanted(std::move(request))
    , callbacks(std::move(callbacks))
    , sampler(wanted.increment, wanted.slots)
{
    writer_thread = std::thread([this] { writerLoop(); });
}

VideoRecorder::~VideoRecorder()
{
    stop();
    if (writer_thread.joinable())
        writer_thread.join();
}

std::size_t VideoRecorder::framesWaiting() const
{
    std::lock_guard guard(queue_lock);
    return queued_frames;
}

void VideoRecorder::push(Item item)
{
    {
        std::lock_guard guard(queue_lock);
        if (item.slot && item.slot->frame) {
            if (queued_frames >= kQueuedFrames) {
                // The writer is behind: this slot is left out instead of held in memory.
                item.slot->frame.reset();
            } else {
                ++queued_frames;
            }
        }
        queue.push_back(std::move(item));
    }
    queue_changed.notify_all();
}

void VideoRecorder::offer(const TimedFrame& frame)
{
    std::lock_guard guard(sampling_lock);
    if (sampling_ended)
        return;
    for (FrameSampler::Slot& slot : sampler.offer(frame))
        push({std::move(slot)});
    if (sampler.complete())
        endSampling();
}

void VideoRecorder::endSampling()
{
    if (sampling_ended)
        return;
    sampling_ended = true;
    if (std::optional<FrameSampler::Slot> last = sampler.finish())
        push({std::move(last)});
    push({std::nullopt});
}

void VideoRecorder::stop()
{
    std::lock_guard guard(sampling_lock);
    endSampling();
}

void VideoRecorder::cameraLost()
{
    std::lock_guard guard(sampling_lock);
    if (!sampling_ended)
        lost = true;
    endSampling();
}

bool VideoRecorder::waitFinished(std::chrono::milliseconds timeout)
{
    std::unique_lock guard(queue_lock);
    return queue_changed.wait_for(guard, timeout, [this] { return done; });
}

bool VideoRecorder::finished() const
{
    std::lock_guard guard(queue_lock);
    return done;
}

void VideoRecorder::writerLoop()
{
    RecordingOutcome outcome;
    outcome.file = wanted.path;
    MjpegAviWriter writer;
    FrameTimeTable::Writer table;
    // The slots of the frames written, for the time table.
    std::vector<std::size_t> written;
    std::size_t left_out = 0;
    bool created = false;
    bool failed = false;
    CaptureClock::time_point oldest_unindexed{};

    const auto failAt = [&](int frame, const std::string& reason) {
        failed = true;
        outcome.failed_frame = frame;
        outcome.error = reason;
    };
    // The time table from the first slot left out on: every frame written so far first.
    const auto startTable = [&] {
        const std::string path = FrameTimeTable::pathFor(wanted.path);
        if (!table.open(path))
            return failAt(0, table.error());
        outcome.time_table = path;
        for (std::size_t i = 0; i < written.size(); ++i)
            if (!table.append(static_cast<int>(i), slotSeconds(written[i], wanted.increment)))
                return failAt(static_cast<int>(i) + 1, table.error());
    };
    const auto writeSlot = [&](const FrameSampler::Slot& slot) {
        const int number = static_cast<int>(written.size()) + 1;
        cv::Mat image;
        try {
            image = captureImage(slot.frame->image, wanted.greyscale);
        } catch (const cv::Exception& error) {
            return failAt(number, "the frame could not be converted (" + error.msg + ")");
        }
        if (!created) {
            if (!writer.open(wanted.path, wanted.fps, image.size()))
                return failAt(0, writer.error());
            created = true;
        }
        if (!writer.write(image))
            return failAt(number, writer.error());
        if (writer.framesSinceCheckpoint() == 1)
            oldest_unindexed = CaptureClock::now();
        written.push_back(slot.index);
        if (table.isOpen()
            && !table.append(static_cast<int>(written.size()) - 1, slotSeconds(slot.index, wanted.increment)))
            return failAt(number, table.error());
        if (callbacks.progress)
            callbacks.progress(static_cast<int>(written.size()), slot.index);
    };

    // A file whose frame rate is not one over the increment (a time-lapse) cannot tell its
    // frames' times by its rate: it gets the table from its first frame.
    if (std::abs(wanted.fps * wanted.increment - 1.0) > 1e-6)
        startTable();

    bool ending = false;
    while (!ending && !failed) {
        std::optional<Item> item;
        {
            std::unique_lock guard(queue_lock);
            queue_changed.wait_for(guard, kWriterWake, [this] { return !queue.empty(); });
            if (!queue.empty()) {
                item = std::move(queue.front());
                queue.pop_front();
                if (item->slot && item->slot->frame)
                    --queued_frames;
            }
        }
        if (item) {
            if (!item->slot) {
                ending = true;
            } else {
                if (item->slot->frame) {
                    writeSlot(*item->slot);
                } else {
                    ++left_out;
                    if (!table.isOpen())
                        startTable();
                }
            }
        }
        if (!failed && created && writer.framesSinceCheckpoint() > 0
            && CaptureClock::now() - oldest_unindexed >= CHECKPOINT_AGE && !writer.checkpoint())
            failAt(0, writer.error());
        if (failed) {
            // Nothing more is written: the recording ends with what the file holds.
            std::lock_guard guard(sampling_lock);
            sampling_ended = true;
            break;
        }
    }

    if (created && !writer.close() && outcome.error.empty())
        outcome.error = writer.error();
    table.close();
    outcome.frames = writer.frameCount();
    if (outcome.frames == 0) {
        // A file without frames is no video; it is not kept, nor its table.
        std::error_code ignored;
        if (created)
            std::filesystem::remove(wanted.path, ignored);
        if (!outcome.time_table.empty())
            std::filesystem::remove(outcome.time_table, ignored);
        outcome.time_table.clear();
    }
    outcome.slots_left_out = left_out;
    {
        std::lock_guard guard(sampling_lock);
        outcome.camera_lost = lost;
    }
    if (callbacks.finished)
        callbacks.finished(outcome);
    {
        std::lock_guard guard(queue_lock);
        done = true;
    }
    queue_changed.notify_all();
}

} // namespace nembra
