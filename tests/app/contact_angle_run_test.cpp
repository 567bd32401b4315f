// SPDX-License-Identifier: GPL-3.0-or-later
// The contact-angle run in the main window: drawn drops of known angle measured with
// "Analyse", the result in the record, the overlays, the results panel, the graph and
// the status bar; the RMSE warnings; a failed measurement.
#include "ContactAngleAnalyser.h"
#include "SyntheticDrop.h"
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/VideoViewPresenter.h"
#include "session/AnalysisSession.h"
#include "support/AnalysisViewHelpers.h"
#include "support/ScriptedDialogs.h"
#include "util/Resources.h"
#include "views/Console.h"
#include "views/GraphView.h"
#include "views/ResultsView.h"
#include "views/VideoView.h"
#include "widgets/AngleScatter.h"
#include "widgets/PlotItems.h"
#include "widgets/ROIBox.h"

#include <QLabel>
#include <QMessageBox>
#include <QLayout>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QThreadPool>

#include <cmath>
#include <map>
#include <memory>
#include <optional>

using namespace analysis_view_test;

namespace {

const QString kDegree = QStringLiteral("\u00B0");

double number(const nembra::contExperiment& record, const char* key)
{
    const auto& entry = record.numbers(key).at(0);
    return entry ? nembra::toDouble(*entry) : std::nan("");
}

QList<QPointF> shifted(const std::vector<cv::Point2d>& points)
{
    QList<QPointF> list;
    for (const cv::Point2d& p : points)
        list << QPointF(p.x + 0.5, p.y + 0.5);
    return list;
}

} // namespace

class ContactAngleRunTest : public QObject, private analysis_view_test::WindowFixture {
    Q_OBJECT
private:

    VideoView* view() const { return window->video_view; }
    nembra::contExperiment& record() const { return *window->session->contactRecord(); }
    QString status() const { return window->statusbar->currentMessage(); }
    QStringList panelTexts() const { return analysis_view_test::panelTexts(*window); }
    int consoleLines() const { return window->console->console_edit->document()->blockCount(); }

    // Loads a drawn sessile drop and sets the ROI that suits it (bottom edge just above
    // the substrate line).
    nembra::synth::SessileTruth loadDrop(double angle, double baseWidth)
    {
        nembra::synth::RenderStyle style;
        style.width = 800;
        style.height = 600;
        nembra::synth::SessileDrop drop;
        drop.contactAngleDeg = angle;
        drop.baseWidthPx = baseWidth;
        nembra::synth::SessileTruth truth;
        const cv::Mat picture = nembra::synth::renderSessile(drop, style, &truth);
        if (!loadPicture(*window, picture, folder.path(), QStringLiteral("drop.png")))
            qFatal("cannot write the drop picture");
        view()->roi->setRegion(QPointF(truth.roi.x, truth.roi.y), QSizeF(truth.roi.width, truth.roi.height));
        return truth;
    }

    // Switches "Analyse" on as the tool bar does and waits until every worker is done
    // and its signals have been handled.
    void analyse()
    {
        window->analyse_action->trigger();
        QVERIFY(window->analyse_action->isChecked());
        waitForWorkers();
    }
    void waitForWorkers()
    {
        QTRY_VERIFY_WITH_TIMEOUT(window->session->analysisPool()->activeThreadCount() == 0, 20000);
        QTest::qWait(50);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(startWindow());
        // File after file is loaded over measured results: the user gives them up.
        dialogs->answerAlways(QStringLiteral("Discard Results?"), QMessageBox::Yes);
    }
    void cleanupTestCase() { stopWindow(); }
    void cleanup()
    {
        settleWindow();
        window->session->analysisPool()->setMaxThreadCount(QThread::idealThreadCount());
    }

