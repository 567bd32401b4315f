// SPDX-License-Identifier: GPL-3.0-or-later
// The pendant-drop run in the main window: a drawn drop of known shape measured with
// "Analyse" (record, graph, overlays, panel, status, busy indicator), the panel's number
// formats, a frame without a result, and the real water drop against nembra-ca.
#include "../engine/real_pendant_picture.h"

#include "SyntheticDrop.h"
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/VideoViewPresenter.h"
#include "session/AnalysisSession.h"
#include "support/AnalysisViewHelpers.h"
#include "support/ScriptedDialogs.h"
#include "views/GraphView.h"
#include "views/PendantDropSettingsView.h"
#include "views/VideoView.h"
#include "widgets/AngleScatter.h"
#include "widgets/LoadingGif.h"
#include "widgets/PlotItems.h"
#include "widgets/ROIBox.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStatusBar>
#include <QTest>


#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace analysis_view_test;

namespace {

constexpr double kWater = 0.998;
constexpr double kAir = 0.00126;
const QColor kGreen(0, 150, 57);
const QColor kBlue(57, 73, 156);

// One decimal as the C library writes it: correctly rounded, exact halves to even.
QString fixed1(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return QString::fromLatin1(text);
}

// Surface tension in mN/m from the Young-Laplace scaling: delta rho g R^2 / B.
double tension(double dropDensity, double airDensity, double radiusPx, double mmPerPixel, double b)
{
    const double radius = radiusPx * mmPerPixel / 1000.0;
    return (dropDensity - airDensity) * 1000.0 * 9.80665 * radius * radius / b * 1000.0;
}

} // namespace

class PendantDropRunTest : public QObject, private analysis_view_test::WindowFixture {
    Q_OBJECT
private:
    VideoView* view() const { return window->video_view; }
    VideoViewPresenter* presenter() const { return view()->video_view_presenter; }
    QString status() const { return window->statusbar->currentMessage(); }
    PendantDropSettingsView* settings() const { return window->pendant_settings_view; }

    void usePendantMode(double dropDensity, double airDensity, double mmPerPixel)
    {
        window->analysis_types->setCurrentIndex(1);
        window->changeAnalysisType(1);
        settings()->drop_density_spinbox->setValue(dropDensity);
        settings()->air_density_spinbox->setValue(airDensity);
        settings()->mm_per_pixel_spinbox->setValue(mmPerPixel);
    }
    // "Analyse" as the tool bar does it, then waits for both workers and their signals.
    // The run writes the status bar only when it ends.
    bool analyse()
    {
        window->statusbar->clearMessage();
        window->analyse_action->trigger();
        return QTest::qWaitFor(
            [this] { return window->session->analysisPool()->activeThreadCount() == 0 && !status().isEmpty(); }, 30000);
    }
    static void expectColours(const ScatterItem* item, const QColor& colour)
    {
        QCOMPARE(item->brush().color(), colour);
        QCOMPARE(item->pen().color(), colour);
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
        window->analysis_types->setCurrentIndex(0);
        window->changeAnalysisType(0);
    }

