// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGraphicsView>
#include <QPoint>
#include <QRectF>

class QGraphicsItem;
class QGraphicsScene;

// A zoomable picture area: a view of its own scene in which one scene unit is one
// image pixel, pixels are square on screen (aspect locked 1:1) and scene y grows
// downwards, so row 0 of an image is at the top. The user pans by dragging the
// background (left or middle button) and zooms about the cursor with the wheel;
// both can be switched off (setMouseEnabled). No context menu; white background
// unless setBackgroundBrush says otherwise.
//
// The shown range: while the range is automatic (as created) the view fits its
// items whenever an item added with addItem changes; resetView fits the items once
// and switches the automatic range off, so later frames keep the zoom until the
// next resetView. The range survives resizing of the widget.
//
// Overlay items (PlotDataItem) in the scene are told the current pixel size, so
// their marks keep their size on screen. Used on the user-interface thread only.
class ImageViewBox : public QGraphicsView {
    Q_OBJECT
public:
    explicit ImageViewBox(QWidget* parent = nullptr);

    // Adds a top-level item to the view's scene, which takes ownership. Picture,
    // overlay and ROI items added here are followed by the automatic range.
    void addItem(QGraphicsItem* item);
    // Takes an item out of the scene; the caller owns it again.
    void removeItem(QGraphicsItem* item);

    // Fits the view exactly to childrenBounds() (no padding; the other axis is
    // centred) and leaves the automatic range off. With no items, nothing changes.
    void resetView();

    void setAutoRange(bool enabled);
    bool autoRange() const { return auto_range; }

    // Switches mouse panning and wheel zooming on or off.
    void setMouseEnabled(bool pan, bool zoom);
    bool panEnabled() const { return pan_enabled; }
    bool zoomEnabled() const { return zoom_enabled; }

    // Shows at least the scene rectangle rect, centred, and switches the automatic
    // range off. Ignored for an empty rectangle.
    void setRange(const QRectF& rect);
    // The scene rectangle the viewport shows now.
    QRectF viewRange() const;
    // Union of what the visible top-level items show, in scene coordinates: the
    // pictures, the ROI rectangles and the overlay data (without the on-screen size
    // of marks or pens). Items that ignore the zoom, and empty items, do not count.
    QRectF childrenBounds() const;
    // Scene units per screen pixel at the current zoom.
    double pixelSize() const { return 1.0 / scale; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void followItems();
    void fitToItems();
    // Applies target_range to the transform and the scroll position.
    void applyRange();

    QGraphicsScene* graphics_scene;
    QRectF target_range; // scene rectangle that must be visible
    double scale = 1.0;  // screen pixels per scene unit
    bool auto_range = true;
    bool pan_enabled = true;
    bool zoom_enabled = true;
    bool panning = false;
    QPoint pan_last;
};
