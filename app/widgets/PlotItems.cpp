// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/PlotItems.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {
bool isFinite(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}
} // namespace

PlotDataItem::PlotDataItem(QGraphicsItem* parent) : QGraphicsObject(parent)
{
    // Covers an item whose setPen() is never called.
    pen_.setCosmetic(true);
    // With no buttons accepted, mouse presses pass through to whatever lies beneath the overlay.
    setAcceptedMouseButtons(Qt::NoButton);
}

void PlotDataItem::setData(const std::vector<double>& xs, const std::vector<double>& ys)
{
    if (xs.size() != ys.size())
        throw std::invalid_argument("x and y values differ in number");
    QList<QPointF> points;
    points.reserve(qsizetype(xs.size()));
    for (std::size_t i = 0; i < xs.size(); ++i)
        points.append(QPointF(xs[i], ys[i]));
    replacePoints(std::move(points));
}

// With a shift of 0.5, the point (10, 20) is stored as (10.5, 20.5).
void PlotDataItem::setPoints(const std::vector<cv::Point2d>& source, double shift)
{
    QList<QPointF> points;
    points.reserve(qsizetype(source.size()));
    for (const cv::Point2d& p : source)
        points.append(QPointF(p.x + shift, p.y + shift));
    replacePoints(std::move(points));
}

void PlotDataItem::clear()
{
    replacePoints({});
}

