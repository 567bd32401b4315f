// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/WhitePlot.h"

#include "widgets/AngleScatter.h"

#include <QChart>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr qreal LEGEND_OFFSET = 6.0;   // from the plot area's corner
constexpr qreal LEGEND_PADDING = 4.0;  // inside the legend
constexpr qreal LEGEND_SYMBOL_BOX = 14.0;
constexpr int GRID_ALPHA = 77;         // 30 % of the foreground
constexpr int LEGEND_ALPHA = 200;
constexpr double RANGE_MARGIN = 0.05;  // of the data span, on each side
constexpr double TICKS_PER_AXIS = 5.0;
constexpr double WHEEL_ZOOM = 0.8;     // of the range shown, per step of the wheel
constexpr double FEWEST_TICKS_ZOOMED = 10.0; // minimum tick intervals a zoom still shows

// The range an axis shows for data from `low` to `high`: a margin on each side, one unit
// around a single value, 0 to 1 without data.
std::pair<double, double> paddedRange(double low, double high)
{
    if (!(low <= high))
        return {0.0, 1.0};
    if (low == high)
        return {low - 0.5, high + 0.5};
    const double margin = (high - low) * RANGE_MARGIN;
    return {low - margin, high + margin};
}

constexpr double TICK_LABEL_GAP = 12.0; // pixels between two tick labels at least

// A round tick spacing (1, 2 or 5 times a power of ten) giving about `ticks` ticks.
double niceStep(double span, double ticks = TICKS_PER_AXIS)
{
    const double raw = span / ticks;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double normalised = raw / magnitude;
    const double factor = normalised < 1.5 ? 1.0 : normalised < 3.0 ? 2.0 : normalised < 7.0 ? 5.0 : 10.0;
    return factor * magnitude;
}

// Takes pen and brush from the series itself, so the legend row matches the plotted points.
// Symbols other than Square are drawn as circles.
void drawSymbol(QPainter& painter, const AngleScatter& series, const QPointF& centre)
{
    const qreal size = AngleScatter::SYMBOL_SIZE;
    const QRectF box(centre.x() - size / 2, centre.y() - size / 2, size, size);
    painter.setPen(series.pen());
    painter.setBrush(series.brush());
    if (series.symbol() == AngleScatter::Symbol::Square)
        painter.drawRect(box);
    else
        painter.drawEllipse(box);
}

} // namespace

// ---------------------------------------------------------------------------------
// PlotLegend

PlotLegend::PlotLegend(QGraphicsItem* parent)
    : QGraphicsObject(parent)
{
    label_font.setPointSize(WhitePlot::FONT_POINT_SIZE);
}

void PlotLegend::addItem(AngleScatter* series, const QString& name)
{
    // Has to precede the change to the entries, because the scene must learn of a new bounding
    // rectangle before it takes effect.
    prepareGeometryChange();
    entries.removeIf([&name](const Entry& entry) { return entry.name == name; });
    // Replacing a name moves its row to the end. The colour is copied from the current text
    // colour.
    entries.append({series, name, text_colour});
    if (series) {
        // The symbol follows the series' outline; a deleted series takes its entry with it.
        connect(series, &QScatterSeries::penChanged, this, &PlotLegend::seriesChanged, Qt::UniqueConnection);
        // QPointers to the series are already null when destroyed is emitted, so the repaint
        // leaves its row out. The unique connection keeps a series added under two names from
        // being connected twice.
        connect(series, &QObject::destroyed, this, &PlotLegend::seriesChanged, Qt::UniqueConnection);
    }
    update();
}

void PlotLegend::removeItem(const QString& name)
{
    prepareGeometryChange();
    entries.removeIf([&name](const Entry& entry) { return entry.name == name; });
    update();
}

// Serves both signals: a new outline needs only the repaint, but a deleted series also takes a row
// away and so changes the size.
void PlotLegend::seriesChanged()
{
    prepareGeometryChange();
    update();
}

QStringList PlotLegend::names() const
{
    QStringList result;
    for (const Entry& entry : visibleEntries())
        result << entry.name;
    return result;
}

// Searches live entries only, so the name of a deleted series also gives an invalid colour.
QColor PlotLegend::labelColour(const QString& name) const
{
    for (const Entry& entry : visibleEntries())
        if (entry.name == name)
            return entry.colour;
    return QColor();
}

