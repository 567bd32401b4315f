// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/DecimatedSeries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

constexpr double kNoFrameValue = std::numeric_limits<double>::quiet_NaN();
constexpr double kSeriesInfinity = std::numeric_limits<double>::infinity();

} // namespace

// The bands of one pixel column that already hold a drawn point. Band 0 takes every
// point below the view and the last band every point above it, so that points off the
// screen never stand in for points on it.
class DecimatedSeries::ColumnBands {
public:
    explicit ColumnBands(const View& view)
        : y_min(view.y_min), y_max(view.y_max)
    {
        const double rows = std::ceil(view.height_px / kBandPixels);
        visible = static_cast<std::size_t>(std::clamp(std::isfinite(rows) ? rows : 1.0, 1.0, 65536.0));
        const double span = view.y_max - view.y_min;
        band_height = span > 0.0 && std::isfinite(span) ? span / static_cast<double>(visible) : 0.0;
        words.assign((visible + 2 + 63) / 64, 0);
    }

    std::size_t band(double y) const
    {
        if (y < y_min)
            return 0;
        if (y > y_max)
            return visible + 1;
        if (!(band_height > 0.0))
            return 1;
        const double index = std::floor((y - y_min) / band_height);
        return 1 + std::min(visible - 1, static_cast<std::size_t>(std::max(0.0, index)));
    }
    // Takes the band; false when it was taken before.
    bool take(std::size_t band)
    {
        std::uint64_t& word = words[band / 64];
        const std::uint64_t bit = std::uint64_t{1} << (band % 64);
        if (word & bit)
            return false;
        word |= bit;
        return true;
    }
    bool allTaken(std::size_t first, std::size_t last) const
    {
        for (std::size_t band = first; band <= last;) {
            const std::size_t word = band / 64;
            const std::size_t low = band % 64;
            const std::size_t high = std::min<std::size_t>(63, low + (last - band));
            const std::uint64_t width = high - low + 1;
            const std::uint64_t mask = (width == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << width) - 1)) << low;
            if ((words[word] & mask) != mask)
                return false;
            band += width;
        }
        return true;
    }
    void clear() { std::fill(words.begin(), words.end(), 0); }

private:
    double y_min;
    double y_max;
    std::size_t visible = 1;
    double band_height = 0.0;
    std::vector<std::uint64_t> words;
};

void DecimatedSeries::setPoints(const QList<QPointF>& points)
{
    std::vector<std::pair<double, double>> kept;
    kept.reserve(static_cast<std::size_t>(points.size()));
    for (const QPointF& p : points)
        if (std::isfinite(p.x()) && std::isfinite(p.y()))
            kept.emplace_back(p.x(), p.y());
    if (!std::is_sorted(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; }))
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    frame_series = false;
    xs.resize(kept.size());
    ys.resize(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        xs[i] = kept[i].first;
        ys[i] = kept[i].second;
    }
    xs.shrink_to_fit();
    ys.shrink_to_fit();
    present = kept.size();
    rebuildLevels();
}

void DecimatedSeries::resetFrames(std::size_t frame_count)
{
    frame_series = true;
    xs.clear();
    xs.shrink_to_fit();
    ys.assign(frame_count, kNoFrameValue);
    ys.shrink_to_fit();
    present = 0;
    rebuildLevels();
}

void DecimatedSeries::growFrames(std::size_t frame_count)
{
    if (!frame_series)
        throw std::out_of_range("The series holds points with any x, not frames");
    const std::size_t before = ys.size();
    if (frame_count <= before)
        return;
    if (before == 0) {
        resetFrames(frame_count);
        return;
    }
    ys.resize(frame_count, kNoFrameValue);
    // Every level gets the blocks over the new slots, and new levels go on top until one
    // block covers the series; then the blocks from the last old slot on are recomputed.
    for (std::size_t k = 0; k < levels.size(); ++k)
        levels[k].resize((frame_count + span[k] - 1) / span[k], Block{kSeriesInfinity, -kSeriesInfinity, 0});
    while (levels.back().size() > 1) {
        span.push_back(span.back() * kBranch);
        levels.emplace_back((frame_count + span.back() - 1) / span.back(),
                            Block{kSeriesInfinity, -kSeriesInfinity, 0});
    }
    updateLevels(before - 1, frame_count - 1);
}