// setData(), setPoints() and clear() all end here, which keeps points_, data_bounds and has_bounds
// in step.
void PlotDataItem::replacePoints(QList<QPointF> points)
{
    // Must precede the change of bounds, because the scene still needs the old rectangle for its
    // index and repaint.
    prepareGeometryChange();
    points_ = std::move(points);
    has_bounds = false;
    double left = 0, top = 0, right = 0, bottom = 0;
    for (const QPointF& p : points_) {
        if (!isFinite(p))
            continue;
        // The first finite point seeds the box. Starting from the zeros above would stretch it to
        // the origin: (5, 7) and (9, 3) must give x 5 to 9 and y 3 to 7.
        if (!has_bounds) {
            left = right = p.x();
            top = bottom = p.y();
            has_bounds = true;
        } else {
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
    }
    // A single point yields a rectangle of zero width and height, so has_bounds, not the
    // rectangle, tells whether there is anything to draw.
    data_bounds = has_bounds ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF();
    update();
    // Emitted last, so that connected slots already read the new points and bounds.
    Q_EMIT sigPlotChanged();
}

void PlotDataItem::setPen(const QPen& pen)
{
    // The pen width feeds marginPixels(), so a new pen can change the bounding rectangle.
    prepareGeometryChange();
    pen_ = pen;
    pen_.setCosmetic(true);
    styleChanged();
    update();
}

void PlotDataItem::setPixelSize(double scene_units_per_pixel)
{
    // The negated comparison rejects NaN as well as zero and negative values.
    if (!(scene_units_per_pixel > 0) || scene_units_per_pixel == pixel_size)
        return;
    prepareGeometryChange();
    pixel_size = scene_units_per_pixel;
}

QRectF PlotDataItem::boundingRect() const
{
    if (!has_bounds)
        return {};
    // Converts the screen margin to scene units: 4.5 pixels at 0.5 units per pixel add 2.25 on
    // each side.
    const double m = marginPixels() * pixel_size;
    return data_bounds.adjusted(-m, -m, m, m);
}

ScatterItem::ScatterItem(QGraphicsItem* parent) : PlotDataItem(parent) {}

void ScatterItem::setSymbol(ScatterSymbol symbol)
{
    symbol_ = symbol;
    styleChanged();
    update();
}

void ScatterItem::setSize(double pixels)
{
    prepareGeometryChange();
    size_ = std::max(0.0, pixels);
    styleChanged();
    update();
}

// The fill does not enter marginPixels(), so no geometry change is announced here, unlike in
// setSize().
void ScatterItem::setBrush(const QBrush& brush)
{
    brush_ = brush;
    styleChanged();
    update();
}

double ScatterItem::marginPixels() const
{
    // Half the mark, the outline and a pixel for antialiasing.
    return size_ / 2.0 + std::max<qreal>(pen().widthF(), 1.0) + 1.0;
}

QPixmap ScatterItem::renderMark(qreal device_pixel_ratio) const
{
    // A mark of size 5 with a pen of width 1 has a margin of 4.5, hence a pixmap 9 logical pixels
    // wide.
    const int extent = int(std::ceil(2.0 * marginPixels()));
    QPixmap pixmap(QSize(extent, extent) * device_pixel_ratio);
    // From here on the painter works in logical pixels: at ratio 2 an extent of 9 is backed by 18
    // device pixels.
    pixmap.setDevicePixelRatio(device_pixel_ratio);
    pixmap.fill(Qt::transparent);

    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(pen());
    p.setBrush(brush_);
    // Puts the origin in the middle, so each symbol can be described around (0, 0) with radius r.
    p.translate(extent / 2.0, extent / 2.0);
    const double r = size_ / 2.0;
    switch (symbol_) {
    case ScatterSymbol::Circle:
        p.drawEllipse(QPointF(0, 0), r, r);
        break;
    case ScatterSymbol::Square:
        p.drawRect(QRectF(-r, -r, size_, size_));
        break;
    case ScatterSymbol::Triangle:
        p.drawPolygon(QPolygonF({QPointF(0, -r), QPointF(r, r), QPointF(-r, r)}));
        break;
    case ScatterSymbol::Diamond:
        p.drawPolygon(QPolygonF({QPointF(0, -r), QPointF(r, 0), QPointF(0, r), QPointF(-r, 0)}));
        break;
    case ScatterSymbol::Plus: {
        QPainterPath path;
        path.moveTo(-r, 0);
        path.lineTo(r, 0);
        path.moveTo(0, -r);
        path.lineTo(0, r);
        p.drawPath(path);
        break;
    }
    case ScatterSymbol::Cross: {
        QPainterPath path;
        path.moveTo(-r, -r);
        path.lineTo(r, r);
        path.moveTo(-r, r);
        path.lineTo(r, -r);
        p.drawPath(path);
        break;
    }
    }
    return pixmap;
}

void ScatterItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!hasDataBounds())
        return;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The cached mark is redrawn after styleChanged() has emptied it, or when the target device
    // has another pixel ratio.
    if (mark.isNull() || mark.devicePixelRatio() != dpr)
        mark = renderMark(dpr);

    // Marks have a fixed size on screen, so they are placed in device coordinates.
    const QTransform to_device = painter->worldTransform();
    const QSizeF mark_size = mark.deviceIndependentSize();
    const QPointF half(mark_size.width() / 2.0, mark_size.height() / 2.0);
    // Stays null without a device, which turns off the culling below. Otherwise it is the device
    // area widened by one mark on each side, so marks cut by the edge are still drawn.
    QRectF visible;
    if (painter->device())
        visible = QRectF(0, 0, painter->device()->width(), painter->device()->height())
                      .adjusted(-mark_size.width(), -mark_size.height(), mark_size.width(), mark_size.height());

    painter->save();
    // Points are mapped through the saved to_device transform instead, so the zoom moves the marks
    // but does not scale the pixmap.
    painter->resetTransform();
    for (const QPointF& p : points()) {
        if (!isFinite(p))
            continue;
        const QPointF d = to_device.map(p);
        if (!visible.isNull() && !visible.contains(d))
            continue;
        // drawPixmap() takes the top-left corner, so half the mark is subtracted to centre it on
        // the point.
        painter->drawPixmap(d - half, mark);
    }
    painter->restore();
}

CurveItem::CurveItem(QGraphicsItem* parent) : PlotDataItem(parent) {}

double CurveItem::marginPixels() const
{
    // Half the line width lies on either side of the curve, plus a pixel for antialiasing: a pen
    // of width 3 needs 2.5.
    return std::max<qreal>(pen().widthF(), 1.0) / 2.0 + 1.0;
}

void CurveItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!hasDataBounds())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(pen());
    painter->setBrush(Qt::NoBrush);

    // Non-finite points split the line into separate runs.
    QPolygonF run;
    // A run of one point has no segment and is drawn as a dot. The points A, B, NaN, C therefore
    // give the line AB and a dot at C.
    const auto flush = [&] {
        if (run.size() > 1)
            painter->drawPolyline(run);
        else if (run.size() == 1)
            painter->drawPoint(run.front());
        run.clear();
    };
    for (const QPointF& p : points()) {
        if (isFinite(p))
            run.append(p);
        else
            flush();
    }
    // The last run has no non-finite point after it to trigger its drawing.
    flush();
    painter->restore();
}
