// SPDX-License-Identifier: GPL-3.0-or-later
// A camera that stops answering: its read does not return until the test lets it. The
// window says so once ("Camera not responding"), its photo still saves the last frame,
// selecting a camera, stopping it and closing the window all return while the read still
// waits (so none of them waits for it), and once the read returns the camera is released.
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/ViewFinderPresenter.h"
#include "support/AnalysisViewHelpers.h"
#include "support/LiveCamera.h"
#include "support/ScriptedDialogs.h"
#include "support/UserFolders.h"
#include "views/CameraConnectionView.h"
#include "views/CameraPreferencesView.h"
#include "views/Console.h"
#include "views/ViewFinderView.h"

#include <QAbstractItemView>
#include <QStatusBar>
#include <QTest>

using namespace analysis_view_test;
using camera_test::ScriptedBackend;
using camera_test::ScriptedCapture;

namespace {

const cv::Size kFrameSize(160, 120);

nembra::TimedFrame frameAt(int index, double seconds)
{
    static const nembra::CaptureClock::time_point start = nembra::CaptureClock::now();
    return {indexed_video::indexedFrame(kFrameSize, index, cv::Scalar(200, 100, 50)),
            start + std::chrono::duration_cast<nembra::CaptureClock::duration>(std::chrono::duration<double>(seconds))};
}

} // namespace

class StalledCameraTest : public QObject, private WindowFixture {
    Q_OBJECT
private:
    TemporaryUserFolders user;
    std::shared_ptr<ScriptedCapture::Shared> camera = std::make_shared<ScriptedCapture::Shared>();
    std::unique_ptr<SimulatedCameras> cameras;

    ViewFinderPresenter* finder() const { return window->view_finder->presenter; }
    int waitingReads() const
    {
        std::lock_guard guard(camera->lock);
        return camera->reads_waiting;
    }
    bool released() const
    {
        std::lock_guard guard(camera->lock);
        return camera->released;
    }
    // The scripted camera live, two frames delivered, then its reads held.
    bool goLiveAndStall()
    {
        {
            std::lock_guard guard(camera->lock);
            camera->frames.clear();
            camera->released = false;
            camera->failing = false;
            camera->blocked = false;
        }
        window->camera_address = std::make_pair(ScriptedBackend::ADDRESS, QStringLiteral("Scripted camera"));
        window->main_window_presenter->openCamera();
        if (!QTest::qWaitFor([this] { return finder()->cameraRunning(); }, 5000))
            return false;
        camera->deliver(frameAt(1, 0.0));
        camera->deliver(frameAt(2, 0.1));
        if (!QTest::qWaitFor([this] { return framesDelivered(finder()) == 2; }, 5000))
            return false;
        camera->set(&ScriptedCapture::Shared::blocked, true);
        camera->deliver(frameAt(3, 0.2));
        return QTest::qWaitFor([this] { return waitingReads() == 1; }, 5000);
    }
    // Lets the held read return, failing, so that its loop ends.
    bool letGo()
    {
        {
            std::lock_guard guard(camera->lock);
            camera->blocked = false;
            camera->failing = true;
        }
        camera->changed.notify_all();
        return QTest::qWaitFor([this] { return released() && nembra::CameraSession::abandonedLoops() == 0; }, 5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(user.activate());
        cameras = std::make_unique<SimulatedCameras>(
            QString(), nullptr,
            std::vector<std::shared_ptr<const nembra::CameraBackend>>{std::make_shared<ScriptedBackend>(camera)});
        QVERIFY(startWindow());
        finder()->stall_report_ms = 300;
        finder()->preferences->image_save_directory_edit->setText(folder.path());
    }
    void cleanupTestCase()
    {
        if (window)
            stopWindow();
        cameras.reset();
    }

    // Reported once, in red and in the status bar; the photo takes the last frame that
    // came; stopping the camera returns while the read waits, and the camera is released
    // once it returns.
    void reportedOnceAndStoppedWithoutWaiting()
    {
        QVERIFY(goLiveAndStall());
        const qsizetype lines = consoleLines(*window).size();
        QTRY_VERIFY_WITH_TIMEOUT(consoleTexts(*window).mid(lines).contains(QStringLiteral("Camera not responding")), 5000);
        QTest::qWait(2500);
        const QList<ConsoleLine> said = consoleLines(*window).mid(lines);
        QCOMPARE(std::count_if(said.begin(), said.end(), [](const ConsoleLine& line) {
                     return line.text == QStringLiteral("Camera not responding");
                 }),
                 qsizetype(1));
        QCOMPARE(said.first(), (ConsoleLine{QStringLiteral("Camera not responding"), CONSOLE_RED}));
        QCOMPARE(window->statusbar->currentMessage(), QStringLiteral("Camera not responding"));

        window->view_finder->take_photo_action->trigger();
        const cv::Mat photo = cv::imread(folder.filePath(QStringLiteral("Image 1.png")).toStdString());
        QCOMPARE(indexed_video::frameIndex(photo), 2);

        finder()->endFrameLoop();
        QVERIFY(!finder()->cameraRunning());
        QCOMPARE(waitingReads(), 1); // the stop did not wait for the read
        QVERIFY(!released());
        QVERIFY(letGo());
    }

    // The main window closes, its settings saved, while the camera's read still waits.
    // (Runs last: the window is closed.)
    void windowClosesWhileTheReadWaits()
    {
        QVERIFY(goLiveAndStall());
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
        QCOMPARE(waitingReads(), 1);
        QVERIFY(QSettings().contains(QStringLiteral("Last Used/maximised")));
        QVERIFY(letGo());
    }
};

QTEST_MAIN(StalledCameraTest)
#include "stalled_camera_test.moc"
