// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <mutex>
#include <utility>

// The newest camera frame, written on the user-interface thread and read by any
// thread (the recorder): a reader always gets a whole frame, with the number of
// frames stored before it, so it can tell a new frame from one it has seen.
// A stored frame is never written into; each store hands in a new matrix.
class LatestFrame {
public:
    void store(const cv::Mat& frame)
    {
        std::lock_guard guard(lock);
        latest = frame;
        ++stored;
    }
    // The frame and its number (0: none yet).
    std::pair<cv::Mat, std::uint64_t> load() const
    {
        std::lock_guard guard(lock);
        return {latest, stored};
    }
    cv::Mat frame() const { return load().first; }
    bool empty() const { return load().first.empty(); }

private:
    mutable std::mutex lock;
    cv::Mat latest;
    std::uint64_t stored = 0;
};
