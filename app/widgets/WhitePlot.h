// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChartView>
#include <QColor>
#include <QGraphicsObject>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>

#include "widgets/DecimatedSeries.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class AngleScatter;
class QChart;
class QValueAxis;

// The legend of a WhitePlot: one row per entry, the entry's series symbol followed by
// its name, drawn inside the plot area at its top-left corner. Entries are shown in
// the order they were added; an entry whose series is deleted disappears.
class PlotLegend : public QGraphicsObject {
    Q_OBJECT
public:
    struct Entry {
        QPointer<AngleScatter> series;
        QString name;
        QColor colour;
    };

    explicit PlotLegend(QGraphicsItem* parent = nullptr);

    // Adds an entry at the end. An entry of the same name is replaced, so adding
    // twice never shows a name twice.
    void addItem(AngleScatter* series, const QString& name);
    // Removes the entry of that name; an unknown name is ignored.
    void removeItem(const QString& name);
    // The names of the entries, in order.
    QStringList names() const;
    // The label colour of the entry of that name (invalid for an unknown name).
    QColor labelColour(const QString& name) const;

    // Colour of every label, including those added later.
    void setTextColour(const QColor& colour);
    QColor textColour() const { return text_colour; }
    // The legend is filled with a translucent tint of the plot background, so its
    // labels stay readable over the points.
    void setBackground(const QColor& colour);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private Q_SLOTS:
    void seriesChanged();

private:
    QList<Entry> visibleEntries() const;
    QSizeF rowSize() const;

    QList<Entry> entries;
    QColor text_colour = Qt::black;
    QColor background_colour = Qt::white;
    QFont label_font;
};

// The plot widget of the results graph: value axes at the bottom and left with their
// labels and units, plain frame lines at the top and right, a grid, the legend in the
// plot area's top-left corner, and axes that follow the data of the plot's series.
// Tick values are plain numbers (no prefixed units). There is no context menu.
//
// The wheel zooms the bottom axis about the pointer, a drag with the left button moves
// it, a double click shows all the data again; the left axis then follows the data in
// view. A range set on the bottom axis from outside is a zoom too. Each series draws
// the points of what is in view (AngleScatter::showView), so a long series costs no
// more to draw, zoom or update than the plot has pixels.
class WhitePlot : public QChartView {
    Q_OBJECT
public:
    static constexpr int FONT_POINT_SIZE = 10;

    explicit WhitePlot(const QString& bottom_label = QStringLiteral("x"), const QString& bottom_unit = QString(),
                       const QString& left_label = QStringLiteral("y"), const QString& left_unit = QString(),
                       QWidget* parent = nullptr);

    // The plot (axes, series, plot area) and its legend.
    QChart* item = nullptr;
    PlotLegend* legend = nullptr;

    // The axis at Qt::AlignLeft, AlignRight, AlignTop or AlignBottom.
    QValueAxis* axis(Qt::AlignmentFlag side) const;

    // Axis title: "label (unit)", or the label alone without a unit.
    void setLabel(Qt::AlignmentFlag side, const QString& label, const QString& unit = QString());
    QString labelText(Qt::AlignmentFlag side) const;
    QString labelUnit(Qt::AlignmentFlag side) const;

    // Adds a series on the bottom and left axes; series added later are drawn on top.
    void addItem(AngleScatter* series);

    // Axis line, ticks, tick labels and title in `colour`; the grid in a faint tint of it.
    void setAxisColour(Qt::AlignmentFlag side, const QColor& colour);
    QColor axisColour(Qt::AlignmentFlag side) const;
    void setBackground(const QColor& colour);
    QColor background() const;

    // The smallest spacing of the ticks on an axis (1 for whole numbers such as frame numbers).
    void setMinimumTickInterval(Qt::AlignmentFlag side, double interval);

    // Replaces the points of several series (as AngleScatter::setData) and fits the axes
    // once at the end. Each replacement on its own fits them again, and the chart lays
    // out the points of every series anew for each axis that changes.
    void setSeriesData(const QList<std::pair<AngleScatter*, QList<QPointF>>>& data);
    // The same for frame series (AngleScatter::setFrameValues).
    struct FrameValues {
        AngleScatter* series = nullptr;
        std::size_t frame_count = 0;
        std::size_t first = 0;
        std::vector<double> values;
    };
    void setFrameValues(const std::vector<FrameValues>& data);

    // The bottom axis' range chosen by zooming or moving; none while it follows the data.
    std::optional<std::pair<double, double>> zoomRange() const { return zoom_range; }
    // Shows frames (bottom axis values) `low` to `high`, within the data's extent.
    void zoomTo(double low, double high);
    // Shows all the data again.
    void resetZoom();

public Q_SLOTS:
    // Fits the bottom and left axes to the points of every series, with a margin so
    // that symbols at the ends are drawn whole; 0 to 1 while there are no points. While
    // zoomed, the bottom axis keeps its range and the left axis fits the points in view.
    void autoRange();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct AxisLabel {
        QString label;
        QString unit;
    };

    void placeLegend();
    // The union over the series of `extent` of their points; low above high when none has any.
    std::pair<double, double> seriesExtent(
        const std::function<std::optional<DecimatedSeries::Range>(const DecimatedSeries&)>& extent) const;
    // The bottom axis' range that shows all the data, margins included; none without data.
    std::optional<std::pair<double, double>> wholeRange() const;
    // Each series draws what the axes and the plot area's size now show.
    void showViews();
    void bottomRangeChanged(double low, double high);
    // The bottom axis' value under a point of the view.
    double valueAt(const QPointF& view_position) const;

    std::map<Qt::AlignmentFlag, QValueAxis*> axes;
    std::map<Qt::AlignmentFlag, AxisLabel> labels;
    std::map<Qt::AlignmentFlag, double> minimum_tick_interval;
    QList<QPointer<AngleScatter>> series_list;
    bool range_held = false; // setSeriesData at work: autoRange waits for its end
    bool fitting = false;    // autoRange sets the axes
    std::optional<std::pair<double, double>> zoom_range;
    // A drag in progress: where it started and the range shown then.
    std::optional<QPointF> drag_start;
    std::pair<double, double> drag_range;
};
