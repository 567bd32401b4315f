// SPDX-License-Identifier: GPL-3.0-or-later
#include "CameraSession.h"

#include "VideoRecorder.h"

#include <exception>
#include <iostream>
#include <thread>

namespace nembra {

namespace {

// Pause between reads while the capture is closed, so that the loop does not spin.
constexpr std::chrono::milliseconds kClosedReadPause{50};
// The capture times the delivered rate is taken over.
constexpr std::chrono::seconds kRateWindow{2};

std::atomic<int> abandoned_loops{0};

std::int64_t ticks(CaptureClock::time_point time) { return time.time_since_epoch().count(); }

} // namespace

struct CameraSession::State {
    explicit State(std::shared_ptr<USBCam> camera, Callbacks callbacks)
        : camera(std::move(camera))
        , callbacks(std::move(callbacks))
    {
    }

    std::shared_ptr<USBCam> camera;
    LatestFrame latest;

    // Held while a callback runs and while the callbacks are disarmed.
    std::mutex callback_lock;
    Callbacks callbacks;
    bool armed = true;

    std::atomic<bool> stop_requested{false};
    // The clock reading when the read in progress began; 0 when none is in progress.
    std::atomic<std::int64_t> read_started{0};

    std::mutex display_lock;
    std::optional<TimedFrame> display;
    bool display_announced = false;

    std::mutex recorder_lock;
    std::shared_ptr<VideoRecorder> recorder;

    mutable std::mutex rate_lock;
    std::deque<CaptureClock::time_point> recent;

    std::promise<void> released_promise;
    std::shared_future<void> released = released_promise.get_future().share();

    mutable std::mutex end_lock;
    std::condition_variable end_changed;
    bool started = false;
    bool ended = false;
    bool abandoned = false;

    void notify(const std::function<void()>& call)
    {
        std::lock_guard guard(callback_lock);
        if (armed)
            call();
    }
    std::shared_ptr<VideoRecorder> currentRecorder()
    {
        std::lock_guard guard(recorder_lock);
        return recorder;
    }
};

CameraSession::CameraSession(std::shared_ptr<USBCam> camera, Callbacks callbacks)
    : state(std::make_shared<State>(std::move(camera), std::move(callbacks)))
{
}

CameraSession::~CameraSession()
{
    stop(std::chrono::milliseconds(0));
}

void CameraSession::start()
{
    {
        std::lock_guard guard(state->end_lock);
        if (state->started)
            return;
        state->started = true;
    }
    // The thread holds the state (and so the camera) for as long as it runs, also after
    // this session has given up on it.
    thread = std::thread(&CameraSession::loop, state);
}

bool CameraSession::stop(std::chrono::milliseconds wait)
{
    {
        std::lock_guard guard(state->callback_lock);
        state->armed = false;
    }
    state->stop_requested = true;
    if (const std::shared_ptr<VideoRecorder> recorder = state->currentRecorder())
        recorder->stop();
    {
        std::unique_lock guard(state->end_lock);
        if (!state->started)
            return true;
        if (!state->end_changed.wait_for(guard, wait, [this] { return state->ended; })) {
            if (!state->abandoned) {
                state->abandoned = true;
                ++abandoned_loops;
                std::cout << "The camera's frame loop is still inside a read; it releases the camera when the read "
                             "returns"
                          << std::endl;
            }
            if (thread.joinable())
                thread.detach();
            return false;
        }
    }
    // Ended: the thread is at its last instructions.
    if (thread.joinable())
        thread.join();
    return true;
}

bool CameraSession::running() const
{
    std::lock_guard guard(state->end_lock);
    return state->started && !state->ended;
}

CaptureClock::duration CameraSession::readWaiting() const
{
    const std::int64_t started = state->read_started.load();
    if (started == 0)
        return CaptureClock::duration::zero();
    return CaptureClock::now().time_since_epoch() - CaptureClock::duration(started);
}

std::shared_future<void> CameraSession::released() const
{
    {
        std::lock_guard guard(state->end_lock);
        if (!state->started) {
            std::promise<void> ready;
            ready.set_value();
            return ready.get_future().share();
        }
    }
    return state->released;
}

LatestFrame::Snapshot CameraSession::newest() const
{
    return state->latest.snapshot();
}

std::optional<TimedFrame> CameraSession::takeDisplayFrame()
{
    std::lock_guard guard(state->display_lock);
    state->display_announced = false;
    std::optional<TimedFrame> frame = std::move(state->display);
    state->display.reset();
    return frame;
}

double CameraSession::deliveredRate() const
{
    std::lock_guard guard(state->rate_lock);
    if (state->recent.size() < 3)
        return 0.0;
    const double span = std::chrono::duration<double>(state->recent.back() - state->recent.front()).count();
    return span > 0 ? static_cast<double>(state->recent.size() - 1) / span : 0.0;
}

void CameraSession::attach(std::shared_ptr<VideoRecorder> recorder)
{
    std::lock_guard guard(state->recorder_lock);
    state->recorder = std::move(recorder);
}

int CameraSession::abandonedLoops()
{
    return abandoned_loops.load();
}

void CameraSession::loop(const std::shared_ptr<State>& state)
{
    std::cout << "Starting Camera..." << std::endl;
    bool lost = false;
    while (!state->stop_requested) {
        // A new matrix each round: the one handed out last may still be in use.
        TimedFrame frame;
        bool read = false;
        state->read_started = ticks(CaptureClock::now());
        try {
            read = state->camera->read(frame) && !frame.empty();
        } catch (const std::exception& error) {
            std::cout << "Camera Error in newFrame: " << error.what() << std::endl;
        }
        state->read_started = 0;
        if (state->stop_requested)
            break;
        if (!read) {
            if (state->camera->getOpen()) {
                // An open camera that delivers nothing is gone or broken.
                lost = true;
                break;
            }
            std::unique_lock guard(state->end_lock);
            state->end_changed.wait_for(guard, kClosedReadPause, [&] { return state->stop_requested.load(); });
            continue;
        }

        state->latest.store(frame);
        {
            std::lock_guard guard(state->rate_lock);
            state->recent.push_back(frame.captured);
            while (state->recent.size() > 2 && frame.captured - state->recent.front() > kRateWindow)
                state->recent.pop_front();
        }
        if (const std::shared_ptr<VideoRecorder> recorder = state->currentRecorder())
            recorder->offer(frame);
        bool announce = false;
        {
            std::lock_guard guard(state->display_lock);
            state->display = std::move(frame);
            announce = !state->display_announced;
            state->display_announced = true;
        }
        if (announce)
            state->notify([&] {
                if (state->callbacks.frame_waiting)
                    state->callbacks.frame_waiting();
            });
    }

    if (lost)
        if (const std::shared_ptr<VideoRecorder> recorder = state->currentRecorder())
            recorder->cameraLost();
    // Released here, where no read can be in progress.
    state->camera->stopCamera();
    std::cout << "Finish Capture: Camera released" << std::endl;
    state->released_promise.set_value();
    state->notify([&] {
        if (state->callbacks.ended)
            state->callbacks.ended(lost);
    });
    bool was_abandoned = false;
    {
        std::lock_guard guard(state->end_lock);
        state->ended = true;
        was_abandoned = state->abandoned;
    }
    state->end_changed.notify_all();
    if (was_abandoned)
        --abandoned_loops;
}

} // namespace nembra
