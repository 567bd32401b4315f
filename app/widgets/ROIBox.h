// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGraphicsObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>

class ROIHandle;

// The rectangular region of interest over a frame: origin pos() and size() in frame
// pixels (reals), drawn in (172, 27, 44) above the frame (Z 10).
//
// Dragging the body moves it; eight handles of constant on-screen size resize it:
// each corner scales about the opposite corner, each edge midpoint about the
// opposite edge's midpoint. Moving snaps the origin to whole pixels; resizing snaps
// the size to whole pixels while the opposite side stays where it is. Drags never
// make the box smaller than one pixel and keep it inside maxBounds when bounds are
// set. sigRegionChanged is emitted once for every actual change of
// position or size, whether by a drag or by a call (setPos, setSize, setRegion,
// resetROI, grow, shrink), and never when nothing changed. Calls are not bounded.
// Used on the user-interface thread only.
class ROIBox : public QGraphicsObject {
    Q_OBJECT
public:
    explicit ROIBox(QPointF pos = QPointF(0, 0), QSizeF size = QSizeF(1, 1), QGraphicsItem* parent = nullptr);

    QSizeF size() const { return size_; }
    void setSize(const QSizeF& size);
    // Sets origin and size together with one notification.
    void setRegion(const QPointF& pos, const QSizeF& size);
    // Origin and size as one rectangle in the parent's (the frame's) coordinates.
    QRectF region() const { return QRectF(pos(), size_); }

    // Rectangle (parent coordinates) that drags keep the box inside; an empty
    // rectangle (the default) leaves drags unbounded.
    void setMaxBounds(const QRectF& bounds) { max_bounds = bounds; }
    QRectF maxBounds() const { return max_bounds; }

    // Centred half of a width x height frame: origin (width / 4, height / 4),
    // size (width / 2, height / 2).
    void resetROI(double width, double height);
    // Height + 0.5 (the bottom edge moves down half a pixel); origin unchanged.
    void grow();
    // Height - 0.5 (the bottom edge moves up half a pixel), but not below one pixel.
    void shrink();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    void sigRegionChanged();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    friend class ROIHandle;
    // Resizes so that the dragged handle (at fraction (fx, fy) of the box) follows
    // scene_pos while the opposite corner or edge midpoint stays put.
    void dragHandle(const QPointF& fraction, const QPointF& scene_pos);
    void placeHandles();
    QPointF toParent(const QPointF& scene_pos) const;

    QSizeF size_;
    QRectF max_bounds;
    std::array<ROIHandle*, 8> handles{};
    bool setting_region = false;
    bool dragging = false;
    QPointF drag_start_pos;   // origin when the body drag started (parent coordinates)
    QPointF drag_start_mouse; // mouse when the body drag started (parent coordinates)
};
