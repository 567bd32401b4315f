// SPDX-License-Identifier: GPL-3.0-or-later
// The whole window under load, in the order a hurried user might do things: the ROI
// moved in many small steps and the baseline nudged while results arrive, the analysis
// type switched and Clear Data pressed mid-run, a picture and a video loaded while
// workers run, frames stepped and played through, the simulated camera started and
// stopped with recordings, the camera and threshold windows closed, and at last the
// main window closed while a recording and a play-through still run. The test checks
// what a user would: nothing crashes, the results panel shows what the record holds,
// no worker outlives the window, and the recordings can be read back. It also runs in
// the build with AddressSanitizer and UndefinedBehaviorSanitizer, which report any
// memory or lifetime fault on the way.
#include "ExperimentClass.h"
#include "SyntheticDrop.h"
#include "gui/MainWindow.h"
#include "support/LiveCamera.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/VideoControlsPresenter.h"
#include "presenters/VideoViewPresenter.h"
#include "presenters/ViewFinderPresenter.h"
#include "session/AnalysisSession.h"
#include "support/AnalysisViewHelpers.h"
#include "support/IndexedVideo.h"
#include "support/ScriptedDialogs.h"
#include "support/UserFolders.h"
#include "util/Multithreading.h"
#include "views/CameraPreferencesView.h"
#include "views/CameraToolsView.h"
#include "views/CannySliderView.h"
#include "views/VideoControlsView.h"
#include "views/VideoView.h"
#include "views/ViewFinderView.h"
#include "widgets/ROIBox.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QThreadPool>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>

using namespace analysis_view_test;

namespace {

// The simulated camera plays frames that carry their index (160 x 120 at 30 per second).
const cv::Size kCameraFrameSize(160, 120);
constexpr int kCameraFrames = 600;

// The drop video: sessile drops of 60 + 3 i degrees on one substrate.
constexpr int kDropFrames = 10;

const QString kDegree = QStringLiteral("\u00B0");

QString fixed2(double value) { return QString::number(value, 'f', 2); }

// The results panel's texts for the contact-angle result the record holds at `frame`:
// its captions and values with two decimals; the right side reads N/A for a flat drop
// (both fit errors zero). Empty when the record holds no result there.
QStringList panelFor(const nembra::contExperiment& record, int frame)
{
    const auto value = [&](const char* key) -> std::optional<double> {
        const auto& entry = record.numbers(key).at(static_cast<std::size_t>(frame));
        if (!entry)
            return std::nullopt;
        return nembra::toDouble(*entry);
    };
    const auto left = value("angle1"), right = value("angle2"), average = value("average_angle"),
               leftRmse = value("left rmse"), rightRmse = value("right rmse");
    if (!left || !right || !average || !leftRmse || !rightRmse)
        return {};
    const bool flat = *leftRmse == 0.0 && *rightRmse == 0.0;
    return {"Left Angle: " + fixed2(*left) + kDegree, "Left RMS Error: " + fixed2(*leftRmse),
            "Right Angle: " + (flat ? QStringLiteral("N/A") : fixed2(*right) + kDegree),
            "Right RMS Error: " + (flat ? QStringLiteral("N/A") : fixed2(*rightRmse)),
            "Average Angle: " + fixed2(*average) + kDegree,
            // The standard measurement finds no substrate line, volume or base of its own.
            QStringLiteral("Baseline: N/A"), QStringLiteral("Volume, Base: N/A")};
}

// A recorded file read back as the analysis window reads videos: the frame count it
// reports and the frames it gives.
struct ReadBack {
    bool opened = false;
    double reportedCount = 0;
    int frames = 0;
    cv::Size size;
};
ReadBack readBack(const QString& path)
{
    ReadBack result;
    cv::VideoCapture capture(path.toStdString(), cv::CAP_FFMPEG);
    result.opened = capture.isOpened();
    if (!result.opened)
        return result;
    result.reportedCount = capture.get(cv::CAP_PROP_FRAME_COUNT);
    cv::Mat frame;
    while (capture.read(frame) && !frame.empty()) {
        result.size = frame.size();
        ++result.frames;
    }
    return result;
}

} // namespace

class WindowStressTest : public QObject, private WindowFixture {
    Q_OBJECT
private:
    TemporaryUserFolders user;
    std::unique_ptr<SimulatedCameras> cameras;
    QString cameraSource;
    QString dropVideo;
    nembra::synth::Roi dropVideoRoi;
    QTemporaryDir captures;
    QStringList recordings;

