// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis view in the main window: the welcome picture at start-up, the ROI box
// and the record's ROI, and the frame pipeline (rotation, binary threshold, ROI image,
// edge overlay) as the tool-bar commands drive it.
#include "GreyConversion.h"
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "session/AnalysisSession.h"
#include "support/AnalysisViewHelpers.h"
#include "support/ScriptedDialogs.h"
#include "util/HelperFunctions.h"
#include "util/Resources.h"
#include "views/CannySliderView.h"
#include "views/VideoView.h"
#include "widgets/ImageViewBox.h"
#include "widgets/PlotItems.h"
#include "widgets/ROIBox.h"
#include "widgets/SignalImageItem.h"

#include <QDoubleSpinBox>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <memory>

using namespace analysis_view_test;

namespace {

const cv::Size kFrameSize(1920, 1080);

// Noise, so that every row and column of a cut-out differs from its neighbours.
cv::Mat noiseFrame()
{
    cv::Mat frame(kFrameSize, CV_8UC1);
    cv::RNG rng(7);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    return frame;
}

// What the measurements should see of `frame` (no rotation, no threshold) inside the
// whole-pixel rectangle `rect`: blurred 3 x 3, inverted.
cv::Mat expectedRoiImage(const cv::Mat& frame, const cv::Rect& rect)
{
    cv::Mat blurred;
    cv::GaussianBlur(frame, blurred, cv::Size(3, 3), 0);
    return 255 - blurred(rect);
}

bool nearRect(const QRectF& a, const QRectF& b, double tolerance = 1e-9)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance
        && std::abs(a.width() - b.width()) <= tolerance && std::abs(a.height() - b.height()) <= tolerance;
}

} // namespace

class VideoViewTest : public QObject, private analysis_view_test::WindowFixture {
    Q_OBJECT
private:

    VideoView* view() const { return window->video_view; }
    ROIBox* roi() const { return view()->roi; }
    nembra::contExperiment& record() const { return *window->session->contactRecord(); }
    QRectF storedRoi() const
    {
        const nembra::RoiRect r = window->session->roi();
        return QRectF(r.x, r.y, r.width, r.height);
    }
    cv::Mat shown() const { return toMat(view()->main_viewer->image()); }
    cv::Mat roiImage() const { return record().roiImage(0); }

