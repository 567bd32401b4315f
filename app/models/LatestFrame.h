// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core/mat.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// The newest camera frame, written on the user-interface thread and read by any
// thread (the recorder): a reader always gets a whole frame, with the number of
// frames stored before it, so it can tell a new frame from one it has seen.
// A stored frame is never written into; each store hands in a new matrix.
//
// It also samples frames for a recording. Given the slot times, each store hands the
// frame to the next open slot whose time has come, so slot j gets the first frame
// stored at or after its time and after the frame of slot j - 1: at most one frame
// per slot, never one frame in two slots, and a recorder that wakes late still gets
// the right frame. Sampled frames wait in a short queue for the recorder; while the
// queue is full no slot is filled, so a slow writer makes the following slots take
// later frames instead of holding ever more frames in memory.
class LatestFrame {
public:
    using Clock = std::chrono::steady_clock;

    // A frame, its number (counted from 1) and when it was stored.
    struct Snapshot {
        cv::Mat frame;
        std::uint64_t number = 0;
        Clock::time_point time;
    };

    void store(const cv::Mat& frame)
    {
        bool sampledOne = false;
        {
            std::lock_guard guard(lock);
            latest = frame;
            ++stored;
            stored_at = Clock::now();
            if (next_slot < slot_times.size() && sampled.size() < max_sampled && stored_at >= slot_times[next_slot]) {
                sampled.push_back({latest, stored, stored_at});
                ++next_slot;
                sampledOne = true;
            }
        }
        // Only a sampled frame is waited for (nextSample).
        if (sampledOne)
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
    cv::Mat frame() const { return load().first; }
    bool empty() const { return load().first.empty(); }

    // Starts sampling into slots at `start` + each of `slot_seconds`; at most
    // `queue_length` sampled frames wait for the recorder. Replaces earlier sampling.
    void startSampling(Clock::time_point start, const std::vector<double>& slot_seconds, std::size_t queue_length)
    {
        std::lock_guard guard(lock);
        slot_times.clear();
        slot_times.reserve(slot_seconds.size());
        for (double seconds : slot_seconds)
            slot_times.push_back(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
        next_slot = 0;
        sampled.clear();
        max_sampled = queue_length > 0 ? queue_length : 1;
    }
    // The next sampled frame, in slot order, waiting at most `timeout` for it.
    std::optional<Snapshot> nextSample(std::chrono::milliseconds timeout)
    {
        std::unique_lock guard(lock);
        if (!changed.wait_for(guard, timeout, [&] { return !sampled.empty(); }))
            return std::nullopt;
        Snapshot sample = std::move(sampled.front());
        sampled.pop_front();
        return sample;
    }
    // Ends sampling; frames not taken yet are dropped.
    void stopSampling()
    {
        std::lock_guard guard(lock);
        slot_times.clear();
        next_slot = 0;
        sampled.clear();
    }

private:
    mutable std::mutex lock;
    std::condition_variable changed;
    cv::Mat latest;
    std::uint64_t stored = 0;
    Clock::time_point stored_at;
    // Sampling: the slots' times, the next slot to fill and the frames sampled and not
    // taken yet.
    std::vector<Clock::time_point> slot_times;
    std::size_t next_slot = 0;
    std::deque<Snapshot> sampled;
    std::size_t max_sampled = 1;
};