    VideoView* view() const { return window->video_view; }
    VideoControlsView* controls() const { return window->video_controls(); }
    VideoControlsPresenter* player() const { return controls()->video_controls_presenter; }
    ViewFinderPresenter* finder() const { return window->view_finder->presenter; }
    nembra::contExperiment& record() const { return *window->session->contactRecord(); }
    int frame() const { return window->session->frameNumber(); }

    // Waits until no analysis worker runs and the results they sent have been shown.
    bool drainAnalysis()
    {
        if (!window->session->analysisPool()->waitForDone(120000))
            return false;
        QTest::qWait(50);
        return window->session->analysisPool()->activeThreadCount() == 0;
    }

    // Switches Analyse on as the tool bar does, unless it is on; that measures the frame.
    void analyseOn()
    {
        if (!window->analyse_action->isChecked())
            window->analyse_action->trigger();
        QVERIFY(window->analyse_action->isChecked());
    }

    // Measures the current frame once more, alone, and checks that the panel shows the
    // result the record stored for it.
    void verifyPanelMatchesRecord()
    {
        QVERIFY(drainAnalysis());
        if (window->analyse_action->isChecked())
            window->analyse();
        else
            analyseOn();
        QVERIFY(drainAnalysis());
        const QStringList expected = panelFor(record(), frame());
        QVERIFY2(!expected.isEmpty(), qPrintable(QStringLiteral("no result stored for frame %1").arg(frame())));
        QCOMPARE(panelTexts(*window), expected);
    }

    void loadDrop(double angle, const QString& name)
    {
        nembra::synth::RenderStyle style;
        style.width = 640;
        style.height = 480;
        nembra::synth::SessileDrop drop;
        drop.contactAngleDeg = angle;
        drop.baseWidthPx = 260.0;
        nembra::synth::SessileTruth truth;
        QVERIFY(loadPicture(*window, nembra::synth::renderSessile(drop, style, &truth), folder.path(), name));
        view()->roi->setRegion(QPointF(truth.roi.x, truth.roi.y), QSizeF(truth.roi.width, truth.roi.height));
    }

    void loadDropVideo()
    {
        window->main_window_presenter->vidfile = dropVideo;
        window->main_window_presenter->loadFile();
        QCOMPARE(controls()->frame_slider->maximum(), kDropFrames - 1);
        view()->roi->setRegion(QPointF(dropVideoRoi.x, dropVideoRoi.y),
                               QSizeF(dropVideoRoi.width, dropVideoRoi.height));
    }

    // The simulated camera opened as the camera command does, with live frames.
    bool goLive()
    {
        window->camera_address = simulatedCamera();
        window->main_window_presenter->openCamera();
        if (!QTest::qWaitFor([this] { return finder()->cameraRunning(); }, 20000))
            return false;
        const std::uint64_t before = framesDelivered(finder());
        return QTest::qWaitFor([&] { return framesDelivered(finder()) >= before + 3; }, 20000);
    }

    // Presses Video with a recording of `seconds` named `name`; the recorder, or none when
    // the recording did not start.
    std::shared_ptr<nembra::VideoRecorder> startRecording(const QString& name, double seconds)
    {
        window->view_finder->preferences->video_save_directory_edit->setText(captures.path());
        window->view_finder->preferences->video_name_edit->setText(name);
        window->view_finder->preferences->time_increment_spinbox->setValue(0.1);
        window->view_finder->camera_tools->video_length_spinbox->setValue(seconds);
        const std::shared_ptr<nembra::VideoRecorder> previous = finder()->recorder;
        window->view_finder->take_video_action->trigger();
        if (finder()->recorder == previous || !finder()->recorder)
            return nullptr;
        recordings << QDir(captures.path()).filePath(name + QStringLiteral(".avi"));
        return finder()->recorder;
    }

