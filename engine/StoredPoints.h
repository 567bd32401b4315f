// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A list of points as an experiment record keeps it for one frame. A long video gives
// thousands of frames, each with an outline of a thousand or more points and two fitted
// curves, so the record holds them compactly and unpacks a frame's list only when it is
// drawn:
// - whole-number points (the outline) as steps from point to point, two bytes a step
//   when both coordinates move by less than 128 pixels; nothing is lost;
// - fitted curves in single precision (within 0.0003 pixels across a 4,000-pixel frame),
//   as they are only drawn;
// - anything else exactly, in double precision.

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace nembra {

class StoredPoints {
public:
    StoredPoints() = default;

    static StoredPoints whole(const std::vector<cv::Point>& points);
    static StoredPoints singlePrecision(const std::vector<cv::Point2d>& points);
    static StoredPoints exact(std::vector<cv::Point2d> points);

    // The points as stored (whole and exact lists exactly as given).
    std::vector<cv::Point2d> points() const;
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    // Bytes the stored points take (the list's own storage, without this object).
    std::size_t storedBytes() const;

    bool operator==(const StoredPoints&) const = default;

private:
    std::size_t count = 0;
    std::variant<std::vector<std::int8_t>, std::vector<cv::Point2f>, std::vector<cv::Point2d>> data;
};

} // namespace nembra
