// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPointF>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The points of a graph series, with what it takes to draw a long one quickly: a pyramid
// of the smallest and largest y over blocks of 8, 64, 512 ... consecutive points.
//
// Up to kExactPoints points in view are drawn as they are. Beyond that, each pixel column
// of the plot gets one point for every band of kBandPixels rows in which points of that
// column lie; the pyramid finds them without visiting the blocks whose bands are all
// taken already. Scatter marks a few pixels wide then cover the screen as they would with
// every point drawn, and drawing, zooming and adding results cost about the same for a
// million points as for a few thousand (at most one point per column and band is drawn).
//
// Two kinds of series: points with any x (kept in x order), or a frame series, one slot
// per frame with x = the frame number, filled in as results come.
class DecimatedSeries {
public:
    static constexpr std::size_t kExactPoints = 2000;
    static constexpr double kBandPixels = 2.0;

    // What the plot shows: the axes' ranges and the plot area's size in pixels.
    struct View {
        double x_min = 0.0;
        double x_max = 1.0;
        double y_min = 0.0;
        double y_max = 1.0;
        double width_px = 1.0;
        double height_px = 1.0;
    };
    struct Range {
        double min = 0.0;
        double max = 0.0;
    };

    // Points with any x; those with a coordinate that is not finite are left out.
    void setPoints(const QList<QPointF>& points);
    // A frame series of `frame_count` empty slots.
    void resetFrames(std::size_t frame_count);
    // Adds empty slots up to `frame_count`, keeping every value held, as the record's
    // columns grow while a video is read; a smaller count changes nothing. The cost is that
    // of the new slots, not of the series. Throws std::out_of_range when the series holds
    // points with any x.
    void growFrames(std::size_t frame_count);
    // Frames first, first + 1, ... take `values` (not a number: no value). Throws
    // std::out_of_range past the last slot, or when the series holds points with any x.
    void setFrames(std::size_t first, const std::vector<double>& values);

    bool isFrameSeries() const { return frame_series; }
    // Slots of a frame series (points held for the other kind).
    std::size_t slotCount() const { return ys.size(); }
    // Points held.
    std::size_t size() const { return present; }
    bool empty() const { return present == 0; }
    // Every point, in x order.
    QList<QPointF> points() const;

    // The extent of all points; none without points.
    std::optional<Range> xRange() const;
    std::optional<Range> yRange() const;
    // The extent in y of the points whose x lies within [x_min, x_max].
    std::optional<Range> yRange(double x_min, double x_max) const;

    // The points to draw for `view`, in x order: all of those in its x range while they
    // are at most kExactPoints, otherwise one per pixel column and band (see above).
    QList<QPointF> shown(const View& view) const;

private:
    static constexpr std::size_t kBranch = 8;

    struct Block {
        double min;
        double max;
        std::size_t count; // points
        bool isEmpty() const { return count == 0; }
        void add(const Block& other);
    };
    class ColumnBands;

    void rebuildLevels();
    // Recomputes the blocks over entries first .. last (inclusive) on every level.
    void updateLevels(std::size_t first, std::size_t last);
    Block combine(std::size_t begin, std::size_t end) const; // entries [begin, end), one by one
    Block extent(std::size_t begin, std::size_t end) const;  // the same, through the pyramid
    double xAt(std::size_t i) const { return frame_series ? static_cast<double>(i) : xs[i]; }
    bool has(std::size_t i) const { return ys[i] == ys[i]; } // not a number: no point
    // The first entry with x >= x, and the first with x > x.
    std::size_t lowerIndex(double x) const;
    std::size_t upperIndex(double x) const;
    void collect(std::size_t level, std::size_t block, std::size_t begin, std::size_t end, ColumnBands& bands,
                 QList<QPointF>& out) const;

    bool frame_series = false;
    std::vector<double> xs; // points with any x only, ascending
    std::vector<double> ys; // not a number where a frame has no value
    std::size_t present = 0;
    // levels[k][j]: the extent of entries [j * span[k], (j + 1) * span[k]); the last level
    // has one block.
    std::vector<std::vector<Block>> levels;
    std::vector<std::size_t> span;
};