    // Every recording made so far opens, and gives as many frames as its index reports.
    void verifyRecordingsReadable()
    {
        QVERIFY(!recordings.isEmpty());
        for (const QString& path : std::as_const(recordings)) {
            const ReadBack video = readBack(path);
            QVERIFY2(video.opened, qPrintable(path));
            QVERIFY2(video.frames > 0, qPrintable(path));
            QCOMPARE(video.frames, int(video.reportedCount));
            QCOMPARE(video.size, kCameraFrameSize);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(user.activate());
        QVERIFY(captures.isValid());
        QVERIFY(startWindow());
        // File after file is loaded over measured results: the user gives them up.
        dialogs->answerAlways(QStringLiteral("Discard Results?"), QMessageBox::Yes);
        cameraSource = folder.filePath(QStringLiteral("camera.avi"));
        QVERIFY(indexed_video::writeIndexedVideo(cameraSource, kCameraFrameSize, 30.0, kCameraFrames));
        cameras = std::make_unique<SimulatedCameras>(cameraSource);

        nembra::synth::RenderStyle style;
        style.width = 480;
        style.height = 360;
        nembra::synth::SessileDrop drop;
        drop.baseWidthPx = 200.0;
        dropVideo = folder.filePath(QStringLiteral("drops.avi"));
        cv::VideoWriter writer(dropVideo.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0,
                               cv::Size(style.width, style.height), true);
        QVERIFY(writer.isOpened());
        for (int i = 0; i < kDropFrames; ++i) {
            drop.contactAngleDeg = 60.0 + 3.0 * i;
            nembra::synth::SessileTruth truth;
            cv::Mat colour;
            cv::cvtColor(nembra::synth::renderSessile(drop, style, &truth), colour, cv::COLOR_GRAY2BGR);
            writer.write(colour);
            dropVideoRoi = truth.roi; // the widest drop's ROI holds the others
        }
    }
    void cleanupTestCase()
    {
        // The last step closes the window; a failure before it leaves the pools to wait for.
        if (window) {
            window->view_finder->presenter->record = false;
            window->session->analysisPool()->waitForDone();
            window->threadpool->waitForDone();
        }
        stopWindow();
        cameras.reset();
    }

    // Analyse on while the box moves one pixel at a time and the baseline is nudged, with
    // a switch to the pendant drop and back and a Clear Data in the middle of it.
    void roiMovesWhileResultsArrive()
    {
        loadDrop(70.0, QStringLiteral("first.png"));
        window->analyse_action->trigger();
        QVERIFY(window->analyse_action->isChecked());
        for (int step = 0; step < 120; ++step) {
            const QPointF shift = step % 2 == 0 ? QPointF(1, 0) : QPointF(-1, 1);
            view()->roi->setPos(view()->roi->pos() + (step < 60 ? shift : -shift));
            if (step % 3 == 0)
                (step % 6 == 0 ? window->baseline_spinbox->stepUp() : window->baseline_spinbox->stepDown());
            if (step == 40 || step == 80) {
                window->analysis_types->setCurrentIndex(1);
                QTest::qWait(5);
                window->analysis_types->setCurrentIndex(0);
            }
            if (step == 60) {
                dialogs->answer(QMessageBox::Yes);
                window->clearFits();
                QVERIFY(!window->analyse_action->isChecked());
                window->analyse_action->trigger();
            }
            QTest::qWait(step % 10 == 0 ? 20 : 1);
        }
        QCOMPARE(window->analysis_types->currentIndex(), 0);
        QVERIFY(window->session->type() == nembra::AnalysisType::Contact);
        // The last result to arrive is the one the panel shows and the record keeps.
        QVERIFY(drainAnalysis());
        QCOMPARE(panelTexts(*window), panelFor(record(), 0));
        verifyPanelMatchesRecord();
    }

    // Another picture and then a video loaded while measurements run; frames stepped and
    // played through with Analyse on.
    void loadsStepsAndPlaysDuringAnalysis()
    {
        QVERIFY(window->analyse_action->isChecked());
        window->analyse();
        // A load switches Analyse off; it is switched on again at once each time.
        loadDrop(95.0, QStringLiteral("second.png"));
        QVERIFY(!window->analyse_action->isChecked());
        window->analyse_action->trigger();
        loadDropVideo();
        QVERIFY(window->session->isVideo());
        QVERIFY(!window->analyse_action->isChecked());
        window->analyse_action->trigger();
        for (int i = 0; i < 6; ++i) {
            controls()->next_frame_button->click();
            QTest::qWait(i % 2 == 0 ? 1 : 30);
        }
        controls()->previous_frame_button->click();
        QVERIFY(QTest::qWaitFor([this] { return frame() == 5; }, 20000));
        verifyPanelMatchesRecord();

        // A play-through from the start, stopped halfway by the user, then one to the end.
        controls()->first_frame_button->click();
        QVERIFY(QTest::qWaitFor([this] { return frame() == 0; }, 20000));
        controls()->play_button->click();
        QVERIFY(player()->playThroughRunning());
        QVERIFY(QTest::qWaitFor([this] { return frame() >= 2; }, 60000));
        controls()->play_button->click();
        QVERIFY(QTest::qWaitFor([this] { return !player()->playThroughRunning(); }, 60000));
        // The end of a play-through switches Analyse off.
        QVERIFY(!window->analyse_action->isChecked());
        analyseOn();
        controls()->play_button->click();
        QVERIFY(QTest::qWaitFor([this] { return !player()->playThroughRunning(); }, 120000));
        QCOMPARE(frame(), kDropFrames - 1);
        verifyPanelMatchesRecord();
    }

    // The camera started and stopped with recordings, analysis running in the main window,
    // the threshold window used and closed, the camera window closed.
    void cameraRecordingAndToolWindows()
    {
        QVERIFY(goLive());
        QVERIFY(window->view_finder->isVisible());
        analyseOn();

        // A short recording to its end while the analysis window measures frames.
        bool ended = false;
        QObject scope;
        std::shared_ptr<nembra::VideoRecorder> recording = startRecording(QStringLiteral("Full"), 1.0);
        QVERIFY(recording);
        connect(finder(), &ViewFinderPresenter::recording_ended, &scope, [&ended] { ended = true; });
        controls()->first_frame_button->click();
        for (int i = 0; i < 4; ++i) {
            controls()->next_frame_button->click();
            QTest::qWait(20);
        }
        QVERIFY(QTest::qWaitFor([&ended] { return ended; }, 60000));

        // The threshold window: sliders moved while results arrive, then closed.
        window->openCannySliders();
        QVERIFY(window->canny_view->isVisible());
        QSlider* upper = window->canny_view->edge_threshold_slider_1();
        QSlider* lower = window->canny_view->edge_threshold_slider_2();
        const int upperBefore = upper->value(), lowerBefore = lower->value();
        for (int i = 0; i < 10; ++i) {
            upper->setValue(upperBefore - 5 * (i % 4));
            lower->setValue(lowerBefore - 3 * (i % 5));
            QTest::qWait(5);
        }
        upper->setValue(upperBefore);
        lower->setValue(lowerBefore);
        window->canny_view->close();
        QVERIFY(!window->canny_view->isVisible());

        // A recording stopped early, then the camera stopped and started again.
        ended = false;
        recording = startRecording(QStringLiteral("Stopped"), 30.0);
        QVERIFY(recording);
        // Stopped once it has stored a few frames (a recording stopped before its first
        // frame keeps no file).
        QSignalSpy stored(finder(), &ViewFinderPresenter::recording_progress);
        QVERIFY(QTest::qWaitFor([&stored] { return stored.size() >= 3; }, 20000));
        finder()->stopRecording();
        QVERIFY(QTest::qWaitFor([&ended] { return ended; }, 60000));
        finder()->stopCamera();
        QVERIFY(!finder()->cameraRunning());
        QVERIFY(goLive());
        window->view_finder->close();
        QVERIFY(!window->view_finder->isVisible());

        verifyRecordingsReadable();
        verifyPanelMatchesRecord();
    }

    // Closed (answering Yes to the question) while a recording, a play-through and
    // measurements run: the window closes, every worker has ended, the recording that
    // was cut short can be read.
    void closeWhileWorkRuns()
    {
        window->main_window_presenter->openCamera();
        QVERIFY(QTest::qWaitFor([this] { return framesDelivered(finder()) > 0; }, 20000));
        const std::shared_ptr<nembra::VideoRecorder> recording = startRecording(QStringLiteral("Cut short"), 30.0);
        QVERIFY(recording);
        // Closed once the recording has stored a few frames, which the file must then hold.
        QSignalSpy stored(finder(), &ViewFinderPresenter::recording_progress);
        QVERIFY(QTest::qWaitFor([&stored] { return stored.size() >= 3; }, 20000));
        controls()->first_frame_button->click();
        analyseOn();
        controls()->play_button->click();
        QVERIFY(player()->playThroughRunning());
        view()->roi->setPos(view()->roi->pos() + QPointF(1, 0));

        QThreadPool* analysisPool = window->session->analysisPool();
        QThreadPool* otherPool = window->threadpool;
        const qsizetype shown = dialogs->shown().size();
        dialogs->answer(QMessageBox::Yes);
        QVERIFY(window->close());
        // "Exit?", then the measured frames not saved.
        QCOMPARE(dialogs->shown().size(), shown + 2);
        QCOMPARE(dialogs->shown().at(shown).title, QStringLiteral("Exit?"));
        QCOMPARE(dialogs->shown().last().title, QStringLiteral("Discard Results?"));

        QVERIFY(!window->isVisible());
        QCOMPARE(analysisPool->activeThreadCount(), 0);
        QCOMPARE(otherPool->activeThreadCount(), 0);
        QVERIFY(!finder()->cameraRunning());
        QVERIFY(recording->finished());
        QVERIFY(!window->session->playing());
        QVERIFY(!finder()->record);
        verifyRecordingsReadable();
        // What is still queued for the closed window is handled before it goes.
        QTest::qWait(50);
    }
};

QTEST_MAIN(WindowStressTest)
#include "window_stress_test.moc"
