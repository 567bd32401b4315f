// SPDX-License-Identifier: GPL-3.0-or-later
// Calibration on a drawn needle: the scale in the pendant-drop settings, the green
// circle around the needle in frame coordinates, "calibration.csv", and each failure
// reported as one red console line with the scale and the file left as they were.
#include "EdgeAnalyser.h"
#include "SyntheticDrop.h"
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/VideoViewPresenter.h"
#include "session/AnalysisSession.h"
#include "support/AnalysisViewHelpers.h"
#include "support/FileSizeLimit.h"
#include "support/UserFolders.h"
#include "views/Console.h"
#include "views/PendantDropSettingsView.h"
#include "views/VideoView.h"
#include "widgets/PlotItems.h"
#include "widgets/ROIBox.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QTest>
#include <QTextBlock>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

using namespace analysis_view_test;

namespace {

// A light picture with a dark vertical band, the needle, `width` pixels wide from
// column `left` on, through the whole height. With these two levels the blurred step
// is symmetric, so the edge pixels found on its two sides lie `width` columns apart.
cv::Mat needlePicture(int left, int width)
{
    cv::Mat picture(600, 800, CV_8UC1, cv::Scalar(230));
    cv::rectangle(picture, cv::Rect(left, 0, width, picture.rows), cv::Scalar(30), cv::FILLED);
    return picture;
}

// The same with the needle's edges inside pixels: each pixel's grey level from the share of
// it the band covers, then a slight blur as a lens gives.
cv::Mat needlePicture(double left, double width)
{
    cv::Mat shade(600, 800, CV_64FC1);
    for (int x = 0; x < shade.cols; ++x) {
        const double covered = std::max(0.0, std::min(x + 0.5, left + width) - std::max(x - 0.5, left));
        shade.col(x).setTo(cv::Scalar(230.0 - 200.0 * covered));
    }
    cv::GaussianBlur(shade, shade, cv::Size(0, 0), 1.0);
    cv::Mat picture;
    shade.convertTo(picture, CV_8UC1);
    return picture;
}

// Columns between the left-most and the right-most edge pixel of an ROI image.
int edgeSpan(const cv::Mat& roi_image)
{
    const nembra::EdgePoints edge = nembra::getEdges(roi_image, 200, 100);
    const auto [left, right] = std::minmax_element(edge.begin(), edge.end(),
                                                   [](const cv::Point& a, const cv::Point& b) { return a.x < b.x; });
    return right->x - left->x;
}

const QColor kRed(172, 27, 44);

} // namespace

class CalibrationTest : public QObject, private WindowFixture {
    Q_OBJECT
private:
    TemporaryUserFolders user;