void PlotLegend::setTextColour(const QColor& colour)
{
    text_colour = colour;
    for (Entry& entry : entries)
        entry.colour = colour;
    update();
}

void PlotLegend::setBackground(const QColor& colour)
{
    background_colour = colour;
    // Replaces any alpha that `colour` brought along; 200 of 255 lets about a fifth of what lies
    // beneath show through.
    background_colour.setAlpha(LEGEND_ALPHA);
    update();
}

// Entries whose series was deleted stay in the list and are filtered out here. Size, names and
// painting all go through this filter, so they agree on the number of rows.
QList<PlotLegend::Entry> PlotLegend::visibleEntries() const
{
    QList<Entry> result;
    for (const Entry& entry : entries)
        if (entry.series)
            result << entry;
    return result;
}

// All rows share one size, set by the widest name. With names 30 and 50 wide, a row is 14 + 4 + 50
// = 68 wide.
QSizeF PlotLegend::rowSize() const
{
    const QFontMetricsF metrics(label_font);
    qreal width = 0;
    for (const Entry& entry : visibleEntries())
        width = std::max(width, metrics.horizontalAdvance(entry.name));
    return QSizeF(LEGEND_SYMBOL_BOX + LEGEND_PADDING + width, std::max(metrics.height(), LEGEND_SYMBOL_BOX));
}

QRectF PlotLegend::boundingRect() const
{
    const qsizetype rows = visibleEntries().size();
    if (rows == 0)
        return QRectF();
    const QSizeF row = rowSize();
    // Padding goes around the block of rows, not between them: two rows of 68 by 16 give 76 by 40.
    return QRectF(0, 0, row.width() + 2 * LEGEND_PADDING, rows * row.height() + 2 * LEGEND_PADDING);
}

void PlotLegend::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QSizeF row = rowSize();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(label_font);
    painter->setPen(Qt::NoPen);
    painter->setBrush(background_colour);
    painter->drawRect(boundingRect());
    qreal top = LEGEND_PADDING;
    for (const Entry& entry : visibleEntries()) {
        // The series can be dereferenced because visibleEntries returned only live ones.
        drawSymbol(*painter, *entry.series, QPointF(LEGEND_PADDING + LEGEND_SYMBOL_BOX / 2, top + row.height() / 2));
        // drawSymbol left the series' pen in the painter, so the label colour is set anew for each
        // row.
        painter->setPen(entry.colour);
        // Starts at 4 + 14 + 4 = 22, and the width left over is that of the widest name.
        const QRectF text(LEGEND_PADDING + LEGEND_SYMBOL_BOX + LEGEND_PADDING, top,
                          row.width() - LEGEND_SYMBOL_BOX - LEGEND_PADDING, row.height());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, entry.name);
        top += row.height();
    }
}

// ---------------------------------------------------------------------------------
// WhitePlot

WhitePlot::WhitePlot(const QString& bottom_label, const QString& bottom_unit, const QString& left_label,
                     const QString& left_unit, QWidget* parent)
    // The view owns the chart. Given to the constructor, it replaces no default chart:
    // setChart() would release that one without deleting it.
    : QChartView(new QChart(), parent)
{
    item = chart();
    item->setBackgroundRoundness(0);
    item->setMargins(QMargins(4, 4, 8, 4));
    item->legend()->hide();
    item->setPlotAreaBackgroundVisible(true);

    QFont axisFont = font();
    axisFont.setPointSize(FONT_POINT_SIZE);

    for (Qt::AlignmentFlag side : {Qt::AlignBottom, Qt::AlignLeft, Qt::AlignTop, Qt::AlignRight}) {
        auto* valueAxis = new QValueAxis(item);
        const bool framed = side == Qt::AlignTop || side == Qt::AlignRight;
        valueAxis->setLabelFormat(QStringLiteral("%g"));
        valueAxis->setLabelsFont(axisFont);
        // Whole tick labels: the plot is narrow and Qt would otherwise elide "74.5" as "74...".
        valueAxis->setTruncateLabels(false);
        valueAxis->setTitleFont(axisFont);
        valueAxis->setMinorGridLineVisible(false);
        // The top and right axes only close the frame around the plot area.
        valueAxis->setGridLineVisible(!framed);
        valueAxis->setLabelsVisible(!framed);
        valueAxis->setTitleVisible(!framed);
        if (framed) {
            valueAxis->setTickCount(2);
        } else {
            valueAxis->setTickType(QValueAxis::TicksDynamic);
            valueAxis->setTickAnchor(0.0);
            valueAxis->setTickInterval(1.0);
        }
        item->addAxis(valueAxis, side);
        axes[side] = valueAxis;
    }
    setLabel(Qt::AlignBottom, bottom_label, bottom_unit);
    setLabel(Qt::AlignLeft, left_label, left_unit);

    legend = new PlotLegend(item);
    legend->setZValue(1000);
    connect(item, &QChart::plotAreaChanged, this, [this] {
        placeLegend();
        showViews();
    });
    placeLegend();
    connect(axis(Qt::AlignBottom), &QValueAxis::rangeChanged, this, &WhitePlot::bottomRangeChanged);

    // The plotting kit's defaults: black on white until a theme is applied.
    for (const auto& [side, valueAxis] : axes)
        setAxisColour(side, Qt::black);
    setBackground(Qt::white);

    setRenderHint(QPainter::Antialiasing);
    setContextMenuPolicy(Qt::NoContextMenu);
    setStyleSheet(QStringLiteral("border:10px"));
    autoRange();
}