    void measuresADrawnDrop()
    {
        nembra::synth::RenderStyle style;
        style.width = 800;
        style.height = 760;
        nembra::synth::PendantDrop drop;
        drop.b = 0.25;
        drop.apexRadiusPx = 110.0;
        drop.needleFraction = 0.5;
        nembra::synth::PendantTruth truth;
        QVERIFY(loadPicture(*window, nembra::synth::renderPendant(drop, style, &truth), folder.path(),
                            QStringLiteral("pendant.png")));
        // The box reaches 40 rows up the needle.
        const double top = std::floor(truth.needleY) - 40.0;
        view()->roi->setRegion(QPointF(truth.roi.x, top), QSizeF(truth.roi.width, truth.roi.y + truth.roi.height - top));
        usePendantMode(kWater, kAir, 0.01);

        QVERIFY(analyse());
        QCOMPARE(status(), QStringLiteral("Successful Fit"));
        QVERIFY(!window->analyse_action->isChecked());
        // The busy indicator was shown over the window and is gone.
        QVERIFY(presenter()->loadingIndicator());
        QCOMPARE(presenter()->loadingIndicator()->parentWidget(), static_cast<QWidget*>(window.get()));
        QVERIFY(presenter()->loadingIndicator()->isHidden());

        // Stored for the frame, near the drawn drop: within a step of the grid's B (0.01, which
        // changes the surface tension by 0.01 / B of itself) and half a step of its radius (1 %
        // of the half width) plus the edge's half pixel (1.5 % in the surface tension).
        const std::optional<nembra::PendantRunResult> result = window->session->pendantRecord()->resultAt(0);
        QVERIFY(result);
        const double truthTension = tension(kWater, kAir, drop.apexRadiusPx, 0.01, drop.b);
        QVERIFY2(std::abs(result->surface_tension - truthTension) < (0.01 / drop.b + 0.015) * truthTension,
                 qPrintable(QString::number(result->surface_tension)));
        QVERIFY(std::abs(result->best_b - drop.b) < 0.0101);
        const double truthVolume = nembra::synth::microlitres(truth.volumePx3, 0.01);
        QVERIFY2(std::abs(result->drop_volume - truthVolume) < 0.015 * truthVolume,
                 qPrintable(QString::number(result->drop_volume)));
        QCOMPARE(result->surface_tension, tension(kWater, kAir, result->best_rad, 0.01, result->best_b));

        // Graph: the surface tension at frame 0, nothing on the right.
        QCOMPARE(window->graph_view->leftscatter->points(), (QList<QPointF>{QPointF(0, result->surface_tension)}));
        QVERIFY(window->graph_view->rightscatter->points().isEmpty());

        // Overlays in frame coordinates, on the drop: the outline's lowest point is the
        // apex, its two sides lie about the drop's axis.
        QVERIFY(view()->edgedata->isEmpty());
        for (ScatterItem* item : {view()->edgedataleft, view()->edgedataright})
            expectColours(item, kGreen);
        for (ScatterItem* item : {view()->fitscatter1, view()->fitscatter2})
            expectColours(item, kBlue);
        const QList<QPointF> left = view()->edgedataleft->points();
        const QList<QPointF> right = view()->edgedataright->points();
        QVERIFY(!left.isEmpty() && !right.isEmpty());
        QCOMPARE(view()->fitscatter1->points().size(), left.size());
        QCOMPARE(view()->fitscatter2->points().size(), right.size());
        double lowest = 0, leftmost = 1e9, rightmost = 0;
        for (const QPointF& p : right) {
            lowest = std::max(lowest, p.y());
            rightmost = std::max(rightmost, p.x());
        }
        for (const QPointF& p : left)
            leftmost = std::min(leftmost, p.x());
        QVERIFY2(std::abs(lowest - truth.apexY) < 2.0, qPrintable(QString::number(lowest)));
        QVERIFY2(std::abs((leftmost + rightmost) / 2.0 - truth.apexX) < 1.5, qPrintable(QString::number(leftmost)));
        QVERIFY2(std::abs(rightmost - truth.apexX - truth.maxRadiusPx) < 2.0, qPrintable(QString::number(rightmost)));
        // The needle is not part of the compared outline.
        for (const QPointF& p : left + right)
            QVERIFY2(p.y() > truth.needleY - 2.0, qPrintable(QString::number(p.y())));
        // Each matched model point lies near its edge point.
        for (int i = 0; i < right.size(); ++i) {
            const QPointF d = view()->fitscatter2->points().at(i) - right.at(i);
            QVERIFY(std::hypot(d.x(), d.y()) < 4.0);
        }

        // Panel.
        QCOMPARE(panelTexts(*window),
                 (QStringList{"Surface Tension: " + fixed1(result->surface_tension) + " mN/m",
                              "RMS Error: " + fixed1(result->rmse), "Radius: " + fixed1(result->best_rad * 0.01) + " mm",
                              "Bond Number: " + fixed1(result->best_b)}));
    }

    // The four texts: one decimal, B correctly rounded from its binary value with ties to even.
    void panelNumbers_data()
    {
        QTest::addColumn<double>("surfaceTension");
        QTest::addColumn<double>("rmse");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("b");
        QTest::addColumn<double>("mmPerPixel");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("water in air, B 0.25")
            << tension(0.998, 0.00126, 100.0, 0.01, 0.25) << 0.84 << 100.0 << 0.25 << 0.01
            << QStringList{"Surface Tension: 39.1 mN/m", "RMS Error: 0.8", "Radius: 1.0 mm", "Bond Number: 0.2"};
        QTest::newRow("B 0.35 is below a half in binary")
            << 72.04 << 1.25 << 190.0 << 0.35 << 0.0055
            << QStringList{"Surface Tension: 72.0 mN/m", "RMS Error: 1.2", "Radius: 1.0 mm", "Bond Number: 0.3"};
        QTest::newRow("B 0.15")
            << 7.96 << 0.05 << 250.0 << 0.15 << 0.02
            << QStringList{"Surface Tension: 8.0 mN/m", "RMS Error: 0.1", "Radius: 5.0 mm", "Bond Number: 0.1"};
    }
    void panelNumbers()
    {
        QFETCH(double, surfaceTension);
        QFETCH(double, rmse);
        QFETCH(double, radius);
        QFETCH(double, b);
        QFETCH(double, mmPerPixel);
        window->analysis_types->setCurrentIndex(1);
        window->changeAnalysisType(1);
        window->session->pendantRecord()->setCal(mmPerPixel);
        presenter()->displayPendantResults(surfaceTension, rmse, radius, b);
        QTEST(panelTexts(*window), "texts");
    }

