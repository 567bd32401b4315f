// SPDX-License-Identifier: GPL-3.0-or-later
// The results graph: axis labels and legend per analysis type, the points drawn for
// the frames that hold results, the symbols on screen, the axes' ticks while the range
// changes, clearing, and the theme colours.
#include "ExperimentClass.h"
#include "gui/MainWindow.h"
#include "support/ScriptedDialogs.h"
#include "support/UserFolders.h"
#include "util/Resources.h"
#include "views/GraphView.h"
#include "views/ResultsView.h"
#include "widgets/AngleScatter.h"
#include "widgets/WhitePlot.h"

#include <QChart>
#include <QGroupBox>
#include <QStandardPaths>
#include <QTest>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace {

// Drives a GraphView that is attached to a MainWindow and checks both the values stored in the
// plot and the pixels it draws. One window serves the whole run, while each test gets a fresh
// GraphView and ResultsView, so points, legend and theme do not carry over. The record builders
// derive each value from its frame number, which lets expected points be computed by the same
// rule. A change of analysis type goes through ResultsView, which knows the window alone, so the
// window must point at the graph before the type is switched.
const QColor LIGHT_BACKGROUND(231, 233, 241);
const QColor DARK_BACKGROUND(66, 66, 66);
const QColor BLUE(57, 73, 156);
const QColor RED(172, 27, 44);

// NaN compares unequal even to itself, so an expected list that held it could not match. Expected
// points leave such a frame out instead.
constexpr double NO_ANGLE = std::numeric_limits<double>::quiet_NaN();

// A ten-frame video record with contact-angle results at the given frames:
// left angle 80 + frame, right angle 70 + frame (not a number for frame 5).
nembra::contExperiment contactAngleRecord(const QList<int>& frames)
{
    nembra::contExperiment record;
    // Ten frames are created but only the listed ones get a result, so the record has gaps that
    // the plot must skip.
    record.createData("drop.avi", 10, 64, 48, 0.1, cv::Mat(), 0);
    for (int frame : frames) {
        nembra::ContactAngleResult result;
        result.framenum = frame;
        // Frame 3 gives 83 on the left, 73 on the right and 78 as the average. The three values
        // differ in each frame that has both angles, so swapped series or a plotted average would
        // fail the comparison.
        result.angle1 = 80.0 + frame;
        result.angle2 = frame == 5 ? NO_ANGLE : 70.0 + frame;
        result.averageAngle = 75.0 + frame;
        result.fitType = 2;
        // The frame is not passed separately: result.framenum is what ties the measurement to its
        // place in the record.
        record.setMeasurement(result);
    }
    return record;
}

// A ten-frame pendant-drop record with surface tensions 72.8 + frame / 10.
nembra::pendExperiment pendantRecord(const QList<int>& frames)
{
    nembra::pendExperiment record;
    record.createData(10, 0.01);
    for (int frame : frames) {
        nembra::PendantRunResult result;
        result.framenum = frame;
        // Dividing by 10.0 keeps the fraction: frame 3 gives 72.8 + 0.3 = 73.1. Integer division
        // would give 72.8 for each frame below ten, and a mix-up of frames would go unnoticed.
        result.surface_tension = 72.8 + frame / 10.0;
        record.setMeasurement(result);
    }
    return record;
}

// Expected points for one series, in the order of the frames given. Pass base 80 for the left
// angle and 70 for the right. skipFive drops the frame whose right angle is not a number: frames 3
// and 5 with base 70 then give the single point (3, 73).
QList<QPointF> contactAnglePoints(const QList<int>& frames, double base, bool skipFive)
{
    QList<QPointF> points;
    for (int frame : frames)
        if (!(skipFive && frame == 5))
            points << QPointF(frame, base + frame);
    return points;
}

} // namespace