// Gives null for a side that has no axis; the setters and getters by side rely on that to ignore
// it.
QValueAxis* WhitePlot::axis(Qt::AlignmentFlag side) const
{
    const auto found = axes.find(side);
    return found == axes.end() ? nullptr : found->second;
}

void WhitePlot::setLabel(Qt::AlignmentFlag side, const QString& label, const QString& unit)
{
    QValueAxis* valueAxis = axis(side);
    if (!valueAxis)
        return;
    // Kept apart from the title, so that label and unit can be read back separately.
    labels[side] = {label, unit};
    valueAxis->setTitleText(unit.isEmpty() ? label : label + QStringLiteral(" (") + unit + QLatin1Char(')'));
}

QString WhitePlot::labelText(Qt::AlignmentFlag side) const
{
    const auto found = labels.find(side);
    return found == labels.end() ? QString() : found->second.label;
}

QString WhitePlot::labelUnit(Qt::AlignmentFlag side) const
{
    const auto found = labels.find(side);
    return found == labels.end() ? QString() : found->second.unit;
}

void WhitePlot::addItem(AngleScatter* series)
{
    item->addSeries(series);
    series->attachAxis(axis(Qt::AlignBottom));
    series->attachAxis(axis(Qt::AlignLeft));
    series_list << series;
    connect(series, &AngleScatter::dataChanged, this, &WhitePlot::autoRange);
    autoRange();
}

void WhitePlot::setAxisColour(Qt::AlignmentFlag side, const QColor& colour)
{
    QValueAxis* valueAxis = axis(side);
    if (!valueAxis)
        return;
    QPen line(colour);
    line.setWidth(1);
    // A cosmetic pen keeps its width of one pixel under any painter transform.
    line.setCosmetic(true);
    valueAxis->setLinePen(line);
    valueAxis->setLabelsColor(colour);
    valueAxis->setTitleBrush(colour);
    QColor grid = colour;
    grid.setAlpha(GRID_ALPHA);
    valueAxis->setGridLineColor(grid);
}

QColor WhitePlot::axisColour(Qt::AlignmentFlag side) const
{
    const QValueAxis* valueAxis = axis(side);
    return valueAxis ? valueAxis->linePen().color() : QColor();
}

void WhitePlot::setBackground(const QColor& colour)
{
    // View, chart and plot area each paint a background of their own, so all three get the colour.
    setBackgroundBrush(colour);
    item->setBackgroundBrush(colour);
    item->setPlotAreaBackgroundBrush(colour);
    legend->setBackground(colour);
}

QColor WhitePlot::background() const
{
    return item->plotAreaBackgroundBrush().color();
}

void WhitePlot::setMinimumTickInterval(Qt::AlignmentFlag side, double interval)
{
    // A side without an entry here has no lower limit on its tick spacing.
    minimum_tick_interval[side] = interval;
    autoRange();
}

