// SPDX-License-Identifier: GPL-3.0-or-later
// The live camera through the whole window, with two simulated cameras: the start-up
// choice and boot, the view finder's live grey picture and its pacing by the paint,
// the shutter overlay, the selection dialog (choice, preview, disconnection), a camera
// that does not open, a camera unplugged while live, and the stop at shutdown.
#include "gui/MainWindow.h"
#include "Camera.h"
#include "presenters/CameraConnectionPresenter.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/ViewFinderPresenter.h"
#include "support/AnalysisViewHelpers.h"
#include "support/IndexedVideo.h"
#include "support/LiveCamera.h"
#include "support/ScriptedDialogs.h"
#include "util/Multithreading.h"
#include "views/CameraConnectionView.h"
#include "views/Console.h"
#include "views/ViewFinderView.h"
#include "widgets/LoadingGif.h"
#include "widgets/SignalImageItem.h"
#include "widgets/Spoiler.h"

#include <QAbstractItemView>
#include <QFile>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QThreadPool>
#include <QToolButton>

#include <opencv2/imgcodecs.hpp>

using namespace analysis_view_test;
constexpr int SIMULATED_CAMERA_BASE = nembra::SimulatedBackend::ADDRESS_BASE;

namespace {

// Background colours (BGR) of the two simulated cameras, and the grey each shows as:
// the grey conversion weights the frame's first channel (blue) as red, 0.299 B +
// 0.587 G + 0.114 R. The usual order would give 96 and 113 instead.
const cv::Scalar kFirstBackground(200, 100, 50);  // 59.8 + 58.7 + 5.7 = 124.2
const cv::Scalar kSecondBackground(30, 60, 250);  // 9.0 + 35.2 + 28.5 = 72.7
constexpr double kFirstGrey = 124.2;
constexpr double kSecondGrey = 72.7;
// Motion-JPEG changes colours a little.
constexpr double kGreyTolerance = 6.0;

cv::Mat toMat3(const QImage& image)
{
    if (image.isNull() || image.format() != QImage::Format_BGR888)
        return {};
    return cv::Mat(image.height(), image.width(), CV_8UC3, const_cast<uchar*>(image.constBits()),
                   static_cast<std::size_t>(image.bytesPerLine()))
        .clone();
}

// The mean grey of the lower half of a shown picture (below the index squares), or -1
// when the picture is not grey (its three channels differ) or not a camera frame.
double shownGrey(const QImage& image)
{
    const cv::Mat shown = toMat3(image);
    if (shown.empty())
        return -1;
    std::vector<cv::Mat> channels;
    cv::split(shown, channels);
    if (cv::norm(channels[0], channels[1], cv::NORM_INF) != 0 || cv::norm(channels[0], channels[2], cv::NORM_INF) != 0)
        return -1;
    return cv::mean(channels[0](cv::Rect(0, shown.rows / 2, shown.cols, shown.rows / 2)))[0];
}

// Whether a picture is the idle picture file, pixel for pixel.
bool isIdlePicture(const QImage& image)
{
    const cv::Mat idle = cv::imread("resources/image/capture-screen.png", cv::IMREAD_COLOR);
    return !idle.empty() && samePixels(toMat3(image), idle);
}

CameraConnectionView& selectionView(QDialog& dialog)
{
    return static_cast<CameraConnectionView&>(dialog);
}

// Opens the camera list, which fills it, and activates entry `position` as a click
// on it would.
void chooseCamera(CameraConnectionView& view, int position)
{
    view.camera_combobox->showPopup();
    QAbstractItemView* list = view.camera_combobox->view();
    list->setCurrentIndex(list->model()->index(position, 0));
    QTest::keyClick(list, Qt::Key_Return);
}

} // namespace

class LiveCameraTest : public QObject, private WindowFixture {
    Q_OBJECT
private:
    QString first_video;
    QString second_video;
    std::unique_ptr<SimulatedCameras> cameras;

    ViewFinderPresenter* finder() const { return window->view_finder->presenter; }
    SignalImageItem* liveItem() const { return window->view_finder->main_viewer; }