// Fixture for the graph tests. Members are destroyed in reverse order of declaration, so the views
// would go before the window, and the window before the user folders and the dialogs; keep this
// order when adding members.
class GraphViewTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ScriptedDialogs> dialogs;
    TemporaryUserFolders user; // outlives the window
    std::unique_ptr<MainWindow> window;
    // Owned here; the window gets the bare address, which init renews for each test.
    std::unique_ptr<GraphView> graph;
    std::unique_ptr<ResultsView> results;

    // Looked up on each call because the graph, and its plot with it, is replaced between tests. A
    // stored pointer would outlive the plot.
    WhitePlot* plot() const { return graph->plot_window; }

    // Changes the analysis type. The type must be set first, since changeAnalysisMode takes no
    // argument and has to find it in the window.
    void switchTo(const QString& type)
    {
        window->analysis_type = type;
        results->changeAnalysisMode();
    }

    // The colour on screen at a point of the plot area given relative to its bottom-right corner.
    QColor shownColourNearBottomRight(QPointF offset) const
    {
        // Lets waiting layout and paint events run first, so that the plot area read below fits
        // the grabbed picture.
        QCoreApplication::processEvents();
        const QImage image = plot()->grab().toImage();
        // The offset is subtracted, so (3, 3) means three units left of and above the corner, just
        // inside the plot area and clear of the axis lines.
        const QPointF inChart = plot()->item->plotArea().bottomRight() - offset;
        // Goes from chart coordinates to the scene and from there to view pixels, because the
        // grabbed image is addressed in view pixels.
        const QPoint inView = plot()->mapFromScene(plot()->item->mapToScene(inChart));
        return image.pixelColor(inView);
    }

    // Checks that lines, text and symbol outlines have the front colour and both backgrounds the
    // back colour. The last check reads a real pixel, so a colour that is set but not shown also
    // fails.
    void verifyColours(const QColor& front, const QColor& back)
    {
        for (Qt::AlignmentFlag side : {Qt::AlignLeft, Qt::AlignRight, Qt::AlignTop, Qt::AlignBottom})
            QCOMPARE(plot()->axis(side)->linePen().color(), front);
        // Text colours are checked on these two sides because the top and right axes show no
        // labels.
        for (Qt::AlignmentFlag side : {Qt::AlignLeft, Qt::AlignBottom}) {
            QCOMPARE(plot()->axis(side)->labelsColor(), front);
            QCOMPARE(plot()->axis(side)->titleBrush().color(), front);
        }
        // The pen draws the outline of a symbol and follows the theme. The fill is the brush,
        // which tells left from right.
        QCOMPARE(graph->leftscatter->pen().color(), front);
        QCOMPARE(graph->rightscatter->pen().color(), front);
        // An empty legend would pass this loop without a single check, so callers compare the
        // legend's names first.
        for (const QString& name : plot()->legend->names())
            QCOMPARE(plot()->legend->labelColour(name), front);
        QCOMPARE(plot()->item->plotAreaBackgroundBrush().color(), back);
        QCOMPARE(plot()->item->backgroundBrush().color(), back);
        // Callers leave both series empty, so no symbol can cover this pixel.
        QCOMPARE(shownColourNearBottomRight(QPointF(3, 3)), back);
    }

