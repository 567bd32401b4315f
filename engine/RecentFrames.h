// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a record keeps only for the frames stored most recently: a frame's ROI image, the
// point lists of its overlay. A long video measured frame by frame then leaves a few
// frames' worth behind, not one per frame. Storing a frame again makes it the newest.

#include <cstddef>
#include <deque>
#include <utility>

namespace nembra {

template <typename T>
class RecentFrames {
public:
    // Keeps the `keep` frames stored last; 0 keeps every frame.
    explicit RecentFrames(std::size_t keep) : keep_(keep) {}

    std::size_t keep() const { return keep_; }
    // Drops the oldest frames beyond the new count.
    void setKeep(std::size_t keep)
    {
        keep_ = keep;
        trim();
    }

    // Replaces what was held for `frame` and makes it the newest.
    void put(int frame, T value)
    {
        std::erase_if(entries_, [frame](const auto& entry) { return entry.first == frame; });
        entries_.emplace_back(frame, std::move(value));
        trim();
    }
    // What is held for `frame`, or null.
    const T* find(int frame) const
    {
        for (const auto& [held, value] : entries_)
            if (held == frame)
                return &value;
        return nullptr;
    }
    // Number of frames held.
    std::size_t size() const { return entries_.size(); }

    // Oldest first.
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    void trim()
    {
        if (keep_ == 0)
            return;
        while (entries_.size() > keep_)
            entries_.pop_front();
    }

    std::size_t keep_;
    std::deque<std::pair<int, T>> entries_; // oldest first
};

} // namespace nembra
