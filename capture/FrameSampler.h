// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CameraCapture.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace nembra {

// Chooses a recording's frames from the camera's by their capture times. Slot j lies
// j x increment after the capture of the first frame offered; it takes the frame captured
// nearest to its time within half an increment either side (the earlier of two equally
// near), so every frame recorded was captured within half an increment of its slot's
// time. A slot that no frame comes that near is left out; a frame never fills two slots.
// A slot is decided once a frame captured past its half increment arrives, or at finish().
//
// Threading: one thread at a time (the camera session's frame thread).
class FrameSampler {
public:
    // A decided slot: the frame it takes, or none when it is left out.
    struct Slot {
        std::size_t index = 0;
        std::optional<TimedFrame> frame;
    };

    // `slots` slots, `increment` seconds apart (> 0).
    FrameSampler(double increment, std::size_t slots);

    // The camera's next frame (capture times never decreasing); the slots it decides, in
    // slot order.
    std::vector<Slot> offer(const TimedFrame& frame);
    // The end of the recording before its last slot: the slot waiting for a nearer frame
    // takes the one it has (nothing when it has none); no slot is decided after it.
    std::optional<Slot> finish();
    // Every slot has been decided.
    bool complete() const { return next >= slots; }
    std::size_t slotCount() const { return slots; }
    // Seconds from the first frame's capture to slot `index`.
    double slotTime(std::size_t index) const { return static_cast<double>(index) * step; }

private:
    double secondsSinceStart(const TimedFrame& frame) const;

    double step;
    std::size_t slots;
    std::size_t next = 0;
    std::optional<CaptureClock::time_point> start;
    std::optional<TimedFrame> candidate;
};

} // namespace nembra