void WhitePlot::setSeriesData(const QList<std::pair<AngleScatter*, QList<QPointF>>>& data)
{
    // Clears the flag even if setData throws; left set, it would make every later autoRange return
    // at once.
    struct Hold {
        bool& held;
        ~Hold() { held = false; }
    } hold{range_held};
    range_held = true;
    for (const auto& [series, points] : data)
        series->setData(points);
    // Cleared by hand as well, because `hold` is destroyed only after the autoRange call below,
    // which would otherwise do nothing.
    range_held = false;
    autoRange();
}

void WhitePlot::setFrameValues(const std::vector<FrameValues>& data)
{
    struct Hold {
        bool& held;
        ~Hold() { held = false; }
    } hold{range_held};
    range_held = true;
    for (const FrameValues& change : data)
        change.series->setFrameValues(change.frame_count, change.first, change.values);
    range_held = false;
    autoRange();
}

void WhitePlot::autoRange()
{
    if (range_held)
        return;
    const auto [xMin, xMax] = seriesExtent([](const DecimatedSeries& data) { return data.xRange(); });
    const auto [yMin, yMax] = seriesExtent([this](const DecimatedSeries& data) {
        return zoom_range ? data.yRange(zoom_range->first, zoom_range->second) : data.yRange();
    });
    const auto fit = [this](Qt::AlignmentFlag side, std::pair<double, double> range) {
        QValueAxis* valueAxis = axis(side);
        const auto [low, high] = range;
        // Ticks at round values counted from zero; the range itself stays close to the data.
        const auto minimum = minimum_tick_interval.find(side);
        double step = niceStep(high - low);
        // On the bottom axis no more labels than fit side by side (seven-digit frame numbers
        // would run into one another).
        if (side == Qt::AlignBottom) {
            const QFontMetricsF metrics(valueAxis->labelsFont());
            const double widest = std::max(metrics.horizontalAdvance(QString::number(std::round(low), 'f', 0)),
                                           metrics.horizontalAdvance(QString::number(std::round(high), 'f', 0)));
            const double fitting = std::floor(item->plotArea().width() / (widest + TICK_LABEL_GAP));
            if (fitting >= 1.0 && (high - low) / step > fitting)
                step = niceStep(high - low, std::max(1.0, fitting - 1.0));
        }
        const double interval = minimum == minimum_tick_interval.end() ? step : std::max(step, minimum->second);
        // Whole ticks as whole numbers: "1000000", not "1e+06".
        valueAxis->setLabelFormat(interval >= 1.0 && std::floor(interval) == interval ? QStringLiteral("%.0f")
                                                                                         : QStringLiteral("%g"));
        // The wider of the old and new intervals while the range changes: the axis makes
        // a label for every tick at once, and the old interval over a much wider new
        // range (0 to 1 becoming 0 to 2000) would make thousands for a moment.
        valueAxis->setTickInterval(std::max(interval, valueAxis->tickInterval()));
        valueAxis->setRange(low, high);
        valueAxis->setTickInterval(interval);
    };
    {
        struct Fitting {
            bool& fitting;
            ~Fitting() { fitting = false; }
        } fitting_now{fitting};
        fitting = true;
        fit(Qt::AlignBottom, zoom_range ? *zoom_range : paddedRange(xMin, xMax));
        fit(Qt::AlignLeft, paddedRange(yMin, yMax));
        axis(Qt::AlignTop)->setRange(axis(Qt::AlignBottom)->min(), axis(Qt::AlignBottom)->max());
        axis(Qt::AlignRight)->setRange(axis(Qt::AlignLeft)->min(), axis(Qt::AlignLeft)->max());
    }
    showViews();
}

void WhitePlot::showViews()
{
    const QRectF area = item->plotArea();
    DecimatedSeries::View view;
    view.x_min = axis(Qt::AlignBottom)->min();
    view.x_max = axis(Qt::AlignBottom)->max();
    view.y_min = axis(Qt::AlignLeft)->min();
    view.y_max = axis(Qt::AlignLeft)->max();
    view.width_px = std::max<qreal>(1.0, area.width());
    view.height_px = std::max<qreal>(1.0, area.height());
    for (const QPointer<AngleScatter>& series : series_list)
        if (series)
            series->showView(view);
}

