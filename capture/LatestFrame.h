// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CameraCapture.h"

#include <cstdint>
#include <mutex>

namespace nembra {

// The newest camera frame, written by the camera session's frame thread and read by any
// thread (a photo, the display): a reader always gets a whole frame, with the number of
// frames stored before it, so it can tell a new frame from one it has seen. A stored
// frame is never written into; each store hands in a new matrix.
class LatestFrame {
public:
    // A frame, its number (counted from 1; 0: none yet) and when the camera captured it.
    struct Snapshot {
        cv::Mat frame;
        std::uint64_t number = 0;
        CaptureClock::time_point captured;
    };

    void store(const TimedFrame& frame)
    {
        std::lock_guard guard(lock);
        newest.frame = frame.image;
        newest.captured = frame.captured;
        ++newest.number;
    }
    Snapshot snapshot() const
    {
        std::lock_guard guard(lock);
        return newest;
    }

private:
    mutable std::mutex lock;
    Snapshot newest;
};

} // namespace nembra