    // Whether the newest console line has a colour of its own.
    bool lastLineColoured() const
    {
        const QTextBlock line = window->console->console_edit->document()->lastBlock();
        bool coloured = false;
        for (auto it = line.begin(); !it.atEnd(); ++it)
            coloured = coloured || it.fragment().charFormat().foreground().style() != Qt::NoBrush;
        return coloured;
    }
    std::uint64_t framesStored() const { return framesDelivered(finder()); }

    // Stops whatever runs and opens `address` as the camera command would, then waits
    // for live frames.
    bool goLive(int address, const QString& name)
    {
        finder()->endFrameLoop();
        window->camera_address = std::make_pair(address, name);
        window->main_window_presenter->openCamera();
        if (!QTest::qWaitFor([this] { return finder()->cameraRunning(); }, 5000))
            return false;
        const std::uint64_t before = framesStored();
        return QTest::qWaitFor([&] { return framesStored() >= before + 3; }, 5000);
    }

    bool noticeShown(const QString& title, qsizetype since) const
    {
        for (qsizetype i = since; i < dialogs->shown().size(); ++i)
            if (dialogs->shown().at(i).title == title)
                return true;
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        first_video = folder.filePath(QStringLiteral("first.avi"));
        second_video = folder.filePath(QStringLiteral("second.avi"));
        QVERIFY(indexed_video::writeIndexedVideo(first_video, {320, 240}, 30.0, 30, kFirstBackground));
        QVERIFY(indexed_video::writeIndexedVideo(second_video, {320, 240}, 30.0, 30, kSecondBackground));
        // The cameras of this machine stay out of the test.
        cameras = std::make_unique<SimulatedCameras>(first_video + ":" + second_video);

        // At start-up the user picks the first simulated camera.
        QVERIFY(startWindow([](ScriptedDialogs& scripted) {
            scripted.answerWith([](QDialog& dialog) {
                CameraConnectionView& view = selectionView(dialog);
                chooseCamera(view, 0);
                view.select_camera_button->click();
                return dialog.result();
            });
        }));
    }
    void cleanupTestCase()
    {
        stopWindow();
        cameras.reset();
    }
    void cleanup()
    {
        // A test that unplugged a camera plugs it back in.
        for (const QString& path : {first_video, second_video})
            if (!QFile::exists(path) && QFile::exists(path + ".away"))
                QFile::rename(path + ".away", path);
    }

    // ------------------------------------------------------------ start-up

    // The chosen camera is opened during start-up and runs with its window hidden; the
    // camera command then shows it live without opening it again.
    void startupBootsTheChosenCamera()
    {
        QCOMPARE(window->camera_address, std::make_optional(std::make_pair(SIMULATED_CAMERA_BASE, QStringLiteral("Simulated camera"))));
        QCOMPARE(dialogs->shown().first().title, QStringLiteral("Select Camera"));
        const QStringList lines = consoleTexts(*window);
        const qsizetype boot = lines.indexOf(QStringLiteral("Boot Initialising Camera"));
        QVERIFY(boot >= 0);
        QCOMPARE(lines.mid(boot, 4), (QStringList{"Boot Initialising Camera", "Connecting...", "Starting camera...",
                                                  "Connected"}));
        QVERIFY(!window->view_finder->isVisible());
        QVERIFY(finder()->cameraRunning());
        // No "No Camera Selected" notice: a camera was chosen.
        QCOMPARE(dialogs->shown().size(), 1);

        const std::uint64_t before = framesStored();
        QTRY_VERIFY(framesStored() >= before + 3);

        const qsizetype opening = consoleTexts(*window).count(QStringLiteral("Initialising Camera"));
        window->start_camera_action->trigger();
        QVERIFY(window->view_finder->isVisible());
        QCOMPARE(consoleTexts(*window).count(QStringLiteral("Initialising Camera")), opening);
        QTRY_VERIFY(qAbs(shownGrey(liveItem()->image()) - kFirstGrey) <= kGreyTolerance);

        // Closing the window only hides it: the camera goes on.
        window->view_finder->close();
        QVERIFY(!window->view_finder->isVisible());
        QVERIFY(finder()->cameraRunning());
        const std::uint64_t hidden = framesStored();
        QTRY_VERIFY(framesStored() >= hidden + 3);
        window->view_finder->showCamera();
    }

    // ------------------------------------------------------------ the live picture

