// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/AngleScatter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

const QColor AngleScatter::LEFT_FILL(57, 73, 156);
const QColor AngleScatter::RIGHT_FILL(172, 27, 44);

AngleScatter::AngleScatter(const QList<double>& x, const QList<double>& y, const QString& side, Symbol symbol,
                           QObject* parent)
    : QScatterSeries(parent)
    , series_side(side)
    , series_symbol(symbol)
{
    setName(side);
    setMarkerShape(symbol == Symbol::Square ? MarkerShapeRectangle : MarkerShapeCircle);
    setMarkerSize(SYMBOL_SIZE);
    setBrush(side == QLatin1String("right") ? RIGHT_FILL : LEFT_FILL);
    setOutline(Qt::black);
    setData(x, y);
}

void AngleScatter::setData(const QList<QPointF>& points)
{
    series_data.setPoints(points);
    dataReplaced();
}

void AngleScatter::setData(const QList<double>& x, const QList<double>& y)
{
    const qsizetype count = std::min(x.size(), y.size());
    QList<QPointF> points;
    points.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        points << QPointF(x.at(i), y.at(i));
    setData(points);
}

void AngleScatter::setFrameValues(std::size_t frame_count, std::size_t first, const std::vector<double>& values)
{
    // A record's columns only grow while its frames are read: the slots grow with them,
    // and a smaller count is another record.
    if (!series_data.isFrameSeries() || series_data.slotCount() > frame_count)
        series_data.resetFrames(frame_count);
    else
        series_data.growFrames(frame_count);
    series_data.setFrames(first, values);
    dataReplaced();
}

void AngleScatter::clearData()
{
    series_data = DecimatedSeries();
    dataReplaced();
}

void AngleScatter::dataReplaced()
{
    // A plot shows them once it has fitted its axes to them.
    if (!viewed)
        replace(series_data.points());
    Q_EMIT dataChanged();
}

void AngleScatter::showView(const DecimatedSeries::View& view)
{
    viewed = true;
    QList<QPointF> shown = series_data.shown(view);
    // Replacing lays out every point anew: only when they differ.
    if (shown != points())
        replace(shown);
}

void AngleScatter::setOutline(const QColor& colour)
{
    QPen outlinePen(colour);
    outlinePen.setWidthF(1.0);
    outlinePen.setCosmetic(true);
    setPen(outlinePen);
    // One image of the symbol, drawn by the series for every point: the chart then keeps
    // no graphics item per point, which a redraw of thousands of frames would lay out
    // and paint one by one. The series draws it into the symbol's square, so it is made
    // at the screen's pixel density with the outline inside the square.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QImage symbol(QSize(SYMBOL_SIZE, SYMBOL_SIZE) * ratio, QImage::Format_ARGB32_Premultiplied);
    symbol.setDevicePixelRatio(ratio);
    symbol.fill(Qt::transparent);
    QPainter painter(&symbol);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(outlinePen);
    painter.setBrush(brush());
    const QRectF box(0.5, 0.5, SYMBOL_SIZE - 1.0, SYMBOL_SIZE - 1.0);
    if (series_symbol == Symbol::Square)
        painter.drawRect(box);
    else
        painter.drawEllipse(box);
    painter.end();
    setLightMarker(symbol);
}