std::pair<double, double> WhitePlot::seriesExtent(
    const std::function<std::optional<DecimatedSeries::Range>(const DecimatedSeries&)>& extent) const
{
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (const QPointer<AngleScatter>& series : series_list) {
        if (!series)
            continue;
        if (const auto range = extent(series->data())) {
            low = std::min(low, range->min);
            high = std::max(high, range->max);
        }
    }
    return {low, high};
}

std::optional<std::pair<double, double>> WhitePlot::wholeRange() const
{
    const auto [low, high] = seriesExtent([](const DecimatedSeries& data) { return data.xRange(); });
    if (!(low <= high))
        return std::nullopt;
    return paddedRange(low, high);
}

void WhitePlot::zoomTo(double low, double high)
{
    const auto whole = wholeRange();
    if (!whole || !(low < high))
        return;
    const auto minimum = minimum_tick_interval.find(Qt::AlignBottom);
    const double fewest = FEWEST_TICKS_ZOOMED * (minimum == minimum_tick_interval.end() ? 0.0 : minimum->second);
    const double wholeSpan = whole->second - whole->first;
    if (high - low >= wholeSpan) {
        resetZoom();
        return;
    }
    if (high - low < fewest) {
        const double centre = (low + high) / 2.0;
        low = centre - fewest / 2.0;
        high = centre + fewest / 2.0;
        if (high - low >= wholeSpan) {
            resetZoom();
            return;
        }
    }
    // Kept within the data: a range moved past an end stops there.
    const double span = high - low;
    low = std::clamp(low, whole->first, whole->second - span);
    zoom_range = std::make_pair(low, low + span);
    autoRange();
}

void WhitePlot::resetZoom()
{
    if (!zoom_range)
        return;
    zoom_range.reset();
    autoRange();
}

void WhitePlot::bottomRangeChanged(double low, double high)
{
    // A range set from outside is shown as a zoom would show it.
    if (fitting || range_held || !(low < high))
        return;
    zoom_range = std::make_pair(low, high);
    autoRange();
}

double WhitePlot::valueAt(const QPointF& view_position) const
{
    const QRectF area = item->plotArea();
    const QPointF inChart = item->mapFromScene(mapToScene(view_position.toPoint()));
    const QValueAxis* bottom = axis(Qt::AlignBottom);
    const double fraction = area.width() > 0 ? (inChart.x() - area.left()) / area.width() : 0.5;
    return bottom->min() + fraction * (bottom->max() - bottom->min());
}

void WhitePlot::wheelEvent(QWheelEvent* event)
{
    const double steps = event->angleDelta().y() / 120.0;
    if (!wholeRange() || steps == 0.0) {
        QChartView::wheelEvent(event);
        return;
    }
    const QValueAxis* bottom = axis(Qt::AlignBottom);
    const double centre = valueAt(event->position());
    const double factor = std::pow(WHEEL_ZOOM, steps);
    zoomTo(centre - (centre - bottom->min()) * factor, centre + (bottom->max() - centre) * factor);
    event->accept();
}

void WhitePlot::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !zoom_range) {
        QChartView::mousePressEvent(event);
        return;
    }
    drag_start = event->position();
    drag_range = *zoom_range;
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void WhitePlot::mouseMoveEvent(QMouseEvent* event)
{
    if (!drag_start) {
        QChartView::mouseMoveEvent(event);
        return;
    }
    const double width = item->plotArea().width();
    if (width > 0) {
        const double shift = (event->position().x() - drag_start->x()) / width * (drag_range.second - drag_range.first);
        zoomTo(drag_range.first - shift, drag_range.second - shift);
    }
    event->accept();
}

void WhitePlot::mouseReleaseEvent(QMouseEvent* event)
{
    if (!drag_start) {
        QChartView::mouseReleaseEvent(event);
        return;
    }
    drag_start.reset();
    unsetCursor();
    event->accept();
}

void WhitePlot::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && zoom_range) {
        resetZoom();
        event->accept();
        return;
    }
    QChartView::mouseDoubleClickEvent(event);
}

void WhitePlot::placeLegend()
{
    // The legend is a child of the chart, so the plot area's corner is already in its parent's
    // coordinates.
    legend->setPos(item->plotArea().topLeft() + QPointF(LEGEND_OFFSET, LEGEND_OFFSET));
}