    std::array<PlotDataItem*, 11> overlays() const
    {
        VideoView* v = view();
        return {v->fitscatter1,   v->fitscatter2,   v->edgedata,     v->edgedataleft,
                v->edgedataright, v->needledataright, v->fitdataright, v->fitdataleft,
                v->linedataleft,  v->linedataright, v->basedata};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(startWindow());
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanupTestCase() { stopWindow(); }
    void cleanup()
    {
        window->bin_thresholding_action->setChecked(false);
        window->canny_view->binary_threshold_slider()->setValue(90);
    }

    // Runs first: the state the main window starts in.
    void startupShowsTheWelcomePicture()
    {
        QCOMPARE(window->windowTitle(), QStringLiteral("Nembra Contact Angle v4.2.2 - "));
        QVERIFY(window->session->contactRecord() && window->session->pendantRecord());
        QCOMPARE(QString::fromStdString(record().file_name), resourcePath("resources/image/ana-screen.png"));

        const cv::Mat welcome = nembra::toGrey(cv::imread(resourcePath("resources/image/ana-screen.png").toStdString()));
        QVERIFY(!welcome.empty());
        QVERIFY(samePixels(shown(), welcome));

        QCOMPARE(storedRoi(), QRectF(480, 270, 960, 540));
        QCOMPARE(roi()->region(), QRectF(480, 270, 960, 540));
        QCOMPARE(roi()->maxBounds(), QRectF(0, 0, 1920, 1080));
        QVERIFY(samePixels(roiImage(), expectedRoiImage(welcome, cv::Rect(480, 270, 960, 540))));
        QVERIFY(view()->threshimg->isEmpty());
    }

    // resetROI places the box on the centred half of a frame, and the record follows.
    void resetRoi_data()
    {
        QTest::addColumn<QSizeF>("frame");
        QTest::addColumn<QRectF>("region");
        QTest::newRow("1920 x 1080") << QSizeF(1920, 1080) << QRectF(480, 270, 960, 540);
        QTest::newRow("600 x 338, half-pixel origin") << QSizeF(600, 338) << QRectF(150, 84.5, 300, 169);
    }
    void resetRoi()
    {
        QFETCH(QSizeF, frame);
        QFETCH(QRectF, region);
        QVERIFY(loadPicture(*window, noiseFrame(), folder.path()));
        roi()->setRegion(QPointF(10, 20), QSizeF(30, 40));
        QCOMPARE(storedRoi(), QRectF(10, 20, 30, 40));

        roi()->resetROI(frame.width(), frame.height());
        QCOMPARE(roi()->region(), region);
        QCOMPARE(storedRoi(), region);
    }

    void resetRoiCommandUsesTheFrameSize()
    {
        QVERIFY(loadPicture(*window, cv::Mat(400, 1000, CV_8UC1, cv::Scalar(50)), folder.path()));
        roi()->setRegion(QPointF(10, 20), QSizeF(30, 40));
        window->reset_roi_action->trigger();
        QCOMPARE(roi()->region(), QRectF(250, 100, 500, 200));
        QCOMPARE(storedRoi(), QRectF(250, 100, 500, 200));
        QCOMPARE(roiImage().size(), cv::Size(500, 200));
    }

    // The baseline commands move the ROI's bottom edge by half a pixel each; the ROI
    // image holds the whole rows inside it.
    void baselineCommands_data()
    {
        QTest::addColumn<int>("down");
        QTest::addColumn<int>("up");
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("rows");
        QTest::newRow("three down") << 3 << 0 << 101.5 << 101;
        QTest::newRow("one down") << 1 << 0 << 100.5 << 100;
        QTest::newRow("one up") << 0 << 1 << 99.5 << 99;
        QTest::newRow("two down, two up") << 2 << 2 << 100.0 << 100;
    }
    void baselineCommands()
    {
        QFETCH(int, down);
        QFETCH(int, up);
        QFETCH(double, height);
        QFETCH(int, rows);
        const cv::Mat frame = noiseFrame();
        QVERIFY(loadPicture(*window, frame, folder.path()));
        roi()->setRegion(QPointF(200, 50), QSizeF(300, 100));

        for (int i = 0; i < down; ++i)
            window->baseline_down_action->trigger();
        for (int i = 0; i < up; ++i)
            window->baseline_up_action->trigger();

        QCOMPARE(roi()->region(), QRectF(200, 50, 300, height));
        QCOMPARE(storedRoi(), QRectF(200, 50, 300, height));
        QVERIFY(samePixels(roiImage(), expectedRoiImage(frame, cv::Rect(200, 50, 300, rows))));
    }

    // A drag of the box body by 10 frame pixels stores the new origin and a new ROI image.
    void roiDragStoresTheNewOrigin()
    {
        const cv::Mat frame = noiseFrame();
        QVERIFY(loadPicture(*window, frame, folder.path()));
        roi()->setRegion(QPointF(400, 300), QSizeF(300, 200));
        const cv::Mat before = roiImage();

        // Zoomed in, so that a screen pixel is well below half a frame pixel.
        ImageViewBox* box = view()->view;
        box->setRange(QRectF(520, 370, 80, 60));
        QVERIFY(box->viewportTransform().m11() > 4);
        auto at = [box](QPointF scene) { return box->viewportTransform().map(scene).toPoint(); };
        QWidget* viewport = box->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, at(QPointF(550, 400)));
        QTest::mouseMove(viewport, at(QPointF(555, 400)));
        QTest::mouseMove(viewport, at(QPointF(560, 400)));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at(QPointF(560, 400)));
        box->resetView();

