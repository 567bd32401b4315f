// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Camera.h"
#include "LatestFrame.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace nembra {

class VideoRecorder;

// The live camera: one thread of its own reads the camera as fast as it delivers, keeps
// the newest frame (photos, the display), hands each frame straight to the recording in
// progress, and tells the display that a frame waits, once until the display has taken
// it, so that a slow display never builds a backlog: it gets the newest frame when it is
// ready for one.
//
// Waiting on the camera is bounded: stop() waits at most the time it is given. A loop
// still inside a read that does not return is left to end on its own; it releases the
// camera itself when the read returns, and its callbacks are never called after stop().
// When a read fails on an open camera (unplugged, broken) the loop ends, the recording
// in progress ends as at Stop, and the camera is released.
//
// Threading: construct, start, stop and attach recordings on one thread (the
// user-interface thread); the callbacks run on the frame thread and must only hand the
// news on (post it to the user-interface thread). The queries may be called from any
// thread.
class CameraSession {
public:
    struct Callbacks {
        // A frame waits for the display: takeDisplayFrame() gives it.
        std::function<void()> frame_waiting;
        // The loop has ended by itself: `camera_lost` when a read failed on an open camera.
        std::function<void(bool camera_lost)> ended;
    };

    CameraSession(std::shared_ptr<USBCam> camera, Callbacks callbacks);
    // Stops without waiting.
    ~CameraSession();
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    // Starts the frame thread.
    void start();
    // Asks the loop to end (the recording attached ends as at Stop) and waits at most
    // `wait` for it; true when it has ended and released the camera. The callbacks are
    // disarmed either way.
    bool stop(std::chrono::milliseconds wait);
    // The loop runs (started, and not ended).
    bool running() const;
    // How long the read in progress has waited for its frame; zero when none waits.
    CaptureClock::duration readWaiting() const;
    // Ready once the loop has ended and released the camera (at once for a session never
    // started).
    std::shared_future<void> released() const;

    // The newest frame and its number (0: none yet).
    LatestFrame::Snapshot newest() const;
    // The frame waiting for the display, if one came since the last call; the next frame
    // is announced only after this call.
    std::optional<TimedFrame> takeDisplayFrame();
    // Frames per second over the last two seconds of capture times; 0 before there are
    // three frames.
    double deliveredRate() const;

    // Hands every frame from now on to `recorder` as well (replacing one attached
    // before); none stops feeding.
    void attach(std::shared_ptr<VideoRecorder> recorder);

    // Frame loops stopped while inside a read, which still run (the program must not wait
    // for them at its end).
    static int abandonedLoops();

private:
    struct State;
    static void loop(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state;
    // Joined once the loop has ended; a loop left inside a read is detached.
    std::thread thread;
};

} // namespace nembra
