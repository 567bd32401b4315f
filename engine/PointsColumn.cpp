// SPDX-License-Identifier: GPL-3.0-or-later
#include "PointsColumn.h"

#include "EngineError.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace nembra {

PointsColumn::PointsColumn(int frameCount, std::size_t keepFrames)
    : frames(static_cast<std::size_t>(std::max(frameCount, 0))), recent(keepFrames)
{
}

void PointsColumn::grow(std::size_t frameCount)
{
    frames = std::max(frames, frameCount);
}

const std::optional<StoredPoints>& PointsColumn::operator[](std::size_t frame) const
{
    if (frame >= frames)
        return none;
    const std::optional<StoredPoints>* held = recent.find(static_cast<int>(frame));
    return held ? *held : none;
}

const std::optional<StoredPoints>& PointsColumn::at(std::size_t frame) const
{
    if (frame >= frames)
        throw std::out_of_range("Frame " + std::to_string(frame) + " lies outside the column's " +
                                std::to_string(frames) + " frames");
    return (*this)[frame];
}

void PointsColumn::set(int frame, StoredPoints points)
{
    if (frame < 0 || static_cast<std::size_t>(frame) >= frames)
        throw EngineError("Frame " + std::to_string(frame) + " lies outside the column's frames");
    recent.put(frame, std::move(points));
}

} // namespace nembra