        QCOMPARE(storedRoi(), QRectF(410, 300, 300, 200));
        const cv::Mat after = roiImage();
        QVERIFY(after.data != before.data);
        QVERIFY(samePixels(after, expectedRoiImage(frame, cv::Rect(410, 300, 300, 200))));
    }

    // Rotation 0 shows the frame as it is; 0.1 degrees turns it, leaving white corners.
    // The stored frame is never changed.
    void rotation_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<bool>("rotated");
        QTest::newRow("0 skips the warp") << 0.0 << false;
        QTest::newRow("0.1 rotates") << 0.1 << true;
        QTest::newRow("-0.1 rotates") << -0.1 << true;
    }
    void rotation()
    {
        QFETCH(double, angle);
        QFETCH(bool, rotated);
        const cv::Mat frame(kFrameSize, CV_8UC1, cv::Scalar(100));
        QVERIFY(loadPicture(*window, frame, folder.path()));

        window->baseline_spinbox->setValue(angle);
        const cv::Mat display = shown();
        QCOMPARE(display.size(), kFrameSize);
        QVERIFY(samePixels(window->session->frame(), frame));
        if (!rotated) {
            QVERIFY(samePixels(display, frame));
        } else {
            for (const cv::Point corner : {cv::Point(0, 0), cv::Point(1919, 0), cv::Point(0, 1079), cv::Point(1919, 1079)})
                QVERIFY2(display.at<uchar>(corner) >= 240, qPrintable(QString::number(display.at<uchar>(corner))));
            QCOMPARE(int(display.at<uchar>(540, 960)), 100);
        }
        // The ROI image of a uniform frame away from the corners: 255 - 100 everywhere.
        QCOMPARE(cv::countNonZero(roiImage() != 155), 0);
        window->baseline_spinbox->setValue(0.0);
    }

    // "Binary Thresholding" at the slider's value: above it white, the rest black, in the
    // display and (blurred and inverted) in the ROI image.
    void binaryThreshold_data()
    {
        QTest::addColumn<bool>("thresholding");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("shown90");
        QTest::addColumn<int>("shown91");
        QTest::addColumn<int>("roi90");
        QTest::addColumn<int>("roi91");
        QTest::newRow("off") << false << 90 << 90 << 91 << 165 << 164;
        QTest::newRow("on at 90") << true << 90 << 0 << 255 << 255 << 0;
        QTest::newRow("on at 91") << true << 91 << 0 << 0 << 255 << 255;
        QTest::newRow("on at 89") << true << 89 << 255 << 255 << 0 << 0;
    }
    void binaryThreshold()
    {
        QFETCH(bool, thresholding);
        QFETCH(int, level);
        // Left half 90, right half 91; the default ROI takes in both halves.
        cv::Mat frame(kFrameSize, CV_8UC1, cv::Scalar(90));
        frame.colRange(960, 1920).setTo(91);
        QVERIFY(loadPicture(*window, frame, folder.path()));

        window->canny_view->binary_threshold_slider()->setValue(level);
        window->bin_thresholding_action->setChecked(thresholding);

        const cv::Mat display = shown();
        QTEST(int(display.at<uchar>(540, 100)), "shown90");
        QTEST(int(display.at<uchar>(540, 1800)), "shown91");
        QCOMPARE(roiImage().size(), cv::Size(960, 540));
        QTEST(int(roiImage().at<uchar>(270, 100)), "roi90");
        QTEST(int(roiImage().at<uchar>(270, 860)), "roi91");
        QVERIFY(samePixels(window->session->frame(), frame));
    }

    // "Show Edges" with "Analyse" off: the edge image of the ROI, white on black, lies
    // exactly over the ROI box and follows it; no measurement overlay is left.
    void edgeOverlayCoversTheRoi()
    {
        // A dark disc of radius 200 about (960, 540) on a light background.
        cv::Mat frame(kFrameSize, CV_8UC1, cv::Scalar(220));
        cv::circle(frame, cv::Point(960, 540), 200, cv::Scalar(30), cv::FILLED);
        QVERIFY(loadPicture(*window, frame, folder.path()));
        QVERIFY(!window->analyse_action->isChecked());
        view()->edgedata->setPoints({{1, 1}, {2, 2}});
        view()->linedataleft->setPoints({{1, 1}, {2, 2}});

        window->show_edges_action->trigger();
        QVERIFY(window->main_window_presenter->toggle_canny);
        for (const QRectF& region : {QRectF(700, 350, 300, 250), QRectF(1050, 600, 200, 150)}) {
            roi()->setRegion(region.topLeft(), region.size());
            SignalImageItem* edges = view()->threshimg;
            QCOMPARE(edges->parentItem(), static_cast<QGraphicsItem*>(roi()));
            QCOMPARE(edges->width(), int(region.width()));
            QCOMPARE(edges->height(), int(region.height()));
            QVERIFY(nearRect(edges->mapRectToScene(edges->boundingRect()), region));

            const cv::Mat image = toMat(edges->image());
            QVERIFY(cv::countNonZero(image) > 100);
            QCOMPARE(cv::countNonZero(image == 0) + cv::countNonZero(image == 255), int(image.total()));
            // Every white pixel, placed in the scene by the item, lies on the disc's rim.
            for (int r = 0; r < image.rows; ++r)
                for (int c = 0; c < image.cols; ++c)
                    if (image.at<uchar>(r, c) == 255) {
                        const QPointF p = edges->mapToScene(QPointF(c + 0.5, r + 0.5));
                        const double distance = std::hypot(p.x() - 960.0, p.y() - 540.0);
                        QVERIFY2(std::abs(distance - 200.0) < 2.5,
                                 qPrintable(QStringLiteral("edge at (%1, %2)").arg(p.x()).arg(p.y())));
                    }
            for (PlotDataItem* item : overlays())
                QVERIFY(item->isEmpty());
        }

        window->show_edges_action->trigger();
        QVERIFY(view()->threshimg->isEmpty());
    }

    // "Reset Zoom" fits the whole frame after a zoom; later frames keep that range.
    void resetZoomFitsTheFrameOnce()
    {
        QVERIFY(loadPicture(*window, noiseFrame(), folder.path()));
        ImageViewBox* box = view()->view;
        box->setRange(QRectF(100, 100, 200, 100));
        QVERIFY(box->viewRange().width() < 1000);

        window->reset_zoom_action->trigger();
        const QRectF fitted = box->viewRange();
        QVERIFY(fitted.contains(QRectF(0, 0, 1920, 1080)));
        QVERIFY(std::abs(fitted.width() - 1920) < 1 || std::abs(fitted.height() - 1080) < 1);

        // Frames, whether shown again by the pipeline or replacing the ROI, keep the range.
        view()->updateFrame();
        roi()->setRegion(QPointF(0, 0), QSizeF(100, 100));
        QVERIFY(nearRect(box->viewRange(), fitted));

        box->setRange(QRectF(100, 100, 200, 100));
        const QRectF zoomed = box->viewRange();
        view()->updateFrame();
        QVERIFY(nearRect(box->viewRange(), zoomed));
    }
};

QTEST_MAIN(VideoViewTest)
#include "video_view_test.moc"
