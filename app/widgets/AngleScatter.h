// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/DecimatedSeries.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QScatterSeries>
#include <QString>

#include <cstddef>
#include <vector>

// A series of measurements on the results graph: points of one symbol, 8 pixels in
// size, filled blue for side "left" and red for side "right", outlined in the
// theme's foreground colour.
//
// The series keeps all its points in data(); the chart draws points() only, which the
// plot sets for what it shows (showView): every point in view up to
// DecimatedSeries::kExactPoints of them, a decimated set beyond. Until a plot has given a
// view, points() are all the points.
class AngleScatter : public QScatterSeries {
    Q_OBJECT
public:
    enum class Symbol { Circle, Square };

    static constexpr int SYMBOL_SIZE = 8;
    static const QColor LEFT_FILL;  // (57, 73, 156)
    static const QColor RIGHT_FILL; // (172, 27, 44)

    // The series is named after `side`; a side other than "right" is drawn in the left colour.
    AngleScatter(const QList<double>& x, const QList<double>& y, const QString& side, Symbol symbol,
                 QObject* parent = nullptr);

    QString side() const { return series_side; }
    Symbol symbol() const { return series_symbol; }

    // Replaces the points. Points with a coordinate that is not finite are left out,
    // since they have no place on the axes.
    void setData(const QList<QPointF>& points);
    void setData(const QList<double>& x, const QList<double>& y);
    // A series of `frame_count` frames, x = the frame number: frames first, first + 1, ...
    // take `values` (not a number: no value), the others keep theirs. A series of another
    // kind or length starts empty first.
    void setFrameValues(std::size_t frame_count, std::size_t first, const std::vector<double>& values);
    // No points.
    void clearData();
    const DecimatedSeries& data() const { return series_data; }

    // Draws the points to show for what the plot shows.
    void showView(const DecimatedSeries::View& view);

    void setOutline(const QColor& colour);
    QColor outline() const { return pen().color(); }

Q_SIGNALS:
    // The points in data() have changed.
    void dataChanged();

private:
    void dataReplaced();

    QString series_side;
    Symbol series_symbol;
    DecimatedSeries series_data;
    bool viewed = false; // a plot has given a view
};
