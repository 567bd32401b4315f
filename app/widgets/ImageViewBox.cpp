// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/ImageViewBox.h"

#include "widgets/PlotItems.h"
#include "widgets/ROIBox.h"
#include "widgets/SignalImageItem.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
// The view scrolls over a fixed, large scene rectangle with hidden scroll bars;
// the limits keep every scroll position within the scroll bars' integer range.
constexpr double kSceneExtent = 5e5;  // half side of the scrollable scene rectangle
constexpr double kMaxCentre = 4e5;    // furthest centre from the origin
constexpr double kMaxVisible = 1e5;   // largest visible scene extent
constexpr double kMaxScale = 500.0;   // screen pixels per scene unit, zoomed in
constexpr double kWheelStep = 1.35;   // zoom per wheel notch

void extend(QRectF& bounds, bool& has, const QRectF& r)
{
    if (!has) {
        bounds = r;
        has = true;
    } else {
        bounds = QRectF(QPointF(std::min(bounds.left(), r.left()), std::min(bounds.top(), r.top())),
                        QPointF(std::max(bounds.right(), r.right()), std::max(bounds.bottom(), r.bottom())));
    }
}
} // namespace

ImageViewBox::ImageViewBox(QWidget* parent) : QGraphicsView(parent), graphics_scene(new QGraphicsScene(this))
{
    // A handful of items, some moving on every drag: a linear scan beats an index.
    graphics_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    setScene(graphics_scene);
    setSceneRect(-kSceneExtent, -kSceneExtent, 2 * kSceneExtent, 2 * kSceneExtent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setFrameShape(QFrame::NoFrame);
    setContextMenuPolicy(Qt::NoContextMenu);
    setBackgroundBrush(Qt::white);
    setAutoFillBackground(true);
    setRenderHints({});
    setDragMode(QGraphicsView::NoDrag);
}

void ImageViewBox::addItem(QGraphicsItem* item)
{
    graphics_scene->addItem(item);
    if (auto* plot = dynamic_cast<PlotDataItem*>(item)) {
        plot->setPixelSize(pixelSize());
        connect(plot, &PlotDataItem::sigPlotChanged, this, &ImageViewBox::followItems);
    } else if (auto* image = dynamic_cast<SignalImageItem*>(item)) {
        connect(image, &SignalImageItem::sigImageChanged, this, &ImageViewBox::followItems);
    } else if (auto* roi = dynamic_cast<ROIBox*>(item)) {
        connect(roi, &ROIBox::sigRegionChanged, this, &ImageViewBox::followItems);
    }
    followItems();
}

void ImageViewBox::removeItem(QGraphicsItem* item)
{
    if (auto* object = item->toGraphicsObject())
        disconnect(object, nullptr, this, nullptr);
    graphics_scene->removeItem(item);
    followItems();
}

void ImageViewBox::followItems()
{
    if (auto_range)
        fitToItems();
}

void ImageViewBox::fitToItems()
{
    const QRectF bounds = childrenBounds();
    if (bounds.width() > 0 && bounds.height() > 0) {
        target_range = bounds;
        applyRange();
    }
}

void ImageViewBox::resetView()
{
    setAutoRange(true);
    setAutoRange(false);
}

void ImageViewBox::setAutoRange(bool enabled)
{
    auto_range = enabled;
    if (enabled)
        fitToItems();
}

void ImageViewBox::setMouseEnabled(bool pan, bool zoom)
{
    pan_enabled = pan;
    zoom_enabled = zoom;
    if (!pan && panning) {
        panning = false;
        viewport()->unsetCursor();
    }
}

void ImageViewBox::setRange(const QRectF& rect)
{
    if (!(rect.width() > 0 && rect.height() > 0))
        return;
    auto_range = false;
    target_range = rect;
    applyRange();
}

QRectF ImageViewBox::viewRange() const
{
    return viewportTransform().inverted().mapRect(QRectF(viewport()->rect()));
}

QRectF ImageViewBox::childrenBounds() const
{
    QRectF bounds;
    bool has = false;
    for (QGraphicsItem* item : graphics_scene->items()) {
        if (item->parentItem() || !item->isVisible() || (item->flags() & QGraphicsItem::ItemIgnoresTransformations))
            continue;
        if (auto* plot = dynamic_cast<const PlotDataItem*>(item)) {
            if (plot->hasDataBounds())
                extend(bounds, has, item->sceneTransform().mapRect(plot->dataBounds()));
            continue;
        }
        const QRectF r = item->boundingRect();
        if (r.width() > 0 && r.height() > 0)
            extend(bounds, has, item->sceneTransform().mapRect(r));
    }
    return has ? bounds : QRectF();
}

void ImageViewBox::applyRange()
{
    const QSize vp = viewport()->size();
    if (vp.isEmpty() || !(target_range.width() > 0 && target_range.height() > 0))
        return; // applied again once the widget has a size

    const double min_scale = std::max(vp.width(), vp.height()) / kMaxVisible;
    scale = std::clamp(std::min(vp.width() / target_range.width(), vp.height() / target_range.height()),
                       min_scale, kMaxScale);
    const QPointF c(std::clamp(target_range.center().x(), -kMaxCentre, kMaxCentre),
                    std::clamp(target_range.center().y(), -kMaxCentre, kMaxCentre));

    // Screen position = scale * scene position + t, with t putting the centre in the
    // middle of the viewport. The scroll bars take t's whole pixels and the
    // transform its fraction, so the fit is exact to a fraction of a pixel.
    const double tx = vp.width() / 2.0 - scale * c.x();
    const double ty = vp.height() / 2.0 - scale * c.y();
    const double ix = std::floor(tx);
    const double iy = std::floor(ty);
    setTransform(QTransform(scale, 0, 0, scale, tx - ix, ty - iy));
    horizontalScrollBar()->setValue(int(-ix));
    verticalScrollBar()->setValue(int(-iy));

    for (QGraphicsItem* item : graphics_scene->items())
        if (auto* plot = dynamic_cast<PlotDataItem*>(item))
            plot->setPixelSize(pixelSize());
}

void ImageViewBox::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    applyRange();
}

void ImageViewBox::wheelEvent(QWheelEvent* event)
{
    const double notches = event->angleDelta().y() / 120.0;
    if (!zoom_enabled || notches == 0) {
        event->ignore();
        return;
    }
    // Scale the visible range about the scene point under the cursor, which
    // therefore stays under the cursor.
    const double f = std::pow(kWheelStep, -notches);
    const QRectF visible = viewRange();
    const QPointF p = viewportTransform().inverted().map(event->position());
    target_range = QRectF(p + (visible.topLeft() - p) * f, visible.size() * f);
    auto_range = false;
    applyRange();
    event->accept();
}

void ImageViewBox::mousePressEvent(QMouseEvent* event)
{
    QGraphicsView::mousePressEvent(event); // items (the ROI) come first
    if (event->isAccepted() || !pan_enabled)
        return;
    if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton) {
        panning = true;
        if (!(target_range.width() > 0 && target_range.height() > 0))
            target_range = viewRange();
        pan_last = event->position().toPoint();
        viewport()->setCursor(Qt::ClosedHandCursor);
        event->accept();
    }
}

void ImageViewBox::mouseMoveEvent(QMouseEvent* event)
{
    if (!panning) {
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    const QPoint now = event->position().toPoint();
    target_range.translate(-QPointF(now - pan_last) / scale);
    pan_last = now;
    auto_range = false;
    applyRange();
    event->accept();
}

void ImageViewBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (!panning) {
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    panning = false;
    viewport()->unsetCursor();
    event->accept();
}
