// SPDX-License-Identifier: GPL-3.0-or-later
// Photos and videos from the live camera, through the whole window, with simulated
// cameras that play frames carrying their own index, so that a test reads back which
// camera frame went into each photo and each recorded frame, and a log of when the
// camera captured each: the recorded frames' true times as the window and nembra-ca
// report them, the camera that cannot keep up, the colour spaces, naming, the controls
// while capturing, Stop, the refusals, frames and writes that fail, a camera lost during
// a recording, and "Analyse Data" loading the recording. A scripted camera (the test
// hands it each frame) serves where the frames must be known exactly.
#include "GreyConversion.h"
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/ViewFinderPresenter.h"
#include "session/AnalysisSession.h"
#include "support/AnalysisViewHelpers.h"
#include "support/CameraChoice.h"
#include "support/FileSizeLimit.h"
#include "support/IndexedVideo.h"
#include "support/LiveCamera.h"
#include "support/ScriptedDialogs.h"
#include "support/UserFolders.h"
#include "util/Icons.h"
#include "views/CameraConnectionView.h"
#include "views/CameraPreferencesView.h"
#include "views/CameraToolsView.h"
#include "views/Console.h"
#include "views/VideoView.h"
#include "views/ViewFinderView.h"

#include <QAbstractItemView>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QThread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>

using namespace analysis_view_test;
using camera_test::CaptureLog;
using camera_test::ScriptedBackend;
using camera_test::ScriptedCapture;

namespace {

// The simulated cameras: 160 x 120 frames at 30 and at 10 per second, long enough that
// no test sees a file start again (every test opens its camera afresh).
const cv::Size kFrameSize(160, 120);
constexpr int kSourceFrames = 1000;
const cv::Scalar kBackground(200, 100, 50); // BGR
// The grey of the background: the grey conversion weights the first channel (blue) as
// red, 0.299 x 200 + 0.587 x 100 + 0.114 x 50.
constexpr double kBackgroundGrey = 124.2;
// Motion-JPEG changes colours a little.
constexpr double kTolerance = 6.0;
constexpr int kScripted = ScriptedBackend::ADDRESS;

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

// The "time" nembra-ca reports for each frame of a video, frame 0 first.
QList<double> commandLineTimes(const QString& path)
{
    QProcess cli;
    cli.start(QStringLiteral(NEMBRA_CLI_PATH), {QStringLiteral("analyse"), path, QStringLiteral("--format"),
                                                QStringLiteral("jsonl"), QStringLiteral("--jobs"), QStringLiteral("1")});
    if (!cli.waitForFinished(120000) || cli.exitStatus() != QProcess::NormalExit)
        return {};
    QList<double> times;
    for (const QByteArray& line : cli.readAllStandardOutput().split('\n')) {
        const QJsonObject row = QJsonDocument::fromJson(line).object();
        if (row.isEmpty())
            continue;
        if (row.value(QStringLiteral("framenum")).toInt() != times.size())
            return {};
        times << row.value(QStringLiteral("time")).toDouble();
    }
    return times;
}

QString frameCount(int frames)
{
    return QString::number(frames) + (frames == 1 ? QStringLiteral(" frame") : QStringLiteral(" frames"));
}

bool sameIcon(const QIcon& a, const QIcon& b)
{
    return a.pixmap(30, 30).toImage() == b.pixmap(30, 30).toImage();
}

// Scripted frame `index` of the test's own camera, captured `seconds` after its start.
nembra::TimedFrame scriptedFrame(int index, double seconds, cv::Size size = kFrameSize)
{
    static const nembra::CaptureClock::time_point start = nembra::CaptureClock::now();
    return {indexed_video::indexedFrame(size, index, kBackground),
            start + std::chrono::duration_cast<nembra::CaptureClock::duration>(std::chrono::duration<double>(seconds))};
}

} // namespace

