// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecentFrames.h"
#include "StoredPoints.h"

#include <cstddef>
#include <iterator>
#include <optional>

namespace nembra {

// A column of point lists of the contact-angle record ("edge", the fitted curves, the
// tangent lines, the contact points, the substrate line a refined measurement found): to
// its readers one entry per frame, index = frame number, but only the lists of the frames
// stored most recently are held; every other frame reads as empty. The overlay of the
// frame on screen is drawn from the entry its measurement has just stored, and the
// numbers of every frame stay in the record's number columns, so a long video costs the
// numbers per frame and a few frames of points.
class PointsColumn {
public:
    // Frames whose lists are held: the overlay is drawn as soon as its result is stored,
    // so this only covers results that arrive back to back.
    static constexpr std::size_t kRecentFrames = 8;

    explicit PointsColumn(int frameCount = 0, std::size_t keepFrames = kRecentFrames);

    // Frames of the record: those it holds so far, from frame 0.
    std::size_t size() const { return frames; }
    // Grows the column to `frameCount` frames, as the record's columns grow while frames
    // are read; the new frames read as empty. A smaller count changes nothing.
    void grow(std::size_t frameCount);
    bool empty() const { return frames == 0; }
    // A frame's list; empty for a frame not held (or beyond the record's frames).
    const std::optional<StoredPoints>& operator[](std::size_t frame) const;
    // The same; throws std::out_of_range for a frame beyond the record's frames.
    const std::optional<StoredPoints>& at(std::size_t frame) const;
    // Stores a frame's list, dropping the list of the oldest frame held beyond the count
    // kept. Throws EngineError for a frame outside 0 .. size() - 1.
    void set(int frame, StoredPoints points);
    // Frames whose lists are held.
    std::size_t held() const { return recent.size(); }

    // The entries of every frame in order, as operator[] gives them.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::optional<StoredPoints>;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;
        const_iterator(const PointsColumn* column, std::size_t frame) : column(column), frame(frame) {}
        reference operator*() const { return (*column)[frame]; }
        pointer operator->() const { return &(*column)[frame]; }
        const_iterator& operator++()
        {
            ++frame;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++frame;
            return before;
        }
        bool operator==(const const_iterator& other) const { return frame == other.frame; }

    private:
        const PointsColumn* column = nullptr;
        std::size_t frame = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, frames}; }

private:
    std::size_t frames = 0;
    RecentFrames<std::optional<StoredPoints>> recent;
    // What a frame without a list reads as.
    std::optional<StoredPoints> none;
};

} // namespace nembra