void DecimatedSeries::setFrames(std::size_t first, const std::vector<double>& values)
{
    if (values.empty())
        return;
    if (!frame_series)
        throw std::out_of_range("The series holds points with any x, not frames");
    if (first > ys.size() || values.size() > ys.size() - first)
        throw std::out_of_range("Frames past the series' last slot");
    for (std::size_t i = 0; i < values.size(); ++i) {
        double& slot = ys[first + i];
        const double value = std::isfinite(values[i]) ? values[i] : kNoFrameValue;
        present -= slot == slot;
        present += value == value;
        slot = value;
    }
    updateLevels(first, first + values.size() - 1);
}

QList<QPointF> DecimatedSeries::points() const
{
    QList<QPointF> out;
    out.reserve(static_cast<qsizetype>(present));
    for (std::size_t i = 0; i < ys.size(); ++i)
        if (has(i))
            out << QPointF(xAt(i), ys[i]);
    return out;
}

void DecimatedSeries::Block::add(const Block& other)
{
    min = std::min(min, other.min);
    max = std::max(max, other.max);
    count += other.count;
}

DecimatedSeries::Block DecimatedSeries::combine(std::size_t begin, std::size_t end) const
{
    Block block{kSeriesInfinity, -kSeriesInfinity, 0};
    for (std::size_t i = begin; i < end; ++i)
        if (has(i))
            block.add({ys[i], ys[i], 1});
    return block;
}

DecimatedSeries::Block DecimatedSeries::extent(std::size_t low, std::size_t high) const
{
    Block extent{kSeriesInfinity, -kSeriesInfinity, 0};
    // The entries up to the first whole block and after the last, then the same on each
    // level above with the blocks left.
    while (low < high && low % kBranch != 0) {
        if (has(low))
            extent.add({ys[low], ys[low], 1});
        ++low;
    }
    while (low < high && high % kBranch != 0) {
        --high;
        if (has(high))
            extent.add({ys[high], ys[high], 1});
    }
    low /= kBranch;
    high /= kBranch;
    for (std::size_t k = 0; k < levels.size() && low < high; ++k) {
        const std::vector<Block>& level = levels[k];
        const bool top = k + 1 == levels.size();
        while (low < high && (top || low % kBranch != 0))
            extent.add(level[low++]);
        while (low < high && high % kBranch != 0)
            extent.add(level[--high]);
        low /= kBranch;
        high /= kBranch;
    }
    return extent;
}

void DecimatedSeries::rebuildLevels()
{
    levels.clear();
    span.clear();
    if (ys.empty())
        return;
    std::vector<Block> bottom((ys.size() + kBranch - 1) / kBranch);
    for (std::size_t j = 0; j < bottom.size(); ++j)
        bottom[j] = combine(j * kBranch, std::min(ys.size(), (j + 1) * kBranch));
    levels.push_back(std::move(bottom));
    span.push_back(kBranch);
    while (levels.back().size() > 1) {
        const std::vector<Block>& below = levels.back();
        std::vector<Block> above((below.size() + kBranch - 1) / kBranch, Block{kSeriesInfinity, -kSeriesInfinity, 0});
        for (std::size_t j = 0; j < below.size(); ++j)
            above[j / kBranch].add(below[j]);
        levels.push_back(std::move(above));
        span.push_back(span.back() * kBranch);
    }
}

void DecimatedSeries::updateLevels(std::size_t first, std::size_t last)
{
    std::size_t low = first / kBranch, high = last / kBranch;
    for (std::size_t j = low; j <= high; ++j)
        levels[0][j] = combine(j * kBranch, std::min(ys.size(), (j + 1) * kBranch));
    for (std::size_t k = 1; k < levels.size(); ++k) {
        low /= kBranch;
        high /= kBranch;
        const std::vector<Block>& below = levels[k - 1];
        for (std::size_t j = low; j <= high; ++j) {
            Block block{kSeriesInfinity, -kSeriesInfinity, 0};
            for (std::size_t c = j * kBranch; c < std::min(below.size(), (j + 1) * kBranch); ++c)
                block.add(below[c]);
            levels[k][j] = block;
        }
    }
}

std::size_t DecimatedSeries::lowerIndex(double x) const
{
    if (!frame_series)
        return static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin());
    if (!(x > 0.0))
        return 0;
    if (x >= static_cast<double>(ys.size()))
        return ys.size();
    return static_cast<std::size_t>(std::ceil(x));
}