class CaptureTest : public QObject, private WindowFixture {
    Q_OBJECT
private:
    TemporaryUserFolders user_folders;
    std::shared_ptr<CaptureLog> log = std::make_shared<CaptureLog>();
    std::shared_ptr<ScriptedCapture::Shared> scripted;
    std::unique_ptr<SimulatedCameras> cameras;
    std::unique_ptr<QTemporaryDir> captures;

    ViewFinderView* finderView() const { return window->view_finder; }
    ViewFinderPresenter* finder() const { return window->view_finder->presenter; }
    CameraPreferencesView* preferences() const { return window->view_finder->preferences; }
    CameraToolsView* tools() const { return window->view_finder->camera_tools; }
    QString captured(const QString& name) const { return QDir(captures->path()).filePath(name); }

    QList<ConsoleLine> linesSince(qsizetype count) const { return consoleLines(*window).mid(count); }

    // Camera `address` opened afresh, as the camera command does, with live frames (the
    // scripted camera: live, with no frame yet); the capture log starts empty.
    bool goLive(int address)
    {
        finder()->endFrameLoop();
        if (address == kScripted) {
            std::lock_guard guard(scripted->lock);
            scripted->frames.clear();
            scripted->failing = false;
        }
        if (!QTest::qWaitFor([this] { return !finder()->recorder; }, 5000))
            return false;
        log->clear();
        window->camera_address = std::make_pair(address, address == kScripted ? QStringLiteral("Scripted camera")
                                                                              : address == simulatedCamera().first
                ? QStringLiteral("Simulated camera")
                : QStringLiteral("Simulated camera 2"));
        window->main_window_presenter->openCamera();
        if (!QTest::qWaitFor([this] { return finder()->cameraRunning(); }, 5000))
            return false;
        return address == kScripted || QTest::qWaitFor([&] { return framesDelivered(finder()) >= 3; }, 5000);
    }
    // Hands the scripted camera a frame and waits until the session has it.
    bool deliver(const nembra::TimedFrame& frame)
    {
        const std::uint64_t before = framesDelivered(finder());
        scripted->deliver(frame);
        return QTest::qWaitFor([&] { return framesDelivered(finder()) > before; }, 5000);
    }

    void setVideo(double length, double increment, double fps, bool greyscale)
    {
        tools()->video_length_spinbox->setValue(length);
        preferences()->time_increment_spinbox->setValue(increment);
        preferences()->framerate_spinbox->setValue(fps);
        (greyscale ? tools()->capture_greyscale : tools()->capture_colour)->setChecked(true);
    }

