// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameSampler.h"

#include <cmath>

namespace nembra {

FrameSampler::FrameSampler(double increment, std::size_t slots) : step(increment), slots(slots) {}

double FrameSampler::secondsSinceStart(const TimedFrame& frame) const
{
    return std::chrono::duration<double>(frame.captured - *start).count();
}

std::vector<FrameSampler::Slot> FrameSampler::offer(const TimedFrame& frame)
{
    std::vector<Slot> decided;
    if (complete())
        return decided;
    if (!start)
        start = frame.captured;
    const double t = secondsSinceStart(frame);
    const double half = step / 2.0;
    // Every slot whose window this frame has passed is decided.
    while (next < slots && t >= slotTime(next) + half) {
        decided.push_back({next, std::move(candidate)});
        candidate.reset();
        ++next;
    }
    if (next < slots && t >= slotTime(next) - half) {
        const double slot = slotTime(next);
        if (!candidate || std::abs(t - slot) < std::abs(secondsSinceStart(*candidate) - slot))
            candidate = frame;
    }
    return decided;
}

std::optional<FrameSampler::Slot> FrameSampler::finish()
{
    if (complete())
        return std::nullopt;
    const std::size_t waiting = next;
    next = slots;
    if (!candidate)
        return std::nullopt;
    Slot last{waiting, std::move(candidate)};
    candidate.reset();
    return last;
}

} // namespace nembra
