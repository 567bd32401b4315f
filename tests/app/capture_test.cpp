// SPDX-License-Identifier: GPL-3.0-or-later
// Photos and videos from the live camera, through the whole window, with a simulated
// camera that plays frames carrying their own index, so that a test reads back which
// camera frame went into each photo and each recorded frame: the sampling of slots,
// the colour spaces, naming, the controls while capturing, Stop, the refusals, frames
// and writes that fail, and "Analyse Data" loading the recording.
#include "GreyConversion.h"
#include "gui/MainWindow.h"
#include "models/CameraFinderUtility.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/ViewFinderPresenter.h"
#include "session/AnalysisSession.h"
#include "support/AnalysisViewHelpers.h"
#include "support/FileSizeLimit.h"
#include "support/IndexedVideo.h"
#include "support/ScriptedDialogs.h"
#include "support/UserFolders.h"
#include "util/Icons.h"
#include "util/FrameVariant.h"
#include "util/Multithreading.h"
#include "views/CameraConnectionView.h"
#include "views/CameraPreferencesView.h"
#include "views/CameraToolsView.h"
#include "views/Console.h"
#include "views/VideoView.h"
#include "views/ViewFinderView.h"

#include <QAbstractItemView>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QThread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>

using namespace analysis_view_test;
using Clock = std::chrono::steady_clock;

namespace {

// The simulated camera: 160 x 120 frames at 30 per second, long enough that no test
// sees the file start again (every test opens the camera afresh).
const cv::Size kFrameSize(160, 120);
constexpr double kSourceFps = 30.0;
constexpr int kSourceFrames = 1000;
const cv::Scalar kBackground(200, 100, 50); // BGR
// The grey of the background: the grey conversion weights the first channel (blue) as
// red, 0.299 x 200 + 0.587 x 100 + 0.114 x 50.
constexpr double kBackgroundGrey = 124.2;
// Motion-JPEG changes colours a little.
constexpr double kTolerance = 6.0;

const QColor kRed(172, 27, 44);
const QColor kGreen(0, 150, 57);

ConsoleLine red(const QString& text) { return {text, kRed}; }
ConsoleLine green(const QString& text) { return {text, kGreen}; }
ConsoleLine plain(const QString& text) { return {text, QColor()}; }

// The mean of the lower half of a picture (below the index squares), per channel.
cv::Scalar backgroundOf(const cv::Mat& frame)
{
    return cv::mean(frame(cv::Rect(0, frame.rows / 2, frame.cols, frame.rows / 2)));
}

// The largest difference between the channels of a three-channel picture.
double channelSpread(const cv::Mat& frame)
{
    std::vector<cv::Mat> channels;
    cv::split(frame, channels);
    return std::max(cv::norm(channels[0], channels[1], cv::NORM_INF), cv::norm(channels[0], channels[2], cv::NORM_INF));
}

struct Video {
    double reportedCount = 0;
    double fps = 0;
    std::vector<cv::Mat> frames;
};

// A recorded file read back as the analysis window reads videos (FFmpeg).
Video readVideo(const QString& path)
{
    Video video;
    cv::VideoCapture capture(path.toStdString(), cv::CAP_FFMPEG);
    if (!capture.isOpened())
        return video;
    video.reportedCount = capture.get(cv::CAP_PROP_FRAME_COUNT);
    video.fps = capture.get(cv::CAP_PROP_FPS);
    cv::Mat frame;
    while (capture.read(frame) && !frame.empty())
        video.frames.push_back(frame.clone());
    return video;
}

QString frameCount(int frames)
{
    return QString::number(frames) + (frames == 1 ? QStringLiteral(" frame") : QStringLiteral(" frames"));
}

bool sameIcon(const QIcon& a, const QIcon& b)
{
    return a.pixmap(30, 30).toImage() == b.pixmap(30, 30).toImage();
}

} // namespace

class CaptureTest : public QObject, private WindowFixture {
    Q_OBJECT
private:
    TemporaryUserFolders user_folders;
    QString source_video;
    std::unique_ptr<QTemporaryDir> captures;