    // Presses Video; true when the recording started. `ended` becomes true once the
    // window has handled the recording's end. Connections of a test use a context object
    // of the test function (`scope`), so that nothing reaches the test's local variables
    // once it has returned.
    bool startRecording(QObject& scope, bool& ended)
    {
        const std::shared_ptr<nembra::VideoRecorder> previous = finder()->recorder;
        finderView()->take_video_action->trigger();
        if (!finder()->recorder || finder()->recorder == previous)
            return false;
        ended = false;
        connect(finder(), &ViewFinderPresenter::recording_ended, &scope, [&ended] { ended = true; });
        return true;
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
        const QString fast = folder.filePath(QStringLiteral("fast.avi"));
        const QString slow = folder.filePath(QStringLiteral("slow.avi"));
        QVERIFY(indexed_video::writeIndexedVideo(fast, kFrameSize, 30.0, kSourceFrames, kBackground));
        QVERIFY(indexed_video::writeIndexedVideo(slow, kFrameSize, 10.0, kSourceFrames, kBackground));
        scripted = std::make_shared<ScriptedCapture::Shared>();
        cameras = std::make_unique<SimulatedCameras>(fast + ":" + slow, log,
                                                     std::vector<std::shared_ptr<const nembra::CameraBackend>>{
                                                         std::make_shared<ScriptedBackend>(scripted)});
        QVERIFY(startWindow([](ScriptedDialogs& scripted_dialogs) { scripted_dialogs.answerWith(chooseFirstCamera); }));
    }
    void cleanupTestCase()
    {
        scripted->set(&ScriptedCapture::Shared::failing, true);
        stopWindow();
        cameras.reset();
    }
    void init()
    {
        captures = std::make_unique<QTemporaryDir>();
        QVERIFY(captures->isValid());
        QVERIFY(goLive(simulatedCamera().first));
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
        QTRY_VERIFY(!finder()->recorder);
        // The scripted camera's reads fail, so that its loop ends at once.
        scripted->set(&ScriptedCapture::Shared::failing, true);
        finder()->endFrameLoop();
        QTRY_VERIFY(!finder()->cameraRunning());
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
        QTest::newRow("7 s at 1/7 s") << 7.0 << 1.0 / 7.0 << 50;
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

    // The photo is the newest frame, as captured or in grey; it flashes the shutter and
    // becomes the media that "Analyse Data" loads.
    void photo_data()
    {
        QTest::addColumn<bool>("greyscale");
        QTest::newRow("Greyscale") << true;
        QTest::newRow("Colour (RGB)") << false;
    }
    void photo()
    {
        QFETCH(bool, greyscale);
        QVERIFY(goLive(kScripted));
        QVERIFY(deliver(scriptedFrame(41, 0.0)));
        QVERIFY(deliver(scriptedFrame(42, 0.1)));
        (greyscale ? tools()->capture_greyscale : tools()->capture_colour)->setChecked(true);
        const cv::Mat newest = indexed_video::indexedFrame(kFrameSize, 42, kBackground);
        const qsizetype lines = consoleLines(*window).size();
        finderView()->take_photo_action->trigger();
        QVERIFY(finder()->photo_taken); // the shutter flash on the next frame shown
        QCOMPARE(linesSince(lines), QList<ConsoleLine>{green("Recording Complete")});
        const QString path = captured("Image 1.png");
        QCOMPARE(window->main_window_presenter->vidfile, path);
        const cv::Mat photo = cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED);
        QCOMPARE(photo.type(), CV_8UC3);
        QCOMPARE(photo.size(), kFrameSize);
        QCOMPARE(indexed_video::frameIndex(photo), 42);
        if (greyscale) {
            QCOMPARE(channelSpread(photo), 0.0);
            QVERIFY2(qAbs(backgroundOf(photo)[0] - kBackgroundGrey) <= 0.5, qPrintable(QString::number(backgroundOf(photo)[0])));
            cv::Mat channel;
            cv::extractChannel(photo, channel, 0);
            QVERIFY(samePixels(channel, nembra::toGrey(newest)));
        } else {
            QVERIFY(samePixels(photo, newest));
        }
        verifyIdle();
    }

    // "Analyse Data" loads the photo just taken alone, not as a sequence of the numbered
    // photos beside it ("Image 1 (2).png", "Image 1 (3).png"), and asks no frame rate.
    void photoLoadsAlone()
    {
        QVERIFY(goLive(kScripted));
        QVERIFY(deliver(scriptedFrame(41, 0.0)));
        for (int i = 0; i < 3; ++i)
            finderView()->take_photo_action->trigger();
        const QString path = window->main_window_presenter->vidfile;
        QCOMPARE(path, captured("Image 1 (3).png"));
        const qsizetype shown = dialogs->shown().size();
        tools()->analyse_last_data_button->click();
        QCOMPARE(QString::fromStdString(window->session->contactRecord()->file_name), path);
        QCOMPARE(window->session->kind(), std::optional(nembra::MediaKind::Picture));
        QCOMPARE(window->session->frameCount(), 1);
        QCOMPARE(dialogs->shown().size(), shown);
        verifyIdle();
    }

    // Before the camera's first frame there is nothing to save, and no shutter flash.
    void photoBeforeTheFirstFrame()
    {
        QVERIFY(goLive(kScripted));
        const qsizetype lines = consoleLines(*window).size();
        finderView()->take_photo_action->trigger();
        QCOMPARE(linesSince(lines), QList<ConsoleLine>{plain("Error capturing image")});
        QVERIFY(!finder()->photo_taken);
        QVERIFY(QDir(captures->path()).entryList({"*.png"}).isEmpty());
        QVERIFY(finderView()->take_photo_action->isEnabled());
    }

