// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CameraCapture.h"
#include "FrameSampler.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace nembra {

// What a recording is asked for, read from the capture settings when it starts.
struct RecordingRequest {
    std::string path;        // the video file to create (never an existing one)
    double increment = 0.05; // seconds between slots
    std::size_t slots = 1;   // slot j at j x increment, j = 0 ... slots - 1
    double fps = 20.0;       // the file's frame rate (its playing speed)
    bool greyscale = true;   // every frame in grey (three equal channels)
};

// How a recording ended.
struct RecordingOutcome {
    std::string file;
    int frames = 0;
    // Slots no camera frame came near enough to (or that came while the writer was
    // still busy with earlier frames); their frames are left out.
    std::size_t slots_left_out = 0;
    // The frame time table beside the video, written once a slot was left out or when
    // the file's frame rate is not one over the increment (a time-lapse); empty when the
    // file's frame rate gives the true times.
    std::string time_table;
    // Why the recording stopped early (empty when it did not), and at which frame
    // (counted from 1; 0 when the failure was not a frame's).
    std::string error;
    int failed_frame = 0;
    // The camera stopped delivering frames (unplugged, failed) and ended the recording.
    bool camera_lost = false;
};

// One video recording, fed by the camera session's frame thread: each camera frame is
// offered as it is captured, a FrameSampler chooses the slots' frames by their capture
// times, and a writer thread of the recorder's own encodes them into a Motion-JPEG AVI
// file, never the user-interface thread. The file is created with the first frame (its
// size is the camera's) and checkpointed at least once a second, so that it stays
// readable when the program is killed. When a slot is left out, or the file plays at
// another rate than one frame per increment, the true times of the frames go into the time
// table beside the video (FrameTimeTable).
//
// The recording ends after its last slot, at stop(), at cameraLost() or at the first
// frame that cannot be written; then the writer closes the file and `finished` reports
// the outcome.
//
// Threading: offer() is called by one thread (the camera's); stop(), cameraLost() and
// the queries from any thread; `progress` and `finished` are called on the writer thread
// and must only hand their values on. Sampled frames wait in a short queue for the
// writer: while it is full, slots are left out rather than frames held in memory.
class VideoRecorder {
public:
    struct Callbacks {
        // After each frame written: the frames in the file and the slot of the last one.
        std::function<void(int frames, std::size_t slot)> progress;
        std::function<void(const RecordingOutcome& outcome)> finished;
    };

    VideoRecorder(RecordingRequest request, Callbacks callbacks);
    // Ends the recording (as stop()) and waits for the file to be closed.
    ~VideoRecorder();
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // The camera's next frame; returns at once.
    void offer(const TimedFrame& frame);
    // Ends the recording: the slot waiting for a nearer frame takes the one it has, the
    // writer writes what is queued and closes the file. Returns at once.
    void stop();
    // As stop(), when the camera has stopped delivering frames.
    void cameraLost();
    // Waits at most `timeout` for the file to be closed and `finished` to have returned.
    bool waitFinished(std::chrono::milliseconds timeout);
    bool finished() const;
    // Sampled frames queued for the writer and not yet taken by it.
    std::size_t framesWaiting() const;
    const RecordingRequest& request() const { return wanted; }

    // The longest a written frame waits for a checkpoint.
    static constexpr std::chrono::milliseconds CHECKPOINT_AGE{800};

private:
    struct Item {
        std::optional<FrameSampler::Slot> slot; // none: the end
    };
    void push(Item item);
    void endSampling();
    void writerLoop();

    RecordingRequest wanted;
    Callbacks callbacks;

    // The sampling, on the camera's side.
    std::mutex sampling_lock;
    FrameSampler sampler;
    bool sampling_ended = false;
    bool lost = false;

    // The queue to the writer.
    mutable std::mutex queue_lock;
    std::condition_variable queue_changed;
    std::deque<Item> queue;
    std::size_t queued_frames = 0;
    bool done = false;

    std::thread writer_thread;
};

} // namespace nembra
