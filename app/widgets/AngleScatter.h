// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QScatterSeries>
#include <QString>

// A series of measurements on the results graph: points of one symbol, 8 pixels in
// size, filled blue for side "left" and red for side "right", outlined in the
// theme's foreground colour.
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

    void setOutline(const QColor& colour);
    QColor outline() const { return pen().color(); }

private:
    QString series_side;
    Symbol series_symbol;
};