    // A search that finds no grid point: the measurement fails with "Fit error: Cannot
    // fit to data", shown in the status bar and in red on the console, and the overlays go.
    void frameWithoutAResultCannotBeFitted()
    {
        nembra::synth::RenderStyle style;
        style.width = 640;
        style.height = 600;
        nembra::synth::PendantDrop drop;
        drop.apexRadiusPx = 90.0;
        nembra::synth::PendantTruth truth;
        QVERIFY(loadPicture(*window, nembra::synth::renderPendant(drop, style, &truth), folder.path()));
        view()->roi->setRegion(QPointF(truth.roi.x, truth.roi.y), QSizeF(truth.roi.width, truth.roi.height));
        usePendantMode(kWater, kAir, 0.01);
        QVERIFY(!window->session->pendantRecord()->resultAt(0));
        view()->fitscatter1->setPoints({{1, 1}});

        window->statusbar->clearMessage();
        Measurement failed;
        failed.type = nembra::AnalysisType::Pendant;
        failed.result.error = "Fit error: Cannot fit to data";
        Q_EMIT window->session->measured(failed);
        const QString expected =
            QStringLiteral("Error: Fit error: Cannot fit to data. Choose appropriate data or adjust ROI");
        QCOMPARE(status(), expected);
        QCOMPARE(lastConsoleLine(*window), (ConsoleLine{expected, CONSOLE_RED}));
        QVERIFY(view()->fitscatter1->isEmpty());
    }

    // The photographed water drop: the window stores the surface tension nembra-ca gives
    // for the same ROI and scale (from the picture's data set: the drop region and the
    // needle's diameter), and both are near the data set's own fit.
    void realWaterDropMatchesTheCommandLine()
    {
        const auto real = nembra::testing::loadRealPendantPicture(NEMBRA_REAL_DATA_DIR);
        if (!real)
            QSKIP("the real pendant picture is not there");
        window->main_window_presenter->vidfile = QString::fromStdString(real->path);
        window->main_window_presenter->loadFile();
        const cv::Rect& region = real->dropRegion;
        view()->roi->setRegion(QPointF(region.x, region.y), QSizeF(region.width, region.height));
        usePendantMode(real->dropDensity, real->airDensity, real->mmPerPixel);
        QVERIFY(analyse());
        QCOMPARE(status(), QStringLiteral("Successful Fit"));
        const std::optional<nembra::PendantRunResult> result = window->session->pendantRecord()->resultAt(0);
        QVERIFY(result);

        // The scale the window used is the spin box's (4 decimals).
        const double usedScale = settings()->mm_per_pixel_spinbox->value();
        QProcess cli;
        cli.start(QStringLiteral(NEMBRA_CLI_PATH),
                  {QStringLiteral("analyse"), QString::fromStdString(real->path), QStringLiteral("--type"),
                   QStringLiteral("pendant"), QStringLiteral("--format"), QStringLiteral("jsonl"),
                   QStringLiteral("--drop-density"), QString::number(real->dropDensity, 'g', 17),
                   QStringLiteral("--air-density"), QString::number(real->airDensity, 'g', 17),
                   QStringLiteral("--mm-per-pixel"), QString::number(usedScale, 'g', 17), QStringLiteral("--roi"),
                   QStringLiteral("%1,%2,%3,%4").arg(region.x).arg(region.y).arg(region.width).arg(region.height)});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        const QJsonObject line = QJsonDocument::fromJson(cli.readAllStandardOutput().trimmed()).object();
        QCOMPARE(result->surface_tension, line.value(QStringLiteral("surface tension")).toDouble());
        QCOMPARE(result->drop_volume, line.value(QStringLiteral("drop volume")).toDouble());

        // The data set's fit: apex radius 190.485 px, B 0.217582.
        const double reference = tension(real->dropDensity, real->airDensity, 190.485, usedScale, 0.217582);
        QVERIFY2(std::abs(result->surface_tension - reference) < 0.05 * reference,
                 qPrintable(QStringLiteral("%1 against %2").arg(result->surface_tension).arg(reference)));
    }
};

QTEST_MAIN(PendantDropRunTest)
#include "pendant_drop_run_test.moc"