    // A file is never replaced: " (2)", " (3)" ... are added until the name is free; a
    // video's name is free only while its time table's is too.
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
        QTest::newRow("video, a time table left") << "avi" << QStringList{"Video 1.times.csv"} << "Video 1 (2).avi";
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

    // An unusable target: the refusal on the console, nothing written, no shutter flash,
    // the controls idle again. Video refusals are red (the file-name checks plain) and
    // followed by "Recording Stopped"; photo refusals are plain.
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
        QVERIFY(!finder()->photo_taken);
        QCOMPARE(QDir(captures->path()).entryList(QDir::Files), QStringList{"file"});
        QCOMPARE(window->main_window_presenter->vidfile, vidfile);
        verifyIdle();
    }

    // ------------------------------------------------------------ videos

    // The camera's frames are recorded by their capture times: each file frame was
    // captured within half an increment of the time the window and nembra-ca report for
    // it. A camera slower than the increment is named in red at the start; its file
    // keeps the slots it filled, with their times in the table beside it. The elapsed
    // time shows the slot after next once a frame is written; the file plays at the
    // preferences' rate.
    void recording_data()
    {
        QTest::addColumn<int>("camera");
        QTest::addColumn<double>("cameraFps");
        QTest::addColumn<bool>("greyscale");
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("increment");
        QTest::addColumn<double>("fps");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("labelAfterFirst");
        const int fast = simulatedCamera().first;
        QTest::newRow("30 fps camera, 2 s at 0.05 s") << fast << 30.0 << false << 2.0 << 0.05 << 20.0 << 41
                                                      << "0:00:00";
        QTest::newRow("10 fps camera, 2 s at 0.05 s") << fast + 1 << 10.0 << true << 2.0 << 0.05 << 20.0 << 21
                                                      << "0:00:00";
        QTest::newRow("greyscale, 2 s at 1 s") << fast << 30.0 << true << 2.0 << 1.0 << 1.0 << 3 << "0:00:02";
        // Past the last slot the label stays as it was.
        QTest::newRow("greyscale, 1 s at 2 s") << fast << 30.0 << true << 1.0 << 2.0 << 0.5 << 1 << "0:00:00";
    }
    void recording()
    {
        QFETCH(int, camera);
        QFETCH(double, cameraFps);
        QFETCH(bool, greyscale);
        QFETCH(double, length);
        QFETCH(double, increment);
        QFETCH(double, fps);
        QFETCH(int, frames);
        QFETCH(QString, labelAfterFirst);
        QVERIFY(goLive(camera));
        setVideo(length, increment, fps, greyscale);
        const bool slow = cameraFps * increment < 1.0;

        const qsizetype lines = consoleLines(*window).size();
        QObject scope;
        bool ended = false;
        QVERIFY(startRecording(scope, ended));
        QStringList labels;
        connect(finder(), &ViewFinderPresenter::recording_progress, &scope,
                [&] { labels << finderView()->time_label->text(); });
        QTRY_VERIFY_WITH_TIMEOUT(ended, int(length * 1000) + 10000);

        const QString path = captured("Video 1.avi");
        const QString table = captured("Video 1.times.csv");
        QList<ConsoleLine> expected;
        if (slow)
            expected << red(QStringLiteral("The camera delivers 10 frames a second; a frame every 0.05 s needs 20. "
                                           "Slots without a frame are left out, and the recorded frames keep their "
                                           "true times in %1.")
                                .arg(table));
        if (slow)
            expected << red(QStringLiteral("20 slots of 41 had no camera frame within 0.025 s of their time and were "
                                           "left out; the frames' true times are in %1.")
                                .arg(table));
        expected << green("Recording Complete");
        QCOMPARE(linesSince(lines), expected);
        QCOMPARE(window->main_window_presenter->vidfile, path);
        QCOMPARE(QFileInfo::exists(table), slow);
        QVERIFY(!labels.isEmpty());
        QCOMPARE(labels.first(), labelAfterFirst);
        verifyIdle();

        const Video video = readVideo(path);
        QCOMPARE(int(video.frames.size()), frames);
        QCOMPARE(video.reportedCount, double(frames));
        QCOMPARE(video.fps, fps);
        // When each camera frame was captured.
        QHash<int, nembra::CaptureClock::time_point> capturedAt;
        for (const CaptureLog::Entry& entry : log->all())
            capturedAt.insert(entry.index, entry.captured);
        // The times the window reports: the recording loaded as "Analyse Data" loads it.
        tools()->analyse_last_data_button->click();
        nembra::contExperiment* record = window->session->contactRecord();
        QCOMPARE(QString::fromStdString(record->file_name), path);
        QCOMPARE(record->length, frames);
        // The records hold the frames read so far; held to the last frame, as a play-through
        // leaves them, every frame has its time.
        record->holdFrame(frames - 1);
        const nembra::NumberColumn& windowTimes = record->numbers("time");
        const QList<double> cliTimes = commandLineTimes(path);
        QCOMPARE(int(windowTimes.size()), frames);
        QCOMPARE(int(cliTimes.size()), frames);
        const int first = indexed_video::frameIndex(video.frames.front());
        QVERIFY(capturedAt.contains(first));
        int previous = -1;
        double farthest = 0.0; // from a frame's capture to the time reported for it
        for (int k = 0; k < frames; ++k) {
            const cv::Mat& frame = video.frames[std::size_t(k)];
            if (greyscale)
                QCOMPARE(channelSpread(frame), 0.0);
            else
                QVERIFY(channelSpread(frame) > 100);
            const int index = indexed_video::frameIndex(frame);
            QVERIFY2(index > previous, qPrintable(QStringLiteral("frame %1 holds %2 after %3").arg(k).arg(index).arg(previous)));
            previous = index;
            QVERIFY(capturedAt.contains(index));
            const double capturedTime = std::chrono::duration<double>(capturedAt[index] - capturedAt[first]).count();
            const double windowTime = nembra::toDouble(*windowTimes[std::size_t(k)]);
            QVERIFY2(qAbs(capturedTime - windowTime) <= increment / 2 + 1e-9,
                     qPrintable(QStringLiteral("frame %1 captured at %2 s, the window says %3 s").arg(k).arg(capturedTime).arg(windowTime)));
            QVERIFY2(qAbs(capturedTime - cliTimes[k]) <= increment / 2 + 1e-9,
                     qPrintable(QStringLiteral("frame %1 captured at %2 s, nembra-ca says %3 s").arg(k).arg(capturedTime).arg(cliTimes[k])));
            farthest = std::max({farthest, qAbs(capturedTime - windowTime), qAbs(capturedTime - cliTimes[k])});
        }
        qInfo("%d frames; a frame's capture lies at most %.4f s from the time reported for it (half the increment: "
              "%.4f s)",
              frames, farthest, increment / 2);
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
        QVERIFY(startRecording(scope, ended));
        connect(finder(), &ViewFinderPresenter::recording_progress, &scope, [&](int n) { written = n; });

        // Recording: Video is the Stop button, everything else is off, the indicator red.
        QVERIFY(finderView()->take_video_action->isEnabled());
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
            QVERIFY(!finder()->cameraRunning());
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
        QVERIFY(goLive(kScripted));
        setVideo(10.0, 0.05, 20.0, true);
        const QString vidfile = window->main_window_presenter->vidfile;
        const qsizetype lines = consoleLines(*window).size();
        QObject scope;
        bool ended = false;
        QVERIFY(startRecording(scope, ended));
        QCOMPARE(finder()->rec_length, 201);
        QCOMPARE(finder()->rectimes.back(), 10.0);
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
        QVERIFY(goLive(kScripted));
        setVideo(10.0, 0.05, 20.0, greyscale);
        QObject scope;
        bool ended = false;
        QVERIFY(startRecording(scope, ended));
        // Each frame decides the slot before it: frames 0 and 1 are written when 1 and 2
        // come, the refused one when 3 comes.
        for (int i = 0; i < 2; ++i)
            QVERIFY(deliver(scriptedFrame(i, 0.05 * i)));
        const qsizetype lines = consoleLines(*window).size();
        nembra::TimedFrame refused = scriptedFrame(2, 0.1);
        refused.image = frame;
        QVERIFY(deliver(refused));
        QVERIFY(deliver(scriptedFrame(3, 0.15)));
        QTRY_VERIFY(ended);

        const QString path = captured("Video 1.avi");
        const Video video = readVideo(path);
        QCOMPARE(int(video.frames.size()), 2);
        QCOMPARE(indexed_video::frameIndex(video.frames.back()), 1);
        // (The live picture cannot show a frame that has no grey either: that is the
        // program error the console may also name.)
        QList<ConsoleLine> said = linesSince(lines);
        said.removeIf([](const ConsoleLine& line) { return line.text == QStringLiteral("Program Error Occurred"); });
        QCOMPARE(said.size(), 1);
        QCOMPARE(said.first().colour, kRed);
        QVERIFY2(said.first().text.startsWith(QStringLiteral("Recording stopped at frame 3: %1").arg(reason)),
                 qPrintable(said.first().text));
        QVERIFY2(said.first().text.endsWith(QStringLiteral(". %1 holds %2.").arg(path, frameCount(2))),
                 qPrintable(said.first().text));
        QCOMPARE(window->main_window_presenter->vidfile, path);
        verifyIdle();
    }

    // The camera lost in the middle of a recording (unplugged: its reads fail) ends the
    // recording as Stop does, and a red line says what the file holds.
    void cameraLostDuringARecording()
    {
        QVERIFY(goLive(kScripted));
        setVideo(10.0, 0.05, 20.0, false);
        QObject scope;
        bool ended = false;
        QVERIFY(startRecording(scope, ended));
        for (int i = 0; i < 4; ++i)
            QVERIFY(deliver(scriptedFrame(i, 0.05 * i)));
        const qsizetype lines = consoleLines(*window).size();
        scripted->set(&ScriptedCapture::Shared::failing, true);
        QTRY_VERIFY(ended);
        const QString path = captured("Video 1.avi");
        QCOMPARE(linesSince(lines),
                 (QList<ConsoleLine>{green("Recording Stopped"),
                                     red(QStringLiteral("The camera stopped delivering frames during the recording. "
                                                        "%1 holds 4 frames.")
                                             .arg(path)),
                                     green("Recording Complete")}));
        QCOMPARE(readVideo(path).frames.size(), std::size_t(4));
        QCOMPARE(window->main_window_presenter->vidfile, path);
        QTRY_VERIFY(!finder()->cameraRunning());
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
        QVERIFY(!finder()->photo_taken);
        QVERIFY(QDir(captures->path()).entryList(QDir::Files).isEmpty());
        QCOMPARE(window->main_window_presenter->vidfile, vidfile);
        verifyIdle();
    }
    void failedVideoWrite()
    {
        setVideo(10.0, 0.05, 20.0, false);
        // The header with its index of checkpoints takes some 130 kB; a few frames more.
        constexpr qint64 kLimit = 160 * 1024;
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

    // Opening the camera window again (the camera command while it is open) keeps what
    // the user left in the quick settings, stored or not.
    void reopeningKeepsTheQuickSettings()
    {
        finderView()->showCamera();
        tools()->video_length_spinbox->setValue(33.0);
        tools()->capture_colour->setChecked(true);
        window->start_camera_action->trigger();
        QVERIFY(finderView()->isVisible());
        QCOMPARE(tools()->video_length_spinbox->value(), 33.0);
        QVERIFY(tools()->capture_colour->isChecked());
    }
};

QTEST_MAIN(CaptureTest)
#include "capture_test.moc"
