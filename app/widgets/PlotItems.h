// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QBrush>
#include <QGraphicsObject>
#include <QList>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QRectF>

#include <opencv2/core/types.hpp>

#include <vector>

// Overlay items drawn over a frame in an ImageViewBox: a list of points in scene
// coordinates (frame pixels; callers add 0.5 to mark a pixel's centre) drawn with
// marks or lines whose sizes are in screen pixels, whatever the zoom.
//
// Points with a non-finite coordinate are kept but never drawn and do not count
// in the bounds; a curve is broken at them. Used on the user-interface thread only.
class PlotDataItem : public QGraphicsObject {
    Q_OBJECT
public:
    explicit PlotDataItem(QGraphicsItem* parent = nullptr);

    // Replaces the points. xs and ys must be equally long (std::invalid_argument
    // otherwise, and the item keeps its points). Emits sigPlotChanged.
    void setData(const std::vector<double>& xs, const std::vector<double>& ys);
    // Replaces the points with (x + shift, y + shift) of each point. Emits sigPlotChanged.
    void setPoints(const std::vector<cv::Point2d>& points, double shift = 0.0);
    // Removes every point. Emits sigPlotChanged, even when the item was empty.
    void clear();

    const QList<QPointF>& points() const { return points_; }
    bool isEmpty() const { return points_.isEmpty(); }
    // Bounding box of the finite points, scene units; invalid (QRectF()) when there are none.
    QRectF dataBounds() const { return data_bounds; }
    bool hasDataBounds() const { return has_bounds; }

    QPen pen() const { return pen_; }
    // The pen is made cosmetic: its width is in screen pixels.
    void setPen(const QPen& pen);

    // Scene units per screen pixel of the view showing the item; ImageViewBox keeps
    // it up to date so that the bounding rectangle covers the screen-sized drawing.
    void setPixelSize(double scene_units_per_pixel);
    double pixelSize() const { return pixel_size; }

    QRectF boundingRect() const override;

Q_SIGNALS:
    // The points were set or cleared.
    void sigPlotChanged();

protected:
    // Extra room around the data, in screen pixels, that the drawing may cover.
    virtual double marginPixels() const = 0;
    // Called after the look (pen, or a subclass's own settings) has changed.
    virtual void styleChanged() {}

private:
    void replacePoints(QList<QPointF> points);

    QList<QPointF> points_;
    QRectF data_bounds;
    bool has_bounds = false;
    QPen pen_;
    double pixel_size = 1.0;
};

enum class ScatterSymbol { Circle, Square, Triangle, Diamond, Plus, Cross };

// Marks at the points: symbol, diameter (screen pixels), outline pen and fill brush.
class ScatterItem : public PlotDataItem {
    Q_OBJECT
public:
    explicit ScatterItem(QGraphicsItem* parent = nullptr);

    ScatterSymbol symbol() const { return symbol_; }
    void setSymbol(ScatterSymbol symbol);
    double size() const { return size_; }
    void setSize(double pixels);
    QBrush brush() const { return brush_; }
    void setBrush(const QBrush& brush);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    double marginPixels() const override;
    void styleChanged() override { mark = QPixmap(); }

private:
    // The mark is drawn once into a pixmap and then copied to every point.
    QPixmap renderMark(qreal device_pixel_ratio) const;

    ScatterSymbol symbol_ = ScatterSymbol::Circle;
    double size_ = 5.0;
    QBrush brush_;
    QPixmap mark;
};

// A polyline through the points in their stored order, drawn with a cosmetic pen.
class CurveItem : public PlotDataItem {
    Q_OBJECT
public:
    explicit CurveItem(QGraphicsItem* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    double marginPixels() const override;
};