    QDoubleSpinBox* scaleField() const { return window->pendant_settings_view->mm_per_pixel_spinbox; }
    // Calibrates with Refine Measurements on for an object of the given diameter, from a
    // scale field of 1.0, and switches it off again.
    void calibrateRefined(double diameter)
    {
        scaleField()->setValue(1.0);
        diameterField()->setValue(diameter);
        window->refine_action->setChecked(true);
        window->calibration_action->trigger();
        window->refine_action->setChecked(false);
    }
    QDoubleSpinBox* diameterField() const { return window->pendant_settings_view->diameter_spinbox; }
    QString calibrationFile() const { return user.path() + "/.qttest/share/Nembra/Contact Angle/calibration.csv"; }
    QByteArray calibrationFileContent() const
    {
        QFile file(calibrationFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    int consoleLines() const { return window->console->console_edit->document()->blockCount(); }

    // Loads the needle picture and puts the ROI around the needle, away from the origin.
    void loadNeedle(int left, int width, const QRect& roi)
    {
        QVERIFY(loadPicture(*window, needlePicture(left, width), folder.path(), QStringLiteral("needle.png")));
        window->video_view->roi->setRegion(roi.topLeft(), roi.size());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(user.activate());
        QVERIFY(startWindow());
    }
    void cleanupTestCase() { stopWindow(); }
    void init()
    {
        QFile::remove(calibrationFile());
        window->video_view->needledataright->clear();
    }

    void circleData_data()
    {
        QTest::addColumn<double>("cx");
        QTest::addColumn<double>("cy");
        QTest::addColumn<double>("r");
        QTest::newRow("needle") << 324.0 << 274.0 << 125.0;
        QTest::newRow("small, fractional centre") << 10.5 << 3.5 << 2.5;
    }
    // 3600 points on the circle about (cx + 0.5, cy + 0.5), the pixel centres; the first
    // and the last at angle 0, the right-most point.
    void circleData()
    {
        QFETCH(double, cx);
        QFETCH(double, cy);
        QFETCH(double, r);
        const auto [xs, ys] = MainWindowPresenter::createCircleData(cx, cy, r);
        QCOMPARE(xs.size(), std::size_t(3600));
        QCOMPARE(ys.size(), std::size_t(3600));
        for (std::size_t k = 0; k < xs.size(); ++k)
            QVERIFY(std::abs(std::hypot(xs[k] - cx - 0.5, ys[k] - cy - 0.5) - r) < 1e-9);
        QVERIFY(std::abs(xs.front() - (cx + 0.5 + r)) < 1e-9 && std::abs(ys.front() - (cy + 0.5)) < 1e-9);
        QVERIFY(std::abs(xs.back() - xs.front()) < 1e-9 && std::abs(ys.back() - ys.front()) < 1e-9);
        // The points go round once: the left-most lies half-way, at cx + 0.5 - r.
        const auto leftMost = std::min_element(xs.begin(), xs.end());
        QVERIFY(std::abs(*leftMost - (cx + 0.5 - r)) < r * 1e-6);
        QVERIFY(std::abs(std::distance(xs.begin(), leftMost) - 1800) <= 1);
    }

    // Scale = diameter / needle width in pixels, rounded to five decimals and shown with
    // four; the file keeps the diameter.
    void scaleFromNeedle_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("diameter");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("1.25 mm over 250 px") << 250 << 1.25 << 0.0050 << QByteArray("Calibration,1.25\r\n");
        QTest::newRow("1 mm over 300 px") << 300 << 1.0 << 0.0033 << QByteArray("Calibration,1.0\r\n");
        QTest::newRow("10 mm over 400 px") << 400 << 10.0 << 0.0250 << QByteArray("Calibration,10.0\r\n");
    }
    void scaleFromNeedle()
    {
        QFETCH(int, width);
        QFETCH(double, diameter);
        const int left = 200;
        const QRect roi(150, 100, width + 100, 300);
        loadNeedle(left, width, roi);
        // The picture's premise: the needle's edges span `width` pixels.
        QCOMPARE(edgeSpan(window->session->contactRecord()->roiImage(0)), width);
        scaleField()->setValue(1.0);
        diameterField()->setValue(diameter);
        const int lines = consoleLines();

        window->calibration_action->trigger();

        QTEST(scaleField()->value(), "scale");
        QTEST(calibrationFileContent(), "file");
        QCOMPARE(consoleLines(), lines); // no message on success

        // The green circle surrounds the needle in frame coordinates: centred on the band
        // (within the half pixel the edge pixels allow), its diameter the edges' span, and
        // its centre row the ROI's last row less the radius (the needle passes the ROI's top).
        const CurveItem* circle = window->video_view->needledataright;
        QCOMPARE(circle->points().size(), 3600);
        QVERIFY(circle->hasDataBounds());
        const QRectF bounds = circle->dataBounds();
        const double r = width / 2.0;
        QVERIFY2(std::abs(bounds.center().x() - (left + r)) <= 0.5 + 1e-9, qPrintable(QString::number(bounds.center().x())));
        QVERIFY2(std::abs(bounds.width() - width) < 1e-3, // no point lies exactly at 180 degrees
                 qPrintable(QString::number(bounds.width())));
        QVERIFY2(std::abs(bounds.center().y() - (roi.y() + roi.height() - 1 - r + 0.5)) < 1e-3,
                 qPrintable(QString::number(bounds.center().y())));
    }

    // With Refine Measurements on, the needle's width is read between its sub-pixel edges.
    // Each needle's whole-pixel edges are more than half a pixel off its width, and the
    // diameter puts the true scale mid-way in a step of the field's last decimal, so the
    // whole-pixel width would show another scale.
    void refinedScaleFromNeedle_data()
    {
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("diameter");
        QTest::addColumn<double>("scale");
        QTest::newRow("10.016 mm over 250.4 px") << 200.3 << 250.4 << 10.016 << 0.0400; // 0.040000
        QTest::newRow("1.457 mm over 107.9 px") << 200.6 << 107.9 << 1.457 << 0.0135;   // 0.013503
    }
    void refinedScaleFromNeedle()
    {
        QFETCH(double, left);
        QFETCH(double, width);
        QFETCH(double, diameter);
        QVERIFY(loadPicture(*window, needlePicture(left, width), folder.path(), QStringLiteral("needle.png")));
        window->video_view->roi->setRegion(QPoint(150, 100), QSize(int(width) + 100, 300));
        // The picture's premise.
        const int wholePixels = edgeSpan(window->session->contactRecord()->roiImage(0));
        QVERIFY2(std::abs(wholePixels - width) > 0.5, qPrintable(QString::number(wholePixels)));
        calibrateRefined(diameter);
        QTEST(scaleField()->value(), "scale");
    }

    // With Refine Measurements on, a reference sphere gives its diameter, the widest extent
    // of its outline, not the median row width that is right for a needle (a chord about
    // 0.87 of the diameter, a scale some 15 % too large). The circle is drawn about the
    // sphere's centre.
    void refinedScaleFromSphere_data()
    {
        QTest::addColumn<double>("diameterPx");
        QTest::addColumn<double>("diameter");
        QTest::addColumn<double>("scale");
        QTest::newRow("5.01 mm over 200.4 px") << 200.4 << 5.01 << 0.0250;
        QTest::newRow("2.0 mm over 80.6 px") << 80.6 << 2.0 << 0.0248; // 0.024814
    }
    void refinedScaleFromSphere()
    {
        QFETCH(double, diameterPx);
        QFETCH(double, diameter);
        nembra::synth::RenderStyle style;
        style.width = 800;
        style.height = 600;
        style.blurSigma = 1.0;
        const double cx = 400.3, cy = 300.2;
        QVERIFY(loadPicture(*window, nembra::synth::renderSphere(cx, cy, diameterPx, style), folder.path(),
                            QStringLiteral("sphere.png")));
        window->video_view->roi->setRegion(QPoint(250, 150), QSize(300, 300));
        calibrateRefined(diameter);
        QTEST(scaleField()->value(), "scale");
        const CurveItem* circle = window->video_view->needledataright;
        QVERIFY(circle->hasDataBounds());
        const QRectF bounds = circle->dataBounds();
        QVERIFY2(std::abs(bounds.center().x() - cx) < 0.1, qPrintable(QString::number(bounds.center().x())));
        QVERIFY2(std::abs(bounds.center().y() - cy) < 0.1, qPrintable(QString::number(bounds.center().y())));
        QVERIFY2(std::abs(bounds.width() - diameterPx) < 0.1, qPrintable(QString::number(bounds.width())));
    }

    void secondCalibrationReplacesTheFile()
    {
        loadNeedle(200, 250, QRect(150, 100, 350, 300));
        diameterField()->setValue(1.25);
        window->main_window_presenter->calibrate();
        diameterField()->setValue(0.5);
        window->main_window_presenter->calibrate();
        QCOMPARE(calibrationFileContent(), QByteArray("Calibration,0.5\r\n"));
        QCOMPARE(scaleField()->value(), 0.002);
    }

    // At start-up the diameter of the last calibration comes back; anything else in the
    // file leaves the field alone.
    void diameterReadBack_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<double>("diameter");
        QTest::newRow("last calibration") << QByteArray("Calibration,1.25\r\n") << 1.25;
        QTest::newRow("without line end") << QByteArray("Calibration,0.7") << 0.7;
        QTest::newRow("other key") << QByteArray("Scale,1.25\r\n") << 10.0;
        QTest::newRow("not a number") << QByteArray("Calibration,abc\r\n") << 10.0;
        QTest::newRow("no file") << QByteArray() << 10.0;
    }
    void diameterReadBack()
    {
        QFETCH(QByteArray, content);
        if (!content.isEmpty()) {
            QFile file(calibrationFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        diameterField()->setValue(10.0);
        window->main_window_presenter->loadCalibration();
        QTEST(diameterField()->value(), "diameter");
    }

    // Each failure: one red line saying what is missing; scale, circle and file untouched.
    void failures_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing loaded") << 0 << "Calibration needs a loaded picture";
        QTest::newRow("no ROI image") << 1 << "No ROI image of the current frame: place the ROI on the picture";
        QTest::newRow("no edge in the ROI") << 2 << "No edge found in the ROI: place it around the needle";
    }
    void failures()
    {
        QFETCH(int, failure);
        loadNeedle(200, 250, QRect(150, 100, 350, 300));
        if (failure == 0)
            window->session->unload();
        else if (failure == 1)
            window->session->contactRecord()->createDataDict(); // drops the ROI images
        else
            window->video_view->roi->setRegion(QPointF(500, 100), QSizeF(200, 200)); // plain background
        scaleField()->setValue(0.1234);
        const int lines = consoleLines();

        window->calibration_action->trigger();

        QCOMPARE(consoleLines(), lines + 1);
        const auto [text, colour] = lastConsoleLine(*window);
        QTEST(text, "message");
        QCOMPARE(colour, kRed);
        QCOMPARE(scaleField()->value(), 0.1234);
        QVERIFY(window->video_view->needledataright->isEmpty());
        QVERIFY(!QFile::exists(calibrationFile()));
    }

    // A write that fails part-way (a file-size limit, as a full disk) keeps the previous
    // file whole and names the path in red.
    void failedWriteKeepsThePreviousFile()
    {
        loadNeedle(200, 250, QRect(150, 100, 350, 300));
        diameterField()->setValue(1.25);
        window->main_window_presenter->calibrate();
        QCOMPARE(calibrationFileContent(), QByteArray("Calibration,1.25\r\n"));

        diameterField()->setValue(2.5);
        bool saved_ok = true;
        {
            FileSizeLimit limit(8);
            QVERIFY(limit.isActive());
            saved_ok = window->main_window_presenter->saveCalibration();
        }

        QVERIFY(!saved_ok);
        const auto [text, colour] = lastConsoleLine(*window);
        QVERIFY2(text.startsWith("Could not write " + QDir::toNativeSeparators(calibrationFile()) + ": "),
                 qPrintable(text));
        QCOMPARE(colour, kRed);
        QCOMPARE(calibrationFileContent(), QByteArray("Calibration,1.25\r\n"));
        // No temporary file is left beside it.
        const QStringList files = QDir(QFileInfo(calibrationFile()).path()).entryList({"calibration*"}, QDir::Files);
        QVERIFY2(files == QStringList{QStringLiteral("calibration.csv")}, qPrintable(files.join(", ")));
    }
};

QTEST_MAIN(CalibrationTest)
#include "calibration_test.moc"
