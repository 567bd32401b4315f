// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoredPoints.h"

#include <cstring>
#include <limits>

namespace nembra {

namespace {

// A step that does not fit two signed bytes is written as this marker byte followed by the
// point itself, its two 32-bit coordinates in the machine's byte order.
constexpr std::int8_t kFullPoint = std::numeric_limits<std::int8_t>::min();

bool fitsAStep(std::int64_t delta)
{
    // The lower bound is strict because -128 is the marker itself: steps of -127 and 127 fit,
    // while -128 is written in full.
    return delta > kFullPoint && delta <= std::numeric_limits<std::int8_t>::max();
}

} // namespace

// Packs each point relative to the one before, the first relative to (0, 0). For example (300, 5),
// (301, 4) becomes the marker with eight coordinate bytes, then the steps 1 and -1: 11 bytes in
// all.
StoredPoints StoredPoints::whole(const std::vector<cv::Point>& points)
{
    StoredPoints stored;
    stored.count = points.size();
    std::vector<std::int8_t> bytes;
    bytes.reserve(2 * points.size());
    cv::Point previous(0, 0);
    for (const cv::Point& p : points) {
        // Steps are computed in 64 bits: coordinates far apart must not overflow.
        const std::int64_t dx = std::int64_t{p.x} - previous.x;
        const std::int64_t dy = std::int64_t{p.y} - previous.y;
        if (fitsAStep(dx) && fitsAStep(dy)) {
            bytes.push_back(static_cast<std::int8_t>(dx));
            bytes.push_back(static_cast<std::int8_t>(dy));
        } else {
            const std::int32_t xy[2] = {p.x, p.y};
            std::int8_t raw[sizeof xy];
            std::memcpy(raw, xy, sizeof xy);
            bytes.push_back(kFullPoint);
            bytes.insert(bytes.end(), std::begin(raw), std::end(raw));
        }
        // Updated after a full point too, since points() continues from that point when it adds
        // the next step.
        previous = p;
    }
    bytes.shrink_to_fit();
    stored.data = std::move(bytes);
    return stored;
}

StoredPoints StoredPoints::singlePrecision(const std::vector<cv::Point2d>& points)
{
    StoredPoints stored;
    stored.count = points.size();
    std::vector<cv::Point2f> reduced;
    reduced.reserve(points.size());
    for (const cv::Point2d& p : points)
        reduced.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    // The vector type assigned here selects the variant's alternative, which is how points() knows
    // the way to unpack.
    stored.data = std::move(reduced);
    return stored;
}

StoredPoints StoredPoints::exact(std::vector<cv::Point2d> points)
{
    StoredPoints stored;
    stored.count = points.size();
    points.shrink_to_fit();
    stored.data = std::move(points);
    return stored;
}

std::size_t StoredPoints::storedBytes() const
{
    // Counts elements, not spare capacity. The sizeof operand is never evaluated, so an empty list
    // is fine.
    return std::visit([](const auto& v) { return v.size() * sizeof(v[0]); }, data);
}

std::vector<cv::Point2d> StoredPoints::points() const
{
    std::vector<cv::Point2d> out;
    out.reserve(count);
    if (const auto* bytes = std::get_if<std::vector<std::int8_t>>(&data)) {
        // Must be the same origin whole() starts from. A default-constructed object holds an empty
        // byte list and so gives no points.
        cv::Point p(0, 0);
        for (std::size_t i = 0; i < bytes->size();) {
            // Testing only a step's first byte suffices: neither step can be -128, and coordinate
            // bytes that equal the marker are jumped over with their full point.
            if ((*bytes)[i] == kFullPoint) {
                std::int32_t xy[2];
                // Copied rather than cast, as the coordinates may start at an unaligned byte.
                std::memcpy(xy, bytes->data() + i + 1, sizeof xy);
                p = cv::Point(xy[0], xy[1]);
                i += 1 + sizeof xy;
            } else {
                p += cv::Point((*bytes)[i], (*bytes)[i + 1]);
                i += 2;
            }
            out.emplace_back(p.x, p.y);
        }
    } else if (const auto* floats = std::get_if<std::vector<cv::Point2f>>(&data)) {
        for (const cv::Point2f& p : *floats)
            out.emplace_back(p.x, p.y);
    } else {
        out = std::get<std::vector<cv::Point2d>>(data);
    }
    return out;
}

} // namespace nembra