    // Frames are shown in grey as they come, each after the previous one was painted.
    void liveFramesShownInGrey()
    {
        QVERIFY(goLive(SIMULATED_CAMERA_BASE, QStringLiteral("Simulated camera")));
        window->view_finder->showCamera();
        QList<int> shown;
        QList<double> greys;
        const auto connection = connect(liveItem(), &SignalImageItem::sigImageActuallyChanged, this, [&] {
            shown << indexed_video::frameIndex(toMat3(liveItem()->image()));
            greys << shownGrey(liveItem()->image());
        });
        QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 10, 10000);
        disconnect(connection);
        int steps_forward = 0;
        for (qsizetype i = 1; i < shown.size(); ++i) {
            QVERIFY2(shown.at(i) >= 0, "an unreadable frame was shown");
            // The 30-frame video loops; a frame shown again means the view went back.
            steps_forward += (shown.at(i) - shown.at(i - 1) + 30) % 30 > 0 ? 1 : 0;
        }
        QVERIFY2(steps_forward >= shown.size() - 3, qPrintable(QStringLiteral("shown: %1").arg([&] {
                     QStringList texts;
                     for (int index : shown)
                         texts << QString::number(index);
                     return texts.join(' ');
                 }())));
        for (double grey : greys)
            QVERIFY2(qAbs(grey - kFirstGrey) <= kGreyTolerance, qPrintable(QString::number(grey)));
    }

    // A frame handed over while the last one is not yet painted is not shown.
    void frameWaitingForThePaint_data()
    {
        QTest::addColumn<bool>("painted");
        QTest::newRow("last frame painted") << true;
        QTest::newRow("last frame not painted yet") << false;
    }
    void frameWaitingForThePaint()
    {
        QFETCH(bool, painted);
        const cv::Mat frame = indexed_video::indexedFrame({320, 240}, 777, kSecondBackground);
        finder()->cap_image_changed = painted;
        const QImage before = liveItem()->image();
        finder()->frameHandler(frame);
        if (painted) {
            QCOMPARE(indexed_video::frameIndex(toMat3(liveItem()->image())), 777);
            QVERIFY(!finder()->cap_image_changed);
        } else {
            QCOMPARE(liveItem()->image().constBits(), before.constBits());
        }
    }

    // After a photo the next frame is shown with the overlay blended in: each value f
    // becomes (f (255 - s) + s s) / 255 rounded, s being the overlay's grey.
    void shutterOverlay_data()
    {
        QTest::addColumn<int>("frameValue");
        QTest::addColumn<int>("overlayValue");
        QTest::addColumn<int>("expected");
        QTest::newRow("no overlay") << 100 << 0 << 100;            // 100 * 255 / 255
        QTest::newRow("full overlay") << 100 << 255 << 255;        // 65025 / 255
        QTest::newRow("half overlay") << 100 << 128 << 114;        // (12700 + 16384) / 255 = 114.05
        QTest::newRow("bright overlay") << 100 << 200 << 178;      // (5500 + 40000) / 255 = 178.43
        QTest::newRow("black frame") << 0 << 200 << 157;           // 40000 / 255 = 156.86
        QTest::newRow("rounds up") << 3 << 1 << 3;                 // (762 + 1) / 255 = 2.99
    }
    void shutterOverlay()
    {
        QFETCH(int, frameValue);
        QFETCH(int, overlayValue);
        QFETCH(int, expected);
        const cv::Mat saved = finder()->snap_image;
        finder()->snap_image = cv::Mat(4, 6, CV_8UC1, cv::Scalar(overlayValue));
        const cv::Mat frame(4, 6, CV_8UC3, cv::Scalar::all(frameValue));
        const cv::Mat blended = finder()->snapshotFrame(frame);
        finder()->snap_image = saved;
        QCOMPARE(blended.type(), CV_8UC3);
        QCOMPARE(cv::countNonZero(blended.reshape(1) != expected), 0);
        QCOMPARE(cv::countNonZero(frame.reshape(1) != frameValue), 0);
    }

    // An overlay of another size is scaled to the frame once and kept at that size;
    // the next frame after a photo carries it, the stored frame does not.
    void shutterOverlayScaledToTheFrame()
    {
        const cv::Mat saved = finder()->snap_image;
        finder()->snap_image = cv::Mat(2, 2, CV_8UC1, cv::Scalar(255));
        const cv::Mat frame(240, 320, CV_8UC3, cv::Scalar::all(10));
        finder()->photo_taken = true;
        finder()->cap_image_changed = true;
        finder()->frameHandler(frame);
        QCOMPARE(finder()->snap_image.size(), cv::Size(320, 240));
        QVERIFY(!finder()->photo_taken);
        finder()->snap_image = saved;
        QCOMPARE(toMat3(liveItem()->image()).at<cv::Vec3b>(120, 160), cv::Vec3b(255, 255, 255));
        QCOMPARE(frame.at<cv::Vec3b>(120, 160), cv::Vec3b(10, 10, 10));
    }

    // ------------------------------------------------------------ the selection dialog

    // Choosing the second camera makes it the camera: its address and name, the status
    // bar, and the live picture from it.
    void selectTheSecondCamera()
    {
        QVERIFY(goLive(SIMULATED_CAMERA_BASE, QStringLiteral("Simulated camera")));
        QStringList listed;
        dialogs->answerWith([&](QDialog& dialog) {
            CameraConnectionView& view = selectionView(dialog);
            chooseCamera(view, 1);
            for (int i = 0; i < view.camera_combobox->count(); ++i)
                listed << view.camera_combobox->itemText(i);
            view.select_camera_button->click();
            return dialog.result();
        });
        window->select_camera_action->trigger();
        QCOMPARE(listed, (QStringList{"Simulated camera", "Simulated camera 2"}));
        QCOMPARE(window->camera_address,
                 std::make_optional(std::make_pair(SIMULATED_CAMERA_BASE + 1, QStringLiteral("Simulated camera 2"))));
        QCOMPARE(window->statusbar->currentMessage(), QStringLiteral("Status: Simulated camera 2 selected."));
        QTRY_VERIFY(finder()->cameraRunning());
        QCOMPARE(finder()->cam->address, SIMULATED_CAMERA_BASE + 1);
        window->view_finder->showCamera();
        QTRY_VERIFY(qAbs(shownGrey(liveItem()->image()) - kSecondGrey) <= kGreyTolerance);
    }

    // "Preview Selection" shows the highlighted camera live in grey, with the loading
    // animation and the controls disabled until the first frame; unchecking it shows the
    // idle picture again. Closing the dialog waits until the preview has let go.
    void preview_data()
    {
        QTest::addColumn<bool>("uncheckFirst");
        QTest::newRow("preview unchecked, then closed") << true;
        QTest::newRow("closed while previewing") << false;
    }
    void preview()
    {
        QFETCH(bool, uncheckFirst);
        finder()->endFrameLoop();
        window->camera_address = std::make_pair(SIMULATED_CAMERA_BASE, QStringLiteral("Simulated camera"));
        struct {
            bool workerBeforeCheck = true;
            bool animationShown = false;
            bool controlsDisabled = false;
            bool firstFrame = false;
            bool controlsBack = false;
            double grey = -1;
            bool idleAgain = false;
            std::shared_ptr<Worker> worker;
        } seen;
        dialogs->answerWith([&](QDialog& dialog) {
            CameraConnectionView& view = selectionView(dialog);
            dialog.show();
            chooseCamera(view, 1);
            seen.workerBeforeCheck = view.presenter->previewWorker() != nullptr;
            view.preview_selection_checkbox->click();
            seen.animationShown = view.presenter->loading_animation && view.presenter->loading_animation->isVisible();
            seen.controlsDisabled = !view.camera_combobox->isEnabled() && !view.preview_selection_checkbox->isEnabled()
                && !view.select_camera_button->isEnabled();
            seen.firstFrame = QTest::qWaitFor([&] { return !view.presenter->loading_animation; }, 5000);
            seen.controlsBack = view.camera_combobox->isEnabled() && view.select_camera_button->isEnabled();
            (void)QTest::qWaitFor([&] { return shownGrey(view.image_item->image()) >= 0; }, 5000);
            seen.grey = shownGrey(view.image_item->image());
            seen.worker = view.presenter->previewWorker();
            if (uncheckFirst) {
                view.preview_selection_checkbox->click();
                seen.idleAgain = QTest::qWaitFor([&] { return isIdlePicture(view.image_item->image()); }, 5000);
            }
            dialog.hide();
            return int(QDialog::Rejected);
        });
        window->main_window_presenter->selectCamera();

        QVERIFY(!seen.workerBeforeCheck);
        QVERIFY(seen.animationShown);
        QVERIFY(seen.controlsDisabled);
        QVERIFY(seen.firstFrame);
        QVERIFY(seen.controlsBack);
        QVERIFY2(qAbs(seen.grey - kSecondGrey) <= kGreyTolerance, qPrintable(QString::number(seen.grey)));
        if (uncheckFirst)
            QVERIFY(seen.idleAgain);
        QVERIFY(seen.worker);
        QVERIFY(!seen.worker->running());
        // Closed without a choice: the camera from before is kept and opened again.
        QCOMPARE(window->camera_address->first, SIMULATED_CAMERA_BASE);
        QTRY_VERIFY(finder()->cameraRunning());
    }

    // The highlighted camera unplugged: the notice, the choice forgotten here and in the
    // main window, the list refreshed without it, "Select Camera" disabled.
    void highlightedCameraUnplugged()
    {
        const qsizetype shown = dialogs->shown().size();
        struct {
            bool noticed = false;
            QStringList listed;
            bool selectEnabled = true;
            bool addressCleared = false;
        } seen;
        dialogs->answerWith([&](QDialog& dialog) {
            CameraConnectionView& view = selectionView(dialog);
            chooseCamera(view, 1);
            QFile::rename(second_video, second_video + ".away");
            seen.noticed = QTest::qWaitFor([&] { return noticeShown(QStringLiteral("Device Disconnected"), shown); },
                                           5000);
            for (int i = 0; i < view.camera_combobox->count(); ++i)
                seen.listed << view.camera_combobox->itemText(i);
            seen.selectEnabled = view.select_camera_button->isEnabled();
            seen.addressCleared = !window->camera_address;
            return int(QDialog::Rejected);
        });
        window->main_window_presenter->selectCamera();

        QVERIFY(seen.noticed);
        const auto notice = std::find_if(dialogs->shown().begin() + shown, dialogs->shown().end(),
                                         [](const auto& s) { return s.title == QStringLiteral("Device Disconnected"); });
        QCOMPARE(notice->text, QStringLiteral("Please reconnect camera."));
        QCOMPARE(notice->className, QStringLiteral("NotifyUser"));
        QCOMPARE(seen.listed, QStringList{"Simulated camera"});
        QVERIFY(!seen.selectEnabled);
        QVERIFY(seen.addressCleared);
        QVERIFY(!window->camera_address);
        // Nothing chosen afterwards: the main window says so, and nothing is opened.
        QCOMPARE(dialogs->shown().last().title, QStringLiteral("No Camera Selected"));
        QVERIFY(!finder()->cameraRunning());
    }

    // ------------------------------------------------------------ failures

    // A camera that cannot be opened reports the error only, leaves the loop stopped,
    // and the camera command tries again.
    void cameraThatDoesNotOpen()
    {
        finder()->endFrameLoop();
        window->camera_address = std::make_pair(63, QStringLiteral("Missing camera"));
        const qsizetype lines = consoleTexts(*window).size();
        const qsizetype opening = consoleTexts(*window).count(QStringLiteral("Initialising Camera"));
        window->start_camera_action->trigger();
        QTRY_VERIFY(consoleTexts(*window).contains(QStringLiteral("Error: Unable to open camera.")));
        QTest::qWait(200);
        const QStringList after = consoleTexts(*window).mid(lines);
        QCOMPARE(after.last(), QStringLiteral("Error: Unable to open camera."));
        QVERIFY(lastLineColoured());
        QVERIFY(!after.contains(QStringLiteral("Connected")));
        QVERIFY(!after.contains(QStringLiteral("Starting camera...")));
        QVERIFY(!finder()->cameraRunning());
        QVERIFY(!finder()->cameraRunning());
        QVERIFY(window->start_camera_action->isEnabled());
        QVERIFY(isIdlePicture(liveItem()->image()));

        window->start_camera_action->trigger();
        QCOMPARE(consoleTexts(*window).count(QStringLiteral("Initialising Camera")), opening + 2);
        QTRY_VERIFY(window->start_camera_action->isEnabled());
    }

    // Unplugged while live: the loop ends and releases the camera, the idle picture
    // shows, the notice comes once and the choice is forgotten.
    void cameraUnpluggedWhileLive()
    {
        QVERIFY(goLive(SIMULATED_CAMERA_BASE + 1, QStringLiteral("Simulated camera 2")));
        const std::shared_ptr<nembra::USBCam> camera = finder()->cam;
        const qsizetype shown = dialogs->shown().size();
        QVERIFY(QFile::rename(second_video, second_video + ".away"));
        QTRY_VERIFY(!finder()->cameraRunning());
        QVERIFY(!camera->getOpen());
        QTRY_VERIFY(isIdlePicture(liveItem()->image()));
        QTRY_VERIFY(noticeShown(QStringLiteral("Device Disconnected"), shown));
        QTest::qWait(1500);
        const qsizetype notices = std::count_if(dialogs->shown().begin() + shown, dialogs->shown().end(),
                                                [](const auto& s) { return s.title == "Device Disconnected"; });
        QCOMPARE(notices, qsizetype(1));
        const auto notice = std::find_if(dialogs->shown().begin() + shown, dialogs->shown().end(),
                                         [](const auto& s) { return s.title == QStringLiteral("Device Disconnected"); });
        QCOMPARE(notice->text, QStringLiteral("Please reconnect camera"));
        QCOMPARE(notice->parent, static_cast<QWidget*>(window.get()));
        QVERIFY(!window->camera_address);

        // The camera command now finds no camera.
        window->start_camera_action->trigger();
        QCOMPARE(consoleTexts(*window).last(), QStringLiteral("No Cameras Selected"));
        QCOMPARE(window->statusbar->currentMessage(), QStringLiteral("No Cameras Selected"));
        QVERIFY(window->start_camera_action->isEnabled());
    }

    // ------------------------------------------------------------ stopping

    // The shutdown stop returns with no camera worker left and the camera released.
    void stopCameraAtShutdown()
    {
        QVERIFY(goLive(SIMULATED_CAMERA_BASE, QStringLiteral("Simulated camera")));
        const std::shared_ptr<nembra::USBCam> camera = finder()->cam;
        window->view_finder->stopCamera();
        QCOMPARE(consoleTexts(*window).last(), QStringLiteral("Disconnected"));
        QVERIFY(lastLineColoured());
        QVERIFY(!finder()->cameraRunning());

        QVERIFY(!camera->getOpen());
        QCOMPARE(window->threadpool->activeThreadCount(), 0);
        QVERIFY(isIdlePicture(liveItem()->image()));
    }

    // ------------------------------------------------------------ the window

    // "Quick Settings" opens over 200 ms from its collapsed height to that height plus
    // the content's, and closes the same way back.
    void quickSettingsSlideOpen()
    {
        Spoiler* spoiler = window->view_finder->spoiler;
        QToolButton* toggle = spoiler->toggleButton();
        QCOMPARE(toggle->text(), QStringLiteral("Quick Settings"));
        QVERIFY(!toggle->isChecked());
        QCOMPARE(spoiler->contentArea()->maximumHeight(), 0);
        const int content = spoiler->contentArea()->layout()->sizeHint().height();
        QVERIFY(content >= 75);

        toggle->click();
        QCOMPARE(toggle->arrowType(), Qt::DownArrow);
        QCOMPARE(spoiler->animation()->duration(), 200);
        auto* sectionHeight = static_cast<QPropertyAnimation*>(spoiler->animation()->animationAt(1));
        QCOMPARE(sectionHeight->endValue().toInt() - sectionHeight->startValue().toInt(), content);
        QTRY_COMPARE(spoiler->contentArea()->maximumHeight(), content);

        toggle->click();
        QCOMPARE(toggle->arrowType(), Qt::RightArrow);
        QTRY_COMPARE(spoiler->contentArea()->maximumHeight(), 0);
    }
};

QTEST_MAIN(LiveCameraTest)
#include "live_camera_test.moc"
