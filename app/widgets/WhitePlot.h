// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChartView>
#include <QColor>
#include <QGraphicsObject>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <map>
#include <utility>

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
    // out every point of every series anew for each axis that changes.
    void setSeriesData(const QList<std::pair<AngleScatter*, QList<QPointF>>>& data);

public Q_SLOTS:
    // Fits the bottom and left axes to the points of every series, with a margin so
    // that symbols at the ends are drawn whole; 0 to 1 while there are no points.
    void autoRange();

private:
    struct AxisLabel {
        QString label;
        QString unit;
    };

    void placeLegend();

    std::map<Qt::AlignmentFlag, QValueAxis*> axes;
    std::map<Qt::AlignmentFlag, AxisLabel> labels;
    std::map<Qt::AlignmentFlag, double> minimum_tick_interval;
    QList<QPointer<AngleScatter>> series_list;
    bool range_held = false; // setSeriesData at work: autoRange waits for its end
};