    ViewFinderView* finderView() const { return window->view_finder; }
    ViewFinderPresenter* finder() const { return window->view_finder->presenter; }
    CameraPreferencesView* preferences() const { return window->view_finder->preferences; }
    CameraToolsView* tools() const { return window->view_finder->camera_tools; }
    QString captured(const QString& name) const { return QDir(captures->path()).filePath(name); }

    QList<ConsoleLine> linesSince(qsizetype count) const { return consoleLines(*window).mid(count); }

    // The camera opened afresh, as the camera command does, with live frames.
    bool goLive()
    {
        finder()->endFrameLoop();
        window->camera_address = std::make_pair(CameraFinderUtility::SIMULATED_CAMERA_BASE, QStringLiteral("Simulated camera"));
        window->main_window_presenter->openCamera();
        if (!QTest::qWaitFor([this] { return ViewFinderPresenter::workerActive(finder()->camworker); }, 5000))
            return false;
        const std::uint64_t before = finder()->recframe.load().second;
        return QTest::qWaitFor([&] { return finder()->recframe.load().second >= before + 3; }, 5000);
    }

    void setVideo(double length, double increment, double fps, bool greyscale)
    {
        tools()->video_length_spinbox->setValue(length);
        preferences()->time_increment_spinbox->setValue(increment);
        preferences()->framerate_spinbox->setValue(fps);
        (greyscale ? tools()->capture_greyscale : tools()->capture_colour)->setChecked(true);
    }

    // Presses Video; the recording worker, or none when the recording was refused. The
    // flag is set once the window has handled the worker's end. Connections of a test
    // to workers use a context object of the test function (`scope`), so that nothing
    // reaches the test's local variables once it has returned.
    std::shared_ptr<Worker> startRecording(QObject& scope, bool& ended)
    {
        const std::shared_ptr<Worker> previous = finder()->saveworker;
        finderView()->take_video_action->trigger();
        if (finder()->saveworker == previous)
            return nullptr;
        ended = false;
        connect(finder()->saveworker->signals, &WorkerSignals::finished, &scope, [&ended] { ended = true; });
        return finder()->saveworker;
    }

