// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/ROIBox.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {
const QColor kRoiColour(172, 27, 44);
constexpr double kHandleDrawn = 8.0; // side of the drawn square, screen pixels
constexpr double kHandleGrip = 12.0; // side of the area that grabs the mouse, screen pixels

// Origin along one axis that keeps [origin, origin + extent] inside [lo, hi]; a box
// wider than the bounds is aligned to lo.
double boundedOrigin(double origin, double extent, double lo, double hi)
{
    if (extent >= hi - lo)
        return lo;
    return std::clamp(origin, lo, hi - extent);
}

// Resizes one axis for a handle at fraction f of the box (0 or 1; 0.5 leaves the
// axis alone). The opposite side stays fixed; the extent snaps to whole pixels, is
// at least one pixel and, when bounded, stays inside [lo, hi].
void resizeAxis(double f, double target, bool bounded, double lo, double hi, double& origin, double& extent)
{
    if (f == 0.5)
        return;
    const bool towards_high = f > 0.5;
    const double fixed = towards_high ? origin : origin + extent;
    if (bounded)
        target = std::clamp(target, lo, hi);
    double e = std::round(towards_high ? target - fixed : fixed - target);
    if (bounded) {
        const double room = towards_high ? hi - fixed : fixed - lo;
        if (e > room)
            e = std::floor(room);
    }
    e = std::max(e, 1.0);
    extent = e;
    origin = towards_high ? fixed : fixed - e;
}

Qt::CursorShape handleCursor(const QPointF& f)
{
    if (f.x() == 0.5)
        return Qt::SizeVerCursor;
    if (f.y() == 0.5)
        return Qt::SizeHorCursor;
    return f.x() == f.y() ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
}
} // namespace

// A scale handle: a small square at a corner or edge midpoint of its ROIBox, drawn
// in screen pixels (it ignores the view's zoom) and forwarding drags to the box.
class ROIHandle : public QGraphicsItem {
public:
    ROIHandle(ROIBox* box, QPointF fraction) : QGraphicsItem(box), fraction(fraction), box(box)
    {
        setFlag(ItemIgnoresTransformations);
        setAcceptedMouseButtons(Qt::LeftButton);
        setCursor(handleCursor(fraction));
        setZValue(1); // above anything else the box holds, such as an edge overlay
    }

    QPointF fraction;

    QRectF boundingRect() const override
    {
        return QRectF(-kHandleGrip / 2, -kHandleGrip / 2, kHandleGrip, kHandleGrip);
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        painter->setPen(QPen(Qt::white, 0));
        painter->setBrush(kRoiColour);
        painter->drawRect(QRectF(-kHandleDrawn / 2, -kHandleDrawn / 2, kHandleDrawn, kHandleDrawn));
    }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override { event->accept(); }
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override { box->dragHandle(fraction, event->scenePos()); }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override { event->accept(); }

private:
    ROIBox* box;
};

ROIBox::ROIBox(QPointF pos, QSizeF size, QGraphicsItem* parent) : QGraphicsObject(parent), size_(size)
{
    setFlag(ItemSendsGeometryChanges);
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(Qt::SizeAllCursor);
    setZValue(10);
    const QPointF fractions[8] = {{0, 0}, {0.5, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0.5, 1}, {0, 1}, {0, 0.5}};
    for (std::size_t i = 0; i < handles.size(); ++i)
        handles[i] = new ROIHandle(this, fractions[i]);
    QGraphicsItem::setPos(pos);
    placeHandles();
}

void ROIBox::placeHandles()
{
    for (ROIHandle* h : handles)
        h->setPos(h->fraction.x() * size_.width(), h->fraction.y() * size_.height());
}

void ROIBox::setSize(const QSizeF& size)
{
    setRegion(pos(), size);
}

void ROIBox::setRegion(const QPointF& new_pos, const QSizeF& new_size)
{
    if (new_pos == pos() && new_size == size_)
        return;
    setting_region = true;
    if (new_size != size_) {
        prepareGeometryChange();
        size_ = new_size;
        placeHandles();
    }
    QGraphicsItem::setPos(new_pos);
    setting_region = false;
    update();
    Q_EMIT sigRegionChanged();
}

QVariant ROIBox::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // A plain setPos from outside notifies too; setRegion notifies once itself.
    if (change == ItemPositionHasChanged && !setting_region)
        Q_EMIT sigRegionChanged();
    return QGraphicsObject::itemChange(change, value);
}

void ROIBox::resetROI(double width, double height)
{
    setRegion(QPointF(width / 4.0, height / 4.0), QSizeF(width / 2.0, height / 2.0));
}

void ROIBox::grow()
{
    setSize(QSizeF(size_.width(), size_.height() + 0.5));
}

void ROIBox::shrink()
{
    // Stops at one pixel: a box of no height would cut an empty image.
    const double h = size_.height();
    setSize(QSizeF(size_.width(), std::max(h - 0.5, std::min(h, 1.0))));
}

QRectF ROIBox::boundingRect() const
{
    return QRectF(QPointF(0, 0), size_).normalized();
}

void ROIBox::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    QPen pen(kRoiColour, 1);
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(boundingRect());
}

QPointF ROIBox::toParent(const QPointF& scene_pos) const
{
    return parentItem() ? parentItem()->mapFromScene(scene_pos) : scene_pos;
}

void ROIBox::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragging = true;
    drag_start_pos = pos();
    drag_start_mouse = toParent(event->scenePos());
    event->accept();
}

void ROIBox::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    const QPointF mouse = toParent(event->scenePos());
    if (!dragging || mouse == drag_start_mouse)
        return; // a click without movement leaves an unsnapped box as it is
    const QPointF moved = drag_start_pos + mouse - drag_start_mouse;
    double x = std::round(moved.x());
    double y = std::round(moved.y());
    if (max_bounds.isValid()) {
        x = boundedOrigin(x, size_.width(), max_bounds.left(), max_bounds.right());
        y = boundedOrigin(y, size_.height(), max_bounds.top(), max_bounds.bottom());
    }
    setRegion(QPointF(x, y), size_);
}

void ROIBox::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    dragging = false;
    event->accept();
}

void ROIBox::dragHandle(const QPointF& fraction, const QPointF& scene_pos)
{
    const QPointF target = toParent(scene_pos);
    const bool bounded = max_bounds.isValid();
    double x = pos().x(), y = pos().y();
    double w = size_.width(), h = size_.height();
    resizeAxis(fraction.x(), target.x(), bounded, max_bounds.left(), max_bounds.right(), x, w);
    resizeAxis(fraction.y(), target.y(), bounded, max_bounds.top(), max_bounds.bottom(), y, h);
    setRegion(QPointF(x, y), QSizeF(w, h));
}
