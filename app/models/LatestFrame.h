// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core/mat.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

// The newest camera frame, written on the user-interface thread and read by any
// thread (the recorder): a reader always gets a whole frame, with the number of
// frames stored before it, so it can tell a new frame from one it has seen.
// A stored frame is never written into; each store hands in a new matrix. A reader
// waiting for a newer frame sleeps until one is stored (or its time-out passes).
class LatestFrame {
public:
    using Clock = std::chrono::steady_clock;

    // The newest frame, its number and when it was stored.
    struct Snapshot {
        cv::Mat frame;
        std::uint64_t number = 0;
        Clock::time_point time;
    };

    void store(const cv::Mat& frame)
    {
        {
            std::lock_guard guard(lock);
            latest = frame;
            ++stored;
            stored_at = Clock::now();
        }
        changed.notify_all();
    }
    // The frame and its number (0: none yet).
    std::pair<cv::Mat, std::uint64_t> load() const
    {
        std::lock_guard guard(lock);
        return {latest, stored};
    }
    Snapshot snapshot() const
    {
        std::lock_guard guard(lock);
        return {latest, stored, stored_at};
    }
    // The newest frame once its number is above `seen`, waiting at most `timeout`; the
    // frame as it stands when the time-out passes first.
    Snapshot waitForNewer(std::uint64_t seen, std::chrono::milliseconds timeout) const
    {
        std::unique_lock guard(lock);
        changed.wait_for(guard, timeout, [&] { return stored > seen; });
        return {latest, stored, stored_at};
    }
    cv::Mat frame() const { return load().first; }
    bool empty() const { return load().first.empty(); }

private:
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    cv::Mat latest;
    std::uint64_t stored = 0;
    Clock::time_point stored_at;
};