    // The capture controls as in the idle state.
    void verifyIdle() const
    {
        QVERIFY(!finder()->record);
        for (QAction* action : {finderView()->preferences_action, finderView()->take_photo_action,
                                finderView()->take_video_action})
            QVERIFY2(action->isEnabled(), qPrintable(action->objectName()));
        for (QWidget* widget : std::initializer_list<QWidget*>{tools()->video_length_spinbox,
                                                              tools()->analyse_last_data_button,
                                                              tools()->capture_greyscale, tools()->capture_colour})
            QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName()));
        QCOMPARE(finderView()->time_label->text(), QStringLiteral("0:00:00"));
        QCOMPARE(finderView()->recording_indicator->pixmap().toImage(),
                 Icons::pixmap("mdi", "record", QColor(Qt::gray), QSize(30, 30)).toImage());
        QVERIFY(sameIcon(finderView()->take_video_action->icon(), Icons::icon("fa", "video-camera", Qt::black)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(user_folders.activate());
        QVERIFY(folder.isValid());
        source_video = folder.filePath(QStringLiteral("source.avi"));
        QVERIFY(indexed_video::writeIndexedVideo(source_video, kFrameSize, kSourceFps, kSourceFrames, kBackground));
        qputenv(CameraFinderUtility::SIMULATED_CAMERA_VARIABLE, source_video.toUtf8());
        CameraFinderUtility::setNodeSource([] { return QList<CameraFinderUtility::VideoNode>{}; });
        QVERIFY(startWindow([](ScriptedDialogs& scripted) {
            scripted.answerWith([](QDialog& dialog) {
                auto& view = static_cast<CameraConnectionView&>(dialog);
                view.camera_combobox->showPopup();
                QAbstractItemView* list = view.camera_combobox->view();
                list->setCurrentIndex(list->model()->index(0, 0));
                QTest::keyClick(list, Qt::Key_Return);
                view.select_camera_button->click();
                return dialog.result();
            });
        }));

        // Photo with the frame loop running but before its first frame has been
        // handled (no event has been processed since the start-up boot).
        QDeadlineTimer deadline(5000);
        while (!ViewFinderPresenter::workerActive(finder()->camworker) && !deadline.hasExpired())
            QThread::msleep(1);
        QVERIFY(ViewFinderPresenter::workerActive(finder()->camworker));
        QCOMPARE(finder()->recframe.load().second, std::uint64_t(0));
        preferences()->image_save_directory_edit->setText(folder.path());
        const qsizetype lines = consoleLines(*window).size();
        finderView()->take_photo_action->trigger();
        QCOMPARE(linesSince(lines), QList<ConsoleLine>{plain("Error capturing image")});
        QVERIFY(QDir(folder.path()).entryList({"*.png"}).isEmpty());
        QVERIFY(finderView()->take_photo_action->isEnabled());
    }
    void cleanupTestCase()
    {
        stopWindow();
        CameraFinderUtility::setNodeSource({});
        qunsetenv(CameraFinderUtility::SIMULATED_CAMERA_VARIABLE);
    }
    void init()
    {
        captures = std::make_unique<QTemporaryDir>();
        QVERIFY(captures->isValid());
        QVERIFY(goLive());
        preferences()->image_save_directory_edit->setText(captures->path());
        preferences()->video_save_directory_edit->setText(captures->path());
        preferences()->image_name_edit->setText(QStringLiteral("Image 1"));
        preferences()->video_name_edit->setText(QStringLiteral("Video 1"));
        setVideo(10.0, 0.05, 20.0, true);
    }
    void cleanup()
    {
        if (finder()->record)
            finder()->stopRecording();
        QTRY_VERIFY(!ViewFinderPresenter::workerActive(finder()->saveworker));
        QTest::qWait(20);
        captures.reset();
    }

    // ------------------------------------------------------------ slots and times

    // Slot j lies at j x increment, for j = 0 ... int(length / increment).
    void slotTimes_data()
    {
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("increment");
        QTest::addColumn<int>("count");
        QTest::newRow("defaults: 10 s at 0.05 s") << 10.0 << 0.05 << 201;
        QTest::newRow("1 s at 2 s") << 1.0 << 2.0 << 1;
        QTest::newRow("2 s at 0.1 s") << 2.0 << 0.1 << 21;
        // 2.3 / 0.1 is 22.999999999999996 in floating point.
        QTest::newRow("2.3 s at 0.1 s") << 2.3 << 0.1 << 24;
        QTest::newRow("7 s at 0.143 s") << 7.0 << 0.143 << 49;
        QTest::newRow("1 hour at 0.03 s") << 3600.0 << 0.03 << 120001;
    }
    void slotTimes()
    {
        QFETCH(double, length);
        QFETCH(double, increment);
        QFETCH(int, count);
        const std::vector<double> times = ViewFinderPresenter::slotTimes(length, increment);
        QCOMPARE(int(times.size()), count);
        for (int j = 0; j < count; ++j)
            QVERIFY2(qAbs(times[j] - j * increment) < 1e-9, qPrintable(QString::number(j)));
        QVERIFY(times.back() <= length + 1e-9);
    }

    void elapsedText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0.0 << "0:00:00";
        QTest::newRow("just under 3 s") << 2.999 << "0:00:02";
        QTest::newRow("65.9 s") << 65.9 << "0:01:05";
        QTest::newRow("an hour") << 3600.0 << "1:00:00";
        QTest::newRow("ten hours and a bit") << 36061.5 << "10:01:01";
    }
    void elapsedText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(ViewFinderPresenter::elapsedText(seconds), text);
    }

    // ------------------------------------------------------------ photos

    // The photo is the newest frame, as captured or in grey; it becomes the media that
    // "Analyse Data" loads.
    void photo_data()
    {
        QTest::addColumn<bool>("greyscale");
        QTest::newRow("Greyscale") << true;
        QTest::newRow("Colour (RGB)") << false;
    }
    void photo()
    {
        QFETCH(bool, greyscale);
        (greyscale ? tools()->capture_greyscale : tools()->capture_colour)->setChecked(true);
        const cv::Mat newest = finder()->recframe.frame();
        const qsizetype lines = consoleLines(*window).size();
        finderView()->take_photo_action->trigger();
        QVERIFY(finder()->photo_taken); // the shutter flash on the next frame shown
        QCOMPARE(linesSince(lines), QList<ConsoleLine>{green("Recording Complete")});
        const QString path = captured("Image 1.png");
        QCOMPARE(window->main_window_presenter->vidfile, path);
        const cv::Mat photo = cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED);
        QCOMPARE(photo.type(), CV_8UC3);
        QCOMPARE(photo.size(), kFrameSize);
        QCOMPARE(indexed_video::frameIndex(photo), indexed_video::frameIndex(newest));
        const cv::Scalar background = backgroundOf(photo);
        if (greyscale) {
            QCOMPARE(channelSpread(photo), 0.0);
            QVERIFY2(qAbs(background[0] - kBackgroundGrey) <= kTolerance, qPrintable(QString::number(background[0])));
            cv::Mat channel;
            cv::extractChannel(photo, channel, 0);
            QVERIFY(samePixels(channel, nembra::toGrey(newest)));
        } else {
            QVERIFY(samePixels(photo, newest));
            for (int c = 0; c < 3; ++c)
                QVERIFY2(qAbs(background[c] - kBackground[c]) <= kTolerance, qPrintable(QString::number(background[c])));
        }
        verifyIdle();
    }

    // "Analyse Data" loads the photo just taken alone, not as a sequence of the numbered
    // photos beside it ("Image 1 (2).png", "Image 1 (3).png"), and asks no frame rate.
    void photoLoadsAlone()
    {
        for (int i = 0; i < 3; ++i)
            finderView()->take_photo_action->trigger();
        const QString path = window->main_window_presenter->vidfile;
        QVERIFY2(path.endsWith(QLatin1String(").png")), qPrintable(path));
        const qsizetype shown = dialogs->shown().size();
        tools()->analyse_last_data_button->click();
        QCOMPARE(QString::fromStdString(window->session->contactRecord()->file_name), path);
        QCOMPARE(window->session->kind(), std::optional(nembra::MediaKind::Picture));
        QCOMPARE(window->session->frameCount(), 1);
        QCOMPARE(dialogs->shown().size(), shown);
        verifyIdle();
    }

    // A file is never replaced: " (2)", " (3)" ... are added until the name is free.
    void fileNaming_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");
        QTest::newRow("photo, free") << "png" << QStringList{} << "Image 1.png";
        QTest::newRow("photo, first taken") << "png" << QStringList{"Image 1.png"} << "Image 1 (2).png";
        QTest::newRow("photo, first two taken") << "png" << QStringList{"Image 1.png", "Image 1 (2).png"}
                                                << "Image 1 (3).png";
        QTest::newRow("photo, only (2) taken") << "png" << QStringList{"Image 1 (2).png"} << "Image 1.png";
        QTest::newRow("photo, a dangling link") << "png" << QStringList{"->Image 1.png"} << "Image 1 (2).png";
        QTest::newRow("video, first two taken") << "avi" << QStringList{"Video 1.avi", "Video 1 (2).avi"}
                                                << "Video 1 (3).avi";
    }
    void fileNaming()
    {
        QFETCH(QString, extension);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        for (const QString& name : existing) {
            if (name.startsWith("->")) {
                QVERIFY(QFile::link(captured("nowhere"), captured(name.mid(2))));
            } else {
                QFile file(captured(name));
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
        if (extension == "png") {
            finderView()->take_photo_action->trigger();
            QVERIFY(QFileInfo(captured(expected)).size() > 0);
        } else {
            const qsizetype lines = consoleLines(*window).size();
            QCOMPARE(finder()->capSaveCheck(captures->path(), "Video 1"), std::optional<QString>(captured(expected)));
            QCOMPARE(consoleLines(*window).size(), lines);
        }
        for (const QString& name : existing)
            if (!name.startsWith("->"))
                QCOMPARE(QFileInfo(captured(name)).size(), 0);
    }

    // An unusable target: the refusal on the console, nothing written, the controls
    // idle again. Video refusals are red (the file-name checks plain) and followed by
    // "Recording Stopped"; photo refusals are plain.
    void refusals_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("messageRed");
        const QString illegal = QStringLiteral("Specified file name not valid, cannot contain \\ / : * ? \" < > |");
        for (const bool video : {false, true}) {
            const char* kind = video ? "video" : "photo";
            const QString base = video ? "Video 1" : "Image 1";
            QTest::addRow("%s, no folder", kind) << video << "" << base << "No directory specified" << video;
            QTest::addRow("%s, no name", kind) << video << "<captures>" << "" << "No file name specified" << video;
            QTest::addRow("%s, missing folder", kind) << video << "<captures>/missing" << base
                                                      << "Directory does not exist" << video;
            QTest::addRow("%s, a file as folder", kind) << video << "<captures>/file" << base
                                                        << "Specified save directory does not exist" << false;
            QTest::addRow("%s, colon in the name", kind) << video << "<captures>" << "a:b" << illegal << false;
        }
    }
    void refusals()
    {
        QFETCH(bool, video);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(bool, messageRed);
        {
            QFile file(captured("file"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        folder.replace("<captures>", captures->path());
        (video ? preferences()->video_save_directory_edit : preferences()->image_save_directory_edit)->setText(folder);
        (video ? preferences()->video_name_edit : preferences()->image_name_edit)->setText(name);
        const QString vidfile = window->main_window_presenter->vidfile;
        const qsizetype lines = consoleLines(*window).size();
        QObject scope;
        bool ended = true;
        if (video)
            QVERIFY(!startRecording(scope, ended));
        else
            finderView()->take_photo_action->trigger();
        QList<ConsoleLine> expected{messageRed ? red(message) : plain(message)};
        if (video)
            expected << green("Recording Stopped");
        QCOMPARE(linesSince(lines), expected);
        QCOMPARE(QDir(captures->path()).entryList(QDir::Files), QStringList{"file"});
        QCOMPARE(window->main_window_presenter->vidfile, vidfile);
        verifyIdle();
    }

    // ------------------------------------------------------------ videos

    // Slot j takes the first new camera frame after its time (one camera frame later
    // on a loaded machine), never the same frame twice; the clock starts once the file
    // is open; the elapsed time shows the
    // time of slot k + 1 after k frames; the file plays at the preferences' rate.
    void recording_data()
    {
        QTest::addColumn<bool>("greyscale");
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("increment");
        QTest::addColumn<double>("fps");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("labelAfterFirst");
        QTest::newRow("colour, 2 s at 0.1 s") << false << 2.0 << 0.1 << 10.0 << 21 << "0:00:00";
        QTest::newRow("greyscale, 2 s at 1 s") << true << 2.0 << 1.0 << 1.0 << 3 << "0:00:02";
        // Past the last slot the label stays as it was.
        QTest::newRow("greyscale, 1 s at 2 s") << true << 1.0 << 2.0 << 0.5 << 1 << "0:00:00";
    }
    void recording()
    {
        QFETCH(bool, greyscale);
        QFETCH(double, length);
        QFETCH(double, increment);
        QFETCH(double, fps);
        QFETCH(int, frames);
        QFETCH(QString, labelAfterFirst);
        setVideo(length, increment, fps, greyscale);

        // When each camera frame became the newest.
        struct Arrival {
            Clock::time_point time;
            int index;
        };
        QList<Arrival> arrivals;
        QObject logging;
        connect(finder()->camworker->signals, &WorkerSignals::data, &logging, [&] {
            const LatestFrame::Snapshot newest = finder()->recframe.snapshot();
            arrivals << Arrival{newest.time, indexed_video::frameIndex(newest.frame)};
        });
        const qsizetype lines = consoleLines(*window).size();
        QObject scope;
        bool ended = false;
        const std::shared_ptr<Worker> worker = startRecording(scope, ended);
        QVERIFY(worker);
        QStringList labels;
        connect(worker->signals, &WorkerSignals::progress, &scope,
                [&] { labels << finderView()->time_label->text(); });
        QTRY_VERIFY_WITH_TIMEOUT(ended, int(length * 1000) + 10000);
        QObject::disconnect(finder()->camworker->signals, nullptr, &logging, nullptr);

        QCOMPARE(linesSince(lines), QList<ConsoleLine>{green("Recording Complete")});
        const QString path = captured("Video 1.avi");
        QCOMPARE(window->main_window_presenter->vidfile, path);
        QVERIFY(!labels.isEmpty());
        QCOMPARE(labels.first(), labelAfterFirst);
        verifyIdle();

        const Video video = readVideo(path);
        QCOMPARE(int(video.frames.size()), frames);
        QCOMPARE(video.reportedCount, double(frames));
        QCOMPARE(video.fps, fps);
        int previous = -1;
        for (int j = 0; j < frames; ++j) {
            const cv::Mat& frame = video.frames[j];
            const cv::Scalar background = backgroundOf(frame);
            if (greyscale) {
                QCOMPARE(channelSpread(frame), 0.0);
                QVERIFY(qAbs(background[0] - kBackgroundGrey) <= kTolerance);
            } else {
                QVERIFY(channelSpread(frame) > 100);
                for (int c = 0; c < 3; ++c)
                    QVERIFY(qAbs(background[c] - kBackground[c]) <= kTolerance);
            }
            const int index = indexed_video::frameIndex(frame);
            QVERIFY2(index > previous, qPrintable(QStringLiteral("frame %1 holds %2 after %3").arg(j).arg(index).arg(previous)));
            previous = index;
            // The first camera frame that arrived after the slot's time.
            const Clock::time_point due = finder()->recstart.load()
                + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(j * increment));
            const auto first = std::find_if(arrivals.begin(), arrivals.end(), [&](const Arrival& a) { return a.time >= due; });
            QVERIFY(first != arrivals.end());
            QVERIFY2(index == first->index || (first + 1 != arrivals.end() && index == (first + 1)->index),
                     qPrintable(QStringLiteral("slot %1 holds camera frame %2, the first after its time is %3")
                                    .arg(j).arg(index).arg(first->index)));
        }
    }

    // Stop mid-recording, with the Stop button or by the shutdown's camera stop: the
    // file keeps what was written, becomes the current media and "Analyse Data" loads it.
    void stopMidRecording_data()
    {
        QTest::addColumn<bool>("shutdown");
        QTest::newRow("Stop button") << false;
        QTest::newRow("camera stopped at shutdown") << true;
    }
    void stopMidRecording()
    {
        QFETCH(bool, shutdown);
        setVideo(10.0, 0.1, 10.0, false);
        int written = 0;
        QObject scope;
        bool ended = false;
        const std::shared_ptr<Worker> worker = startRecording(scope, ended);
        QVERIFY(worker);
        connect(worker->signals, &WorkerSignals::progress, &scope, [&](int n) { written = n - 1; });

        // Recording: Video is the Stop button, everything else is off, the indicator red.
        QTRY_VERIFY(finderView()->take_video_action->isEnabled());
        QVERIFY(finder()->record);
        QVERIFY(sameIcon(finderView()->take_video_action->icon(), Icons::icon("fa", "stop", Qt::black)));
        // The dark theme paints the tool bar white, the Stop role included.
        window->main_window_presenter->toggleTheme(true);
        QVERIFY(sameIcon(finderView()->take_video_action->icon(), Icons::icon("fa", "stop", Qt::white)));
        QVERIFY(sameIcon(finderView()->take_photo_action->icon(), Icons::icon("fa", "camera", Qt::white)));
        QVERIFY(sameIcon(finderView()->preferences_action->icon(), Icons::icon("mdi", "cog", Qt::white)));
        window->main_window_presenter->toggleTheme(false);
        QVERIFY(sameIcon(finderView()->take_photo_action->icon(), Icons::icon("fa", "camera", Qt::black)));
        QVERIFY(!finderView()->take_photo_action->isEnabled());
        QVERIFY(!finderView()->preferences_action->isEnabled());
        QVERIFY(!tools()->analyse_last_data_button->isEnabled());
        QVERIFY(!tools()->video_length_spinbox->isEnabled());
        QCOMPARE(finderView()->recording_indicator->pixmap().toImage(),
                 Icons::pixmap("mdi", "record-rec", kRed, QSize(30, 30)).toImage());
        QTRY_VERIFY(written >= 5);

        const qsizetype lines = consoleLines(*window).size();
        if (shutdown) {
            window->view_finder->stopCamera();
            QVERIFY(!worker->running());
            QCOMPARE(linesSince(lines), (QList<ConsoleLine>{green("Recording Stopped"), green("Disconnected")}));
        } else {
            finderView()->take_video_action->trigger();
            QCOMPARE(linesSince(lines), QList<ConsoleLine>{green("Recording Stopped")});
        }
        QTRY_VERIFY(ended);
        QCOMPARE(linesSince(lines).last(), green("Recording Complete"));
        const QString path = captured("Video 1.avi");
        QCOMPARE(window->main_window_presenter->vidfile, path);
        verifyIdle();
        const Video video = readVideo(path);
        const int frames = int(video.frames.size());
        QVERIFY2(frames >= written && frames < 101, qPrintable(QString::number(frames)));
        QCOMPARE(video.reportedCount, double(frames));

        const qsizetype before = consoleLines(*window).size();
        tools()->analyse_last_data_button->click();
        QCOMPARE(linesSince(before).last(), green("Load Complete"));
        QCOMPARE(QString::fromStdString(window->session->contactRecord()->file_name), path);
        QCOMPARE(window->session->contactRecord()->length, frames);
        QCOMPARE(window->session->frame().size(), kFrameSize);
    }

    // Stopped before any frame came: no file is kept and the media stays as it was.
    // The first-run settings give 201 slots.
    void stopBeforeTheFirstFrame()
    {
        setVideo(10.0, 0.05, 20.0, true);
        const QString vidfile = window->main_window_presenter->vidfile;
        const qsizetype lines = consoleLines(*window).size();
        QObject scope;
        bool ended = false;
        const std::shared_ptr<Worker> worker = startRecording(scope, ended);
        QVERIFY(worker);
        QCOMPARE(finder()->rec_length, 201);
        QCOMPARE(finder()->rectimes.back(), 10.0);
        // No event is processed in between, so no frame has reached the recorder.
        finder()->stopRecording();
        QTRY_VERIFY(ended);
        QCOMPARE(linesSince(lines), (QList<ConsoleLine>{green("Recording Stopped"),
                                                       red("No frames were recorded; no video was saved.")}));
        QVERIFY(QDir(captures->path()).entryList(QDir::Files).isEmpty());
        QCOMPARE(window->main_window_presenter->vidfile, vidfile);
        verifyIdle();
    }

    // A frame the recording cannot take stops it at once: the file keeps the frames
    // before it and the console says in red how many and why.
    void refusedFrame_data()
    {
        QTest::addColumn<bool>("greyscale");
        QTest::addColumn<cv::Mat>("frame");
        QTest::addColumn<QString>("reason");
        QTest::newRow("another size") << false << indexed_video::indexedFrame({320, 240}, 5, kBackground)
                                      << "the frame is 320 x 240 pixels, the video 160 x 120";
        QTest::newRow("cannot be converted to grey") << true << cv::Mat(kFrameSize, CV_8UC2, cv::Scalar(1, 2))
                                                     << "the frame could not be converted";
    }
    void refusedFrame()
    {
        QFETCH(bool, greyscale);
        QFETCH(cv::Mat, frame);
        QFETCH(QString, reason);
        setVideo(10.0, 0.05, 20.0, greyscale);
        int written = 0;
        QObject scope;
        bool ended = false;
        const std::shared_ptr<Worker> worker = startRecording(scope, ended);
        QVERIFY(worker);
        connect(worker->signals, &WorkerSignals::progress, &scope, [&](int n) { written = n - 1; });
        QTRY_VERIFY(written >= 1);
        // The camera stops delivering; the test hands in the frames from here on.
        finder()->camera_on = false;
        QTRY_VERIFY(!ViewFinderPresenter::workerActive(finder()->camworker));
        QTest::qWait(100);
        const int before = written;
        finder()->cap_image_changed = false; // nothing is shown
        finder()->frameHandler(indexed_video::indexedFrame(kFrameSize, 999, kBackground));
        QTRY_COMPARE(written, before + 1);
        const qsizetype lines = consoleLines(*window).size();
        finder()->frameHandler(frame);
        QTRY_VERIFY(ended);

        const QString path = captured("Video 1.avi");
        const Video video = readVideo(path);
        const int frames = int(video.frames.size());
        QCOMPARE(frames, before + 1);
        QCOMPARE(indexed_video::frameIndex(video.frames.back()), 999);
        const QList<ConsoleLine> said = linesSince(lines);
        QCOMPARE(said.size(), 1);
        QCOMPARE(said.first().colour, kRed);
        QVERIFY2(said.first().text.startsWith(QStringLiteral("Recording stopped at frame %1: %2").arg(frames + 1).arg(reason)),
                 qPrintable(said.first().text));
        QVERIFY2(said.first().text.endsWith(QStringLiteral(". %1 holds %2.").arg(path, frameCount(frames))),
                 qPrintable(said.first().text));
        QCOMPARE(window->main_window_presenter->vidfile, path);
        verifyIdle();
    }

    // Writes that fail (the file size limit, as on a full disk: a read-only folder does
    // not stop root) are reported in red, never as "Recording Complete". A photo leaves
    // no file; a video keeps the frames written before.
    void failedPhotoWrite()
    {
        const QString vidfile = window->main_window_presenter->vidfile;
        const qsizetype lines = consoleLines(*window).size();
        {
            FileSizeLimit limit(100);
            QVERIFY(limit.isActive());
            finderView()->take_photo_action->trigger();
        }
        QCOMPARE(linesSince(lines),
                 QList<ConsoleLine>{red("Could not save the photo " + captured("Image 1.png") + ": File too large")});
        QVERIFY(QDir(captures->path()).entryList(QDir::Files).isEmpty());
        QCOMPARE(window->main_window_presenter->vidfile, vidfile);
        verifyIdle();
    }
    void failedVideoWrite()
    {
        setVideo(10.0, 0.05, 20.0, false);
        constexpr qint64 kLimit = 24 * 1024;
        const qsizetype lines = consoleLines(*window).size();
        QObject scope;
        bool ended = false;
        {
            FileSizeLimit limit(kLimit);
            QVERIFY(limit.isActive());
            QVERIFY(startRecording(scope, ended));
            QTRY_VERIFY(ended);
        }
        const QString path = captured("Video 1.avi");
        QVERIFY(QFileInfo(path).size() <= kLimit);
        const Video video = readVideo(path);
        const int frames = int(video.frames.size());
        QVERIFY(frames >= 1);
        QCOMPARE(video.reportedCount, double(frames));
        QCOMPARE(linesSince(lines), QList<ConsoleLine>{red(QStringLiteral("Recording stopped at frame %1: could not write "
                                                                          "to the file (File too large). %2 holds %3.")
                                                               .arg(frames + 1)
                                                               .arg(path, frameCount(frames)))});
        QCOMPARE(window->main_window_presenter->vidfile, path);
        verifyIdle();
    }
};

QTEST_MAIN(CaptureTest)
#include "capture_test.moc"