    // A whole run on a drop of known angle: result in frame coordinates, overlays at
    // pixel centres, panel, graph and status.
    void measuresADrawnDrop_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("baseWidth");
        QTest::addColumn<int>("fitType");
        QTest::newRow("8 degrees: cap estimate") << 8.0 << 500.0 << 0;
        QTest::newRow("30 degrees: height over x") << 30.0 << 400.0 << 1;
        QTest::newRow("75 degrees: radius over angle") << 75.0 << 300.0 << 2;
        QTest::newRow("110 degrees: overhang") << 110.0 << 250.0 << 2;
    }
    void measuresADrawnDrop()
    {
        QFETCH(double, angle);
        QFETCH(double, baseWidth);
        QFETCH(int, fitType);
        const nembra::synth::SessileTruth truth = loadDrop(angle, baseWidth);
        // Stale overlays that a cap estimate must clear.
        view()->edgedata->setPoints({{1, 1}});
        view()->basedata->setPoints({{1, 1}});
        QSignalSpy statusMessages(window->statusbar, &QStatusBar::messageChanged);

        analyse();
        QCOMPARE(status(), QStringLiteral("Successful Fit"));
        QVERIFY(window->statusbar->styleSheet().contains(QStringLiteral("green")));
        QVERIFY(!statusMessages.isEmpty());

        const nembra::contExperiment& r = record();
        QCOMPARE(number(r, "fit_type"), double(fitType));
        const double left = number(r, "angle1"), right = number(r, "angle2"), average = number(r, "average_angle");
        qInfo("true %.1f, measured left %.2f right %.2f average %.2f", angle, left, right, average);
        QVERIFY2(std::abs(left - angle) < 2.0, qPrintable(QString::number(left)));
        QVERIFY2(std::abs(average - angle) < 2.0, qPrintable(QString::number(average)));

        // Panel and graph.
        auto fixed2 = [](double v) { return QString::number(v, 'f', 2); };
        const bool flat = fitType == 0;
        QCOMPARE(panelTexts(),
                 (QStringList{"Left Angle: " + fixed2(left) + kDegree,
                              "Left RMS Error: " + fixed2(number(r, "left rmse")),
                              "Right Angle: " + (flat ? QStringLiteral("N/A") : fixed2(right) + kDegree),
                              "Right RMS Error: " + (flat ? QStringLiteral("N/A") : fixed2(number(r, "right rmse"))),
                              "Average Angle: " + fixed2(average) + kDegree, "Baseline: N/A",
                              "Volume, Base: N/A"}));
        QCOMPARE(window->graph_view->leftscatter->points(), (QList<QPointF>{QPointF(0, left)}));
        QCOMPARE(window->graph_view->rightscatter->points(), (QList<QPointF>{QPointF(0, right)}));

        if (flat) {
            for (PlotDataItem* item : std::initializer_list<PlotDataItem*>{view()->edgedata, view()->fitdataleft,
                                       view()->fitdataright, view()->basedata, view()->linedataleft,
                                       view()->linedataright})
                QVERIFY(item->isEmpty());
            QCOMPARE(panelTexts().at(1), QStringLiteral("Left RMS Error: 0.00"));
            return;
        }
        QVERIFY(std::abs(right - angle) < 2.0);

        // Stored in frame coordinates: the contact points lie where the drop meets the
        // ROI's bottom edge, and every edge point inside the ROI.
        const std::vector<cv::Point2d> base = r.points("baseintercepts").at(0)->points();
        const double bottom = truth.roi.y + truth.roi.height;
        QVERIFY2(std::abs(base[0].x - truth.leftContactX) < 3.0, qPrintable(QString::number(base[0].x)));
        QVERIFY2(std::abs(base[1].x - truth.rightContactX) < 3.0, qPrintable(QString::number(base[1].x)));
        QVERIFY(std::abs(base[0].y - bottom) < 3.0 && std::abs(base[1].y - bottom) < 3.0);
        const QRectF roi(truth.roi.x, truth.roi.y, truth.roi.width, truth.roi.height);
        for (const cv::Point2d& p : r.points("edge").at(0)->points())
            QVERIFY(roi.contains(p.x, p.y));

        // Each overlay shows its column at pixel centres.
        const struct {
            const char* key;
            PlotDataItem* item;
        } overlays[] = {{"edge", view()->edgedata},          {"left fit", view()->fitdataleft},
                        {"right fit", view()->fitdataright}, {"baseintercepts", view()->basedata},
                        {"left line", view()->linedataleft}, {"right line", view()->linedataright}};
        for (const auto& overlay : overlays) {
            QVERIFY2(!overlay.item->isEmpty(), overlay.key);
            QCOMPARE(overlay.item->points(), shifted(r.points(overlay.key).at(0)->points()));
        }
    }

    // Tools > Refine Measurements reaches the run: the record, the panel and the graph get
    // the refined angles, and the record says which measurement produced each frame. The
    // standard angle is the cap's angle at the ROI's bottom edge (a few rows above the
    // substrate); the refined one finds the substrate line and is the cap's contact angle,
    // shown with its uncertainty, the line drawn across the ROI at the substrate's row and
    // reported in the panel.
    void refineMeasurementsChoosesTheMethod()
    {
        const nembra::synth::SessileTruth truth = loadDrop(60.0, 400.0);
        const std::map<bool, double> expected{{false, truth.angleAtRoiBottomDeg}, {true, truth.contactAngleDeg}};
        std::map<bool, double> left;
        for (const bool refine : {true, false}) {
            window->refine_action->setChecked(refine);
            analyse();
            QCOMPARE(status(), QStringLiteral("Successful Fit"));
            const nembra::contExperiment& r = record();
            QCOMPARE(number(r, "method"), refine ? 1.0 : 0.0);
            left[refine] = number(r, "angle1");
            QString leftText = "Left Angle: " + QString::number(left[refine], 'f', 2) + kDegree;
            if (refine)
                leftText += QStringLiteral(" \u00B1 ") + QString::number(number(r, "left uncertainty"), 'f', 2) + kDegree;
            QCOMPARE(panelTexts().at(0), leftText);
            QCOMPARE(window->graph_view->leftscatter->points(), (QList<QPointF>{QPointF(0, left[refine])}));
            const QList<QPointF> line = view()->baselinedata->points();
            if (refine) {
                // Drawn at pixel centres + 0.5, across the ROI, on the substrate's edge.
                QCOMPARE(line.size(), 2);
                QCOMPARE(line.front().x(), truth.roi.x + 0.5);
                for (const QPointF& end : line)
                    QVERIFY2(std::abs(end.y() - truth.substrateY) < 0.1, qPrintable(QString::number(end.y())));
                // A level line reads a tilt of 0.00, never -0.00.
                QVERIFY(std::abs(number(r, "baseline tilt")) < 0.005);
                QCOMPARE(panelTexts().at(5), "Baseline: " + QString::number(number(r, "baseline height"), 'f', 2)
                                                 + " px, tilt 0.00" + kDegree);
            } else {
                QVERIFY(line.isEmpty());
                QCOMPARE(panelTexts().at(5), QStringLiteral("Baseline: N/A"));
            }
            window->analyse_action->trigger(); // off again, so the next trigger measures anew
        }
        window->refine_action->setChecked(false);
        qInfo("standard %.2f (expected %.2f), refined %.2f (expected %.2f)", left[false], expected.at(false), left[true],
              expected.at(true));
        QVERIFY2(std::abs(left[true] - expected.at(true)) < 0.3, qPrintable(QString::number(left[true])));
        QVERIFY(std::abs(left[false] - expected.at(false)) > std::abs(left[true] - expected.at(true)));
    }

    // The ROI moving while a measurement runs: every result is stored and drawn relative
    // to the ROI its image was cut with, not to where the box is when the result arrives.
    void resultUsesTheRoiItWasMeasuredIn()
    {
        const nembra::synth::SessileTruth truth = loadDrop(60.0, 300.0);
        // One pool thread and two gates: the first measurement runs once the box has
        // moved 10 pixels, the second (started by that move) only after the first
        // result has been shown.
        QThreadPool* pool = window->session->analysisPool();
        pool->setMaxThreadCount(1);
        QSemaphore first, second;
        // Open gates whatever happens, so that a failed check cannot leave the pool waiting.
        const auto openGates = qScopeGuard([&] {
            first.release();
            second.release();
        });
        pool->start([&first] { first.acquire(); });
        window->analyse_action->trigger();
        pool->start([&second] { second.acquire(); });
        view()->roi->setPos(view()->roi->pos() + QPointF(10, 0));

        auto leftContact = [this] { return number(record(), "left contact point"); };
        auto drawnLeftContact = [this] { return view()->basedata->points().first().x() - 0.5; };
        first.release();
        QTRY_VERIFY_WITH_TIMEOUT(!view()->basedata->isEmpty(), 20000);
        QVERIFY2(std::abs(leftContact() - truth.leftContactX) < 3.0, qPrintable(QString::number(leftContact())));
        QVERIFY2(std::abs(drawnLeftContact() - truth.leftContactX) < 3.0,
                 qPrintable(QString::number(drawnLeftContact())));

        view()->basedata->clear();
        second.release();
        QTRY_VERIFY_WITH_TIMEOUT(!view()->basedata->isEmpty(), 20000);
        QVERIFY(std::abs(leftContact() - truth.leftContactX) < 3.0);
        QVERIFY(std::abs(drawnLeftContact() - truth.leftContactX) < 3.0);
    }

    // Warnings for high fit errors, and the texts handed to the panel.
    void ang_ana_data()
    {
        QTest::addColumn<double>("leftRmse");
        QTest::addColumn<double>("rightRmse");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QStringList>("texts");
        const QString l = QStringLiteral("Left Angle: 43.60") + kDegree;
        const QString a = QStringLiteral("Average Angle: 44.13") + kDegree;
        const QString rAngle = QStringLiteral("Right Angle: 44.65") + kDegree;
        // The standard measurement has no substrate line, volume or base of its own.
        const QString b = QStringLiteral("Baseline: N/A"), v = QStringLiteral("Volume, Base: N/A");
        QTest::newRow("left high") << 1.5 << 0.8 << "Left RMSE is high: 1.5"
                                   << QStringList{l, "Left RMS Error: 1.50", rAngle, "Right RMS Error: 0.80", a, b, v};
        QTest::newRow("both high") << 2.0 << 150.0 << "RMSE is high: left: 2.0, right: 1.5e+02"
                                   << QStringList{l, "Left RMS Error: 2.00", rAngle, "Right RMS Error: 150.00", a, b, v};
        QTest::newRow("right high") << 0.5 << 1.23456 << "Right RMSE is high: 1.23"
                                    << QStringList{l, "Left RMS Error: 0.50", rAngle, "Right RMS Error: 1.23", a, b, v};
        QTest::newRow("exactly 1") << 1.0 << 1.0 << ""
                                   << QStringList{l, "Left RMS Error: 1.00", rAngle, "Right RMS Error: 1.00", a, b, v};
        QTest::newRow("both 0: cap estimate") << 0.0 << 0.0 << ""
                                              << QStringList{l, "Left RMS Error: 0.00", "Right Angle: N/A",
                                                             "Right RMS Error: N/A", a, b, v};
    }
    void ang_ana()
    {
        QFETCH(double, leftRmse);
        QFETCH(double, rightRmse);
        QFETCH(QString, warning);
        window->main_window_presenter->updateStatusBar(QStringLiteral("before"), false);
        const int lines = consoleLines();

        view()->video_view_presenter->ang_ana(43.6, 44.65, 44.13, leftRmse, rightRmse);
        QTEST(panelTexts(), "texts");
        if (warning.isEmpty()) {
            QCOMPARE(status(), QStringLiteral("before"));
            QCOMPARE(consoleLines(), lines);
            return;
        }
        QCOMPARE(status(), warning);
        QVERIFY(window->statusbar->styleSheet().contains(QStringLiteral("red")));
        QCOMPARE(consoleLines(), lines + 1);
        QCOMPARE(lastConsoleLine(*window), (ConsoleLine{warning, CONSOLE_RED}));
    }

    // An ROI without a drop: the failure in the status bar and in red on the console,
    // nothing stored, overlays cleared, no "Successful Fit".
    void failedMeasurement()
    {
        loadDrop(60.0, 300.0);
        view()->roi->setRegion(QPointF(20, 20), QSizeF(100, 100));
        view()->edgedata->setPoints({{1, 1}});
        QStringList messages;
        const auto connection = connect(window->statusbar, &QStatusBar::messageChanged, this,
                                        [&](const QString& m) { messages << m; });

        analyse();
        disconnect(connection);
        const QString expected =
            QStringLiteral("Error: No Edge Detected. Choose appropriate data or adjust ROI.");
        QCOMPARE(status(), expected);
        QVERIFY(window->statusbar->styleSheet().contains(QStringLiteral("red")));
        QVERIFY(!messages.contains(QStringLiteral("Successful Fit")));
        QCOMPARE(lastConsoleLine(*window), (ConsoleLine{expected, CONSOLE_RED}));
        for (const char* key : {"angle1", "angle2", "fit_type"})
            QVERIFY2(!record().numbers(key).at(0), key);
        QVERIFY(!record().points("edge").at(0));
        QVERIFY(view()->edgedata->isEmpty());
        QVERIFY(window->graph_view->leftscatter->points().isEmpty());
    }

    // Two results for one frame queued back to back: each is drawn whole before the
    // next starts, so the panel, the record, the graph and the overlays all show the
    // later one.
    void queuedResultsAreDrawnOneAfterTheOther()
    {
        loadDrop(60.0, 300.0);
        AnalysisSession* session = window->session;
        Measurement first;
        nembra::PreparedFrame prepared;
        prepared.roiImage = record().roiImage(0);
        first.result = nembra::measurePreparedFrame(prepared, session->roi(), 0, 0.0, session->settings());
        QVERIFY(first.result.contact && first.result.contact->fitType > 0);
        Measurement second = first;
        second.result.contact->angle1 = first.result.contact->angle1 + 7.0;
        second.result.contact->averageAngle = first.result.contact->averageAngle + 3.5;
        second.result.contact->edge.pop_back();

        for (const Measurement& measurement : {first, second})
            QMetaObject::invokeMethod(
                session, [session, measurement] { session->storeMeasurement(measurement); }, Qt::QueuedConnection);
        QTRY_COMPARE(window->graph_view->leftscatter->points().size(), 1);
        QTest::qWait(50);

        const nembra::ContactAngleResult& later = *second.result.contact;
        QCOMPARE(number(record(), "angle1"), later.angle1);
        QCOMPARE(window->graph_view->leftscatter->points(), (QList<QPointF>{QPointF(0, later.angle1)}));
        QCOMPARE(panelTexts().first(), QStringLiteral("Left Angle: ") + QString::number(later.angle1, 'f', 2) + kDegree);
        QCOMPARE(panelTexts().at(4),
                 QStringLiteral("Average Angle: ") + QString::number(later.averageAngle, 'f', 2) + kDegree);
        QCOMPARE(view()->edgedata->points(), shifted(record().points("edge").at(0)->points()));
        QCOMPARE(view()->edgedata->points().size(), int(later.edge.size()));
    }

    // A measurement that was asked for before the user cleared the data, switched
    // Analyse off, changed the analysis type or loaded another file arrives later: its
    // result, its error and its "Successful Fit" are dropped.
    void supersededMeasurementIsDropped_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("fails");
        for (const char* action : {"clear data", "analyse off", "analysis type", "load"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, result").arg(action))) << action << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, error").arg(action))) << action << true;
        }
    }
    void supersededMeasurementIsDropped()
    {
        QFETCH(QString, action);
        QFETCH(bool, fails);
        loadDrop(60.0, 300.0);
        if (fails)
            view()->roi->setRegion(QPointF(20, 20), QSizeF(100, 100));

        // The measurement waits behind a gate on the only pool thread.
        QThreadPool* pool = window->session->analysisPool();
        pool->setMaxThreadCount(1);
        QSemaphore gate;
        const auto openGate = qScopeGuard([&] { gate.release(); });
        pool->start([&gate] { gate.acquire(); });
        window->analyse_action->trigger();
        QVERIFY(window->analyse_action->isChecked());

        const auto restoreType = qScopeGuard([this] { window->main_window_presenter->changeAnalysisType(0); });
        if (action == QLatin1String("clear data")) {
            dialogs->answer(QMessageBox::Yes);
            window->clear_data_action->trigger();
        } else if (action == QLatin1String("analyse off")) {
            window->analyse_action->trigger();
            QVERIFY(!window->analyse_action->isChecked());
        } else if (action == QLatin1String("analysis type")) {
            window->main_window_presenter->changeAnalysisType(1);
            QCOMPARE(window->session->type(), nembra::AnalysisType::Pendant);
        } else {
            QVERIFY(loadPicture(*window, cv::Mat(200, 300, CV_8UC1, cv::Scalar(255)), folder.path(),
                                QStringLiteral("blank.png")));
        }
        window->main_window_presenter->updateStatusBar(QStringLiteral("after"), false);
        const int linesAfter = consoleLines();
        const QStringList panel = panelTexts();

        gate.release();
        waitForWorkers();
        QCOMPARE(status(), QStringLiteral("after"));
        QCOMPARE(consoleLines(), linesAfter);
        QVERIFY(!record().numbers("angle1").at(0));
        QVERIFY(window->graph_view->leftscatter->points().isEmpty());
        QVERIFY(view()->edgedata->isEmpty());
        QCOMPARE(panelTexts(), panel);
    }
};

QTEST_MAIN(ContactAngleRunTest)
#include "contact_angle_run_test.moc"