private Q_SLOTS:
    // The window comes last, so that it is built with the temporary user folders, the test-mode
    // paths, the resources and the scripted dialogs already in place.
    void initTestCase()
    {
        QVERIFY(user.activate());
        QStandardPaths::setTestModeEnabled(true);
        registerResources();
        dialogs = std::make_unique<ScriptedDialogs>();
        window = std::make_unique<MainWindow>(nullptr, nullptr);
    }
    void init()
    {
        // The window is shared, so an earlier test may have left it on another analysis type.
        // Resetting it before the views are built gives each test the same start.
        window->analysis_type = QStringLiteral("Contact Angle");
        graph = std::make_unique<GraphView>();
        // Must be set before the results view is used, since that view is given the window and not
        // the graph.
        window->graph_view = graph.get();
        results = std::make_unique<ResultsView>(window.get());
        graph->show();
        // The tests read geometry and pixels, which are meaningful once the window is on screen
        // with its final layout.
        QVERIFY(QTest::qWaitForWindowExposed(graph.get()));
    }
    void cleanup()
    {
        // The results view goes first because it works on the graph through the window.
        results.reset();
        graph.reset();
    }
    void cleanupTestCase() { window.reset(); }

    // Checks the state right after construction, before any type switch, data or theme call.
    void builtAsDrawn()
    {
        QCOMPARE(graph->windowTitle(), QStringLiteral("Form"));
        auto* box = graph->findChild<QGroupBox*>(QStringLiteral("data_groupbox"));
        QVERIFY(box);
        QCOMPARE(box->title(), QStringLiteral("Data"));
        QVERIFY(box->isAncestorOf(plot()));
        QCOMPARE(plot()->contextMenuPolicy(), Qt::NoContextMenu);
        QCOMPARE(plot()->axis(Qt::AlignBottom)->titleText(), QStringLiteral("Frame"));
        // The top and right axes just close the frame around the plot; the scale is read at the
        // left and bottom.
        QVERIFY(!plot()->axis(Qt::AlignTop)->labelsVisible());
        QVERIFY(!plot()->axis(Qt::AlignRight)->labelsVisible());
        QCOMPARE(plot()->axis(Qt::AlignLeft)->labelsFont().pointSize(), 10);
        QCOMPARE(plot()->axis(Qt::AlignLeft)->titleFont().pointSize(), 10);
        QCOMPARE(graph->leftscatter->markerShape(), QScatterSeries::MarkerShapeCircle);
        QCOMPARE(graph->rightscatter->markerShape(), QScatterSeries::MarkerShapeRectangle);
        QCOMPARE(graph->leftscatter->brush().color(), BLUE);
        QCOMPARE(graph->rightscatter->brush().color(), RED);
        QCOMPARE(graph->leftscatter->markerSize(), 8.0);
        // Left points are drawn over right points.
        QCOMPARE(plot()->item->series().indexOf(graph->rightscatter), 0);
        QCOMPARE(plot()->item->series().indexOf(graph->leftscatter), 1);
    }

    // The types column lists the switches made in order. An empty list checks what a new graph
    // shows by itself.
    void labelsAndLegendPerType_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QStringList>("legend");
        QTest::addColumn<QString>("leftTitle");

        const QStringList both{"Left", "Right"};
        QTest::newRow("start-up") << QStringList{} << both << QStringLiteral("Angle (°)");
        QTest::newRow("pendant drop") << QStringList{"Pendant Drop"} << QStringList{}
                                      << QStringLiteral("Surface Tension (mN/m)");
        QTest::newRow("pendant drop and back") << QStringList{"Pendant Drop", "Contact Angle"} << both
                                               << QStringLiteral("Angle (°)");
        QTest::newRow("contact angle again, no double entries") << QStringList{"Contact Angle", "Contact Angle"}
                                                                << both << QStringLiteral("Angle (°)");
        // Starts from pendant drop rather than the start-up state, so a fall back to the
        // contact-angle labels would be noticed.
        QTest::newRow("unknown type changes nothing") << QStringList{"Pendant Drop", "Sessile Bubble"}
                                                      << QStringList{} << QStringLiteral("Surface Tension (mN/m)");
    }
    void labelsAndLegendPerType()
    {
        QFETCH(QStringList, types);
        QFETCH(QStringList, legend);
        QFETCH(QString, leftTitle);

        for (const QString& type : types)
            switchTo(type);
        QCOMPARE(plot()->legend->names(), legend);
        QCOMPARE(plot()->axis(Qt::AlignLeft)->titleText(), leftTitle);
        QCOMPARE(plot()->axis(Qt::AlignBottom)->titleText(), QStringLiteral("Frame"));
        // Shown inside the plot area while it has entries, taking no room without.
        const QRectF legendArea = plot()->legend->mapRectToParent(plot()->legend->boundingRect());
        // A rectangle counts as empty when its width or height is zero or less, so a legend
        // collapsed in one direction is enough.
        QCOMPARE(legendArea.isEmpty(), legend.isEmpty());
        // QRectF::contains answers false for a rectangle without size, so this check makes sense
        // only when there are entries.
        if (!legend.isEmpty())
            QVERIFY(plot()->item->plotArea().contains(legendArea));
    }

    // Each row first draws a contact-angle record with results at frames 1 and 2, so
    // a pendant-drop plot must empty the right series.
    void pointsForFramesWithResults_data()
    {
        QTest::addColumn<bool>("pendant");
        QTest::addColumn<QList<int>>("frames");
        QTest::addColumn<QList<QPointF>>("left");
        QTest::addColumn<QList<QPointF>>("right");

        const QList<int> sparse{3, 4, 7};
        QTest::newRow("contact angle, frames 3 4 7") << false << sparse << contactAnglePoints(sparse, 80, false)
                                                     << contactAnglePoints(sparse, 70, false);
        // Frame 5 has a left angle but no right one: the left series gets (3, 83) and (5, 85), the
        // right series just (3, 73). One missing angle must not drop the other.
        QTest::newRow("contact angle, no right angle at frame 5")
            << false << QList<int>{3, 5} << contactAnglePoints({3, 5}, 80, false) << contactAnglePoints({3, 5}, 70, true);
        QTest::newRow("contact angle, no results") << false << QList<int>{} << QList<QPointF>{} << QList<QPointF>{};
        QTest::newRow("pendant drop, frames 3 4 7")
            << true << sparse << QList<QPointF>{{3, 73.1}, {4, 73.2}, {7, 73.5}} << QList<QPointF>{};
    }
    void pointsForFramesWithResults()
    {
        QFETCH(bool, pendant);
        QFETCH(QList<int>, frames);
        QFETCH(QList<QPointF>, left);
        QFETCH(QList<QPointF>, right);

        graph->plotContactAngleResults(contactAngleRecord({1, 2}));
        if (pendant) {
            // The switch comes before the plotting, so the labels already belong to the surface
            // tensions when the new points arrive.
            switchTo(QStringLiteral("Pendant Drop"));
            graph->plotPendantDropResults(pendantRecord(frames));
        } else {
            graph->plotContactAngleResults(contactAngleRecord(frames));
        }
        // Whole lists are compared, so leftover points or a changed order fail too. QPointF
        // equality allows for rounding, which covers sums such as 72.8 + 0.3.
        QCOMPARE(graph->leftscatter->points(), left);
        QCOMPARE(graph->rightscatter->points(), right);

        // The axes follow the data: every point lies inside the shown range.
        const QValueAxis* x = plot()->axis(Qt::AlignBottom);
        const QValueAxis* y = plot()->axis(Qt::AlignLeft);
        for (const QPointF& point : left + right) {
            // The comparison is strict: a point right on the border would have half its symbol cut
            // off. With no results the loop has nothing to check.
            QVERIFY2(x->min() < point.x() && point.x() < x->max(), qPrintable(QString::number(point.x())));
            QVERIFY2(y->min() < point.y() && point.y() < y->max(), qPrintable(QString::number(point.y())));
        }
    }

    // Each symbol is drawn in its series' fill colour at its point (the series draws one
    // image of the symbol per point).
    void symbolsDrawnAtTheirPoints()
    {
        // Gives the left points (2, 82) and (8, 88) and the right points (2, 72) and (8, 78), far
        // enough apart that no symbol hides another.
        graph->plotContactAngleResults(contactAngleRecord({2, 8}));
        QCoreApplication::processEvents();
        const QImage image = plot()->grab().toImage();
        for (AngleScatter* series : {graph->leftscatter, graph->rightscatter}) {
            for (const QPointF& point : series->points()) {
                // The series is passed along because the mapping from values to positions depends
                // on the axes attached to it.
                const QPointF inChart = plot()->item->mapToPosition(point, series);
                const QPoint inView = plot()->mapFromScene(plot()->item->mapToScene(inChart));
                // Reads the centre of the symbol, where the fill shows and not the outline. A
                // symbol is 8 wide, so one drawn off by more than half of that misses this pixel.
                QCOMPARE(image.pixelColor(inView), series == graph->leftscatter ? BLUE : RED);
            }
        }
    }

    // While the axes follow new data they never hold more ticks (one label each) than
    // before or after the change: the old spacing over a range a thousand times wider
    // would make thousands of labels for a moment.
    void noTickFloodWhenTheRangeChanges_data()
    {
        QTest::addColumn<int>("framesBefore");
        QTest::addColumn<int>("framesAfter");
        QTest::newRow("one frame, then 2000") << 1 << 2000;
        QTest::newRow("2000 frames, then 3") << 2000 << 3;
    }
    void noTickFloodWhenTheRangeChanges()
    {
        QFETCH(int, framesBefore);
        QFETCH(int, framesAfter);
        const auto points = [](int frames) {
            // The height cycles through 80 to 86, so with 2000 frames the width of the data grows
            // far more than its height. A single frame gives just (0, 80), data with no extent at
            // all.
            QList<QPointF> list;
            for (int frame = 0; frame < frames; ++frame)
                list << QPointF(frame, 80.0 + frame % 7);
            return list;
        };
        // Number of tick spacings in the shown range: a range of 10 with an interval of 2 gives 5.
        const auto ticks = [](const QValueAxis* axis) { return (axis->max() - axis->min()) / axis->tickInterval(); };
        // Sets the starting state before anything is watched, so that this first change is not
        // counted.
        plot()->setSeriesData({{graph->leftscatter, points(framesBefore)}, {graph->rightscatter, {}}});

        QList<QMetaObject::Connection> watches;
        std::map<const QValueAxis*, double> most;
        for (Qt::AlignmentFlag side : {Qt::AlignBottom, Qt::AlignLeft}) {
            const QValueAxis* axis = plot()->axis(side);
            most[axis] = ticks(axis);
            // Keeps the highest count seen. The axis pointer is captured by value since it changes
            // with each loop pass, while the map and the helper are shared by reference.
            const auto watch = [&most, &ticks, axis] { most[axis] = std::max(most[axis], ticks(axis)); };
            // Range and interval are two properties with a signal each, so the state in between
            // shows after either one. An interval of 1 still in force over a range of 2000 would
            // be caught here as 2000 ticks.
            watches << connect(axis, &QValueAxis::rangeChanged, this, watch)
                    << connect(axis, &QValueAxis::tickIntervalChanged, this, watch);
        }
        // A copy is needed because the watchers overwrite the counts in the other map during the
        // next call.
        std::map<const QValueAxis*, double> before;
        for (const auto& [axis, count] : most)
            before[axis] = count;
        plot()->setSeriesData({{graph->leftscatter, points(framesAfter)}, {graph->rightscatter, {}}});
        // The connections are bound to the test object, which outlives this function, but the
        // watchers refer to local variables. They must be cut before those go away.
        for (const QMetaObject::Connection& watch : watches)
            disconnect(watch);

        // Shows that the new data really arrived; without a change the tick check would pass for
        // nothing.
        QCOMPARE(graph->leftscatter->points().size(), framesAfter);
        for (const auto& [axis, count] : most)
            QVERIFY2(count <= std::max(before[axis], ticks(axis)) + 1e-9,
                     qPrintable(QStringLiteral("%1: %2 ticks at most, %3 before, %4 after")
                                    .arg(axis->titleText()).arg(count).arg(before[axis]).arg(ticks(axis))));
    }

    void clearResultsKeepsLabelsLegendAndColours()
    {
        // Dark is chosen because it differs from the colours of a new graph, so clearing that fell
        // back to the defaults would be noticed.
        graph->refreshTheme(true);
        graph->plotContactAngleResults(contactAngleRecord({3, 4, 7}));
        graph->clearResults();
        QVERIFY(graph->leftscatter->points().isEmpty());
        QVERIFY(graph->rightscatter->points().isEmpty());
        QCOMPARE(plot()->legend->names(), (QStringList{"Left", "Right"}));
        QCOMPARE(plot()->axis(Qt::AlignLeft)->titleText(), QStringLiteral("Angle (°)"));
        verifyColours(Qt::white, DARK_BACKGROUND);
    }

    // Each step is a theme call or, if it matches none of the four theme words, an analysis type
    // to switch to.
    void themeColours_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QColor>("front");
        QTest::addColumn<QColor>("back");

        QTest::newRow("kit defaults before any theme") << QStringList{} << QColor(Qt::black) << QColor(Qt::white);
        QTest::newRow("light") << QStringList{"light"} << QColor(Qt::black) << LIGHT_BACKGROUND;
        QTest::newRow("dark") << QStringList{"dark"} << QColor(Qt::white) << DARK_BACKGROUND;
        QTest::newRow("light after dark") << QStringList{"dark", "light"} << QColor(Qt::black) << LIGHT_BACKGROUND;
        QTest::newRow("dark after light") << QStringList{"light", "dark"} << QColor(Qt::white) << DARK_BACKGROUND;
        // Pendant drop empties the legend, so its labels are made anew on the way back and must
        // take on the dark theme set earlier.
        QTest::newRow("dark, legend re-added after pendant drop")
            << QStringList{"dark", "Pendant Drop", "Contact Angle"} << QColor(Qt::white) << DARK_BACKGROUND;
        QTest::newRow("toggle dark") << QStringList{"toggle dark"} << QColor(Qt::white) << DARK_BACKGROUND;
        QTest::newRow("toggle light after dark")
            << QStringList{"toggle dark", "toggle light"} << QColor(Qt::black) << LIGHT_BACKGROUND;
    }
    void themeColours()
    {
        QFETCH(QStringList, steps);
        QFETCH(QColor, front);
        QFETCH(QColor, back);

        for (const QString& step : steps) {
            if (step == QLatin1String("dark") || step == QLatin1String("light"))
                graph->refreshTheme(step == QLatin1String("dark"));
            else if (step == QLatin1String("toggle dark"))
                graph->toggleDarkTheme();
            else if (step == QLatin1String("toggle light"))
                graph->toggleLightTheme();
            else
                switchTo(step);
        }
        // Must come before the colours, whose legend check passes silently when there are no
        // entries.
        QCOMPARE(plot()->legend->names(), (QStringList{"Left", "Right"}));
        verifyColours(front, back);
    }
};

QTEST_MAIN(GraphViewTest)
#include "graph_view_test.moc"