std::size_t DecimatedSeries::upperIndex(double x) const
{
    if (!frame_series)
        return static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin());
    if (!(x >= 0.0))
        return 0;
    if (x >= static_cast<double>(ys.size()) - 1.0)
        return ys.size();
    return static_cast<std::size_t>(std::floor(x)) + 1;
}

std::optional<DecimatedSeries::Range> DecimatedSeries::xRange() const
{
    if (present == 0)
        return std::nullopt;
    if (!frame_series)
        return Range{xs.front(), xs.back()};
    // The first and the last slot with a value, found down the pyramid.
    const auto find = [this](bool last) {
        std::size_t block = 0;
        for (std::size_t k = levels.size() - 1; k > 0; --k) {
            const std::vector<Block>& below = levels[k - 1];
            const std::size_t begin = block * kBranch, end = std::min(below.size(), begin + kBranch);
            for (std::size_t n = 0; n < end - begin; ++n) {
                const std::size_t child = last ? end - 1 - n : begin + n;
                if (!below[child].isEmpty()) {
                    block = child;
                    break;
                }
            }
        }
        const std::size_t begin = block * kBranch, end = std::min(ys.size(), begin + kBranch);
        for (std::size_t n = 0; n < end - begin; ++n) {
            const std::size_t i = last ? end - 1 - n : begin + n;
            if (has(i))
                return i;
        }
        return begin;
    };
    return Range{static_cast<double>(find(false)), static_cast<double>(find(true))};
}

std::optional<DecimatedSeries::Range> DecimatedSeries::yRange() const
{
    if (present == 0)
        return std::nullopt;
    return Range{levels.back().front().min, levels.back().front().max};
}

std::optional<DecimatedSeries::Range> DecimatedSeries::yRange(double x_min, double x_max) const
{
    const std::size_t low = lowerIndex(x_min), high = upperIndex(x_max);
    if (present == 0 || low >= high)
        return std::nullopt;
    const Block found = extent(low, high);
    if (found.isEmpty())
        return std::nullopt;
    return Range{found.min, found.max};
}

void DecimatedSeries::collect(std::size_t level, std::size_t block, std::size_t begin, std::size_t end,
                              ColumnBands& bands, QList<QPointF>& out) const
{
    const Block& node = levels[level][block];
    if (node.isEmpty() || bands.allTaken(bands.band(node.min), bands.band(node.max)))
        return;
    const std::size_t child_span = level == 0 ? 1 : span[level - 1];
    const std::size_t first_child = block * kBranch;
    for (std::size_t child = first_child; child < first_child + kBranch; ++child) {
        const std::size_t child_begin = child * child_span;
        if (child_begin >= end)
            break;
        if (child_begin + child_span <= begin)
            continue;
        if (level == 0) {
            if (child < ys.size() && has(child) && bands.take(bands.band(ys[child])))
                out << QPointF(xAt(child), ys[child]);
        } else if (child < levels[level - 1].size()) {
            collect(level - 1, child, begin, end, bands, out);
        }
    }
}

QList<QPointF> DecimatedSeries::shown(const View& view) const
{
    QList<QPointF> out;
    if (present == 0)
        return out;
    const std::size_t first = lowerIndex(view.x_min), last = upperIndex(view.x_max);
    if (first >= last)
        return out;
    if (extent(first, last).count <= kExactPoints) {
        for (std::size_t i = first; i < last; ++i)
            if (has(i))
                out << QPointF(xAt(i), ys[i]);
        return out;
    }
    const std::size_t columns = static_cast<std::size_t>(std::clamp(std::floor(view.width_px), 1.0, 65536.0));
    const double column_width = (view.x_max - view.x_min) / static_cast<double>(columns);
    ColumnBands bands(view);
    std::size_t begin = first;
    for (std::size_t c = 0; c < columns && begin < last; ++c) {
        const std::size_t end =
            c + 1 == columns
                ? last
                : std::clamp(lowerIndex(view.x_min + static_cast<double>(c + 1) * column_width), begin, last);
        if (end > begin) {
            bands.clear();
            collect(levels.size() - 1, 0, begin, end, bands, out);
        }
        begin = end;
    }
    return out;
}
