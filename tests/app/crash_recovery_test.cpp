// SPDX-License-Identifier: GPL-3.0-or-later
// What survives when the program is stopped from outside. The program runs as a child
// process (this test program started again with --child-record or --child-analyse, which
// builds the window as the program does and starts a recording or Analyse Whole Video);
// the test kills it with SIGKILL or stops it with SIGTERM and looks at what it left:
// - a recording killed half-way opens in the window and in nembra-ca with the frames up
//   to a second before the kill;
// - a recording stopped by SIGTERM is complete (every frame indexed, readable by a
//   reader that knows no OpenDML), and the settings and capture settings are saved;
// - Analyse Whole Video of the real drop video killed half-way is offered for restoring
//   at the next start, and the restored records equal those of a finished run for the
//   frames journaled, with at most a second of frames missing.
#include "MjpegAviWriter.h"
#include "SimulatedBackend.h"
#include "gui/MainWindow.h"
#include "gui/Startup.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/ViewFinderPresenter.h"
#include "presenters/WholeVideoPresenter.h"
#include "session/AnalysisSession.h"
#include "session/ResultsJournal.h"
#include "support/CameraChoice.h"
#include "support/IndexedVideo.h"
#include "support/LiveCamera.h"
#include "support/RecordEntries.h"
#include "support/ScriptedDialogs.h"
#include "support/Spin.h"
#include "support/UserFolders.h"
#include "util/Resources.h"
#include "views/CameraConnectionView.h"
#include "views/CameraPreferencesView.h"
#include "views/CameraToolsView.h"
#include "views/VideoView.h"
#include "views/ViewFinderView.h"
#include "views/WholeVideoProgressView.h"
#include "widgets/ROIBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QSet>
#include <QTest>

#include <opencv2/videoio.hpp>

#include <cstdio>
#include <cstring>

namespace {

const QString kRealVideo = QStringLiteral(NEMBRA_REAL_DATA_DIR "/sessile-drop-analysis/Sample.avi");
// The drop of the real video, its bottom edge on the substrate.
const QRectF kRealRoi(80, 100, 530, 285);
const cv::Size kCameraSize(320, 240);
constexpr double kRecordingSeconds = 10.0;
constexpr double kIncrement = 0.05;


// A line for the parent, marked so that it tells it from the program's own output.
constexpr char kMark[] = "@@ ";
void say(const QByteArray& line)
{
    std::fputs((kMark + line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// ------------------------------------------------------------ the child

// The program as it starts, in the home its parent named, with the dialogs answered:
// the start-up camera choice takes the first camera.
int childMain(int argc, char** argv)
{
    QApplication app(argc, argv);
    TemporaryUserFolders::useHome(qEnvironmentVariable("NEMBRA_TEST_HOME"));
    registerResources();
    SimulatedCameras cameras(qEnvironmentVariable(nembra::SimulatedBackend::VARIABLE));
    ScriptedDialogs dialogs;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    if (mode == QLatin1String("--child-record"))
        dialogs.answerWith(chooseFirstCamera);
    MainWindow window(nullptr, nullptr);
    // No update check from a test.
    window.update_on_startup_action->setChecked(false);
    finishStartup(window, std::nullopt);

    if (mode == QLatin1String("--child-record")) {
        ViewFinderView* finder = window.view_finder;
        finder->preferences->video_save_directory_edit->setText(QString::fromLocal8Bit(argv[2]));
        finder->preferences->video_name_edit->setText(QStringLiteral("Video 1"));
        finder->preferences->time_increment_spinbox->setValue(kIncrement);
        finder->preferences->framerate_spinbox->setValue(1.0 / kIncrement);
        finder->camera_tools->video_length_spinbox->setValue(kRecordingSeconds);
        if (!spinUntil([finder] { return framesDelivered(finder->presenter) > 3; }, 20000))
            return 3;
        finder->take_video_action->trigger();
        if (!finder->presenter->recorder)
            return 4;
        say("recording");
    } else {
        window.main_window_presenter->openFile(QString::fromLocal8Bit(argv[2]));
        window.video_view->roi->setRegion(kRealRoi.topLeft(), kRealRoi.size());
        AnalysisSession* session = window.session;
        QObject::connect(session, &AnalysisSession::resultsStored, session,
                         [session] { say("stored " + QByteArray::number(session->unsavedResults())); });
        window.analyse_whole_video_action->trigger();
    }
    return QApplication::exec();
}

// ------------------------------------------------------------ the parent's side

// The child process in the test's home, its output read line by line.
class Child {
public:
    Child(const QString& home, const QStringList& arguments, const QString& camera = QString())
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NEMBRA_TEST_HOME"), home);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("OPENCV_LOG_LEVEL"), QStringLiteral("ERROR"));
        environment.insert(QString::fromLatin1(nembra::SimulatedBackend::VARIABLE), camera);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QCoreApplication::applicationFilePath(), arguments);
    }
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    // The next line it said to the test (say()); empty when none came within `ms`.
    QByteArray line(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() <= ms) {
            while (process.canReadLine()) {
                const QByteArray line = process.readLine().trimmed();
                if (line.startsWith(kMark))
                    return line.mid(int(std::strlen(kMark)));
            }
            if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning && !process.canReadLine())
                return {};
        }
        return {};
    }
    QProcess process;
};

struct ReadBack {
    int frames = 0;
    double reported = 0;
};
ReadBack readBack(const QString& path, int api)
{
    ReadBack back;
    cv::VideoCapture capture(path.toStdString(), api);
    if (!capture.isOpened())
        return back;
    back.reported = capture.get(cv::CAP_PROP_FRAME_COUNT);
    cv::Mat frame;
    while (capture.read(frame) && !frame.empty())
        ++back.frames;
    return back;
}

// The times nembra-ca gives the frames of a video, frame 0 first.
QList<double> commandLineTimes(const QString& path)
{
    QProcess cli;
    cli.start(QStringLiteral(NEMBRA_CLI_PATH), {QStringLiteral("analyse"), path, QStringLiteral("--format"),
                                                QStringLiteral("jsonl"), QStringLiteral("--jobs"), QStringLiteral("1")});
    if (!cli.waitForFinished(300000))
        return {};
    QList<double> times;
    for (const QByteArray& line : cli.readAllStandardOutput().split('\n'))
        if (const QJsonObject row = QJsonDocument::fromJson(line).object(); !row.isEmpty())
            times << row.value(QStringLiteral("time")).toDouble();
    return times;
}

} // namespace

class CrashRecoveryTest : public QObject {
    Q_OBJECT
private:
    TemporaryUserFolders user;
    std::unique_ptr<ScriptedDialogs> dialogs;
    QString camera;
    std::unique_ptr<QTemporaryDir> captures;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(user.activate());
        registerResources();
        dialogs = std::make_unique<ScriptedDialogs>();
        camera = user.path() + QStringLiteral("/camera.avi");
        // 30 frames a second, long enough for every recording here.
        QVERIFY(indexed_video::writeIndexedVideo(camera, kCameraSize, 30.0, 1000));
    }
    void cleanupTestCase() { dialogs.reset(); }
    void init()
    {
        captures = std::make_unique<QTemporaryDir>();
        QVERIFY(captures->isValid());
        TemporaryUserFolders::clearSettings();
    }
    void cleanup() { captures.reset(); }

    // Killed 5 s into a 10 s recording: the window loads the file with at least 4 s of
    // frames, and nembra-ca reads as many with their times.
    void killedRecordingOpens()
    {
        Child child(user.path(), {QStringLiteral("--child-record"), captures->path()}, camera);
        QCOMPARE(child.line(60000), QByteArray("recording"));
        QTest::qWait(5000);
        child.process.kill();
        QVERIFY(child.process.waitForFinished(10000));
        QCOMPARE(child.process.exitStatus(), QProcess::CrashExit);

        const QString path = QDir(captures->path()).filePath(QStringLiteral("Video 1.avi"));
        QVERIFY(QFile::exists(path));
        {
            SimulatedCameras none;
            MainWindow window(nullptr, nullptr);
            window.main_window_presenter->openFile(path);
            QCOMPARE(QString::fromStdString(window.session->contactRecord()->file_name), path);
            const int frames = window.session->frameCount();
            qInfo("killed after 5 s: the window loads %d frames (%.2f s)", frames, frames * kIncrement);
            QVERIFY2(frames * kIncrement >= 4.0, qPrintable(QString::number(frames)));
            QVERIFY(window.session->goToFrame(frames - 1));
        }
        const QList<double> times = commandLineTimes(path);
        qInfo("nembra-ca reads %d frames, the last at %.2f s", int(times.size()), times.isEmpty() ? -1.0 : times.last());
        QVERIFY2(times.size() * kIncrement >= 4.0, qPrintable(QString::number(times.size())));
        QVERIFY(times.last() >= 4.0 - kIncrement);
    }

    // A recording cut off before its first checkpoint (a header that counts no frames,
    // a movi list without a size) still opens, in the window and in nembra-ca, with every
    // frame it holds.
    void recordingWithoutCountsOpens()
    {
        const QString recording = QDir(captures->path()).filePath(QStringLiteral("recording.avi"));
        nembra::MjpegAviWriter writer;
        QVERIFY(writer.open(QFile::encodeName(recording).toStdString(), 20.0, kCameraSize));
        for (int i = 0; i < 12; ++i)
            QVERIFY(writer.write(indexed_video::indexedFrame(kCameraSize, i, cv::Scalar(200, 100, 50))));
        const QString cut = QDir(captures->path()).filePath(QStringLiteral("cut.avi"));
        QVERIFY(QFile::copy(recording, cut));
        QCOMPARE(cv::VideoCapture(cut.toStdString(), cv::CAP_FFMPEG).get(cv::CAP_PROP_FRAME_COUNT), 0.0);
        {
            SimulatedCameras none;
            MainWindow window(nullptr, nullptr);
            window.main_window_presenter->openFile(cut);
            QCOMPARE(QString::fromStdString(window.session->contactRecord()->file_name), cut);
            QCOMPARE(window.session->frameCount(), 12);
            QVERIFY(window.session->goToFrame(11));
            QVERIFY(window.session->goToFrame(3));
        }
        const QList<double> times = commandLineTimes(cut);
        QCOMPARE(times.size(), qsizetype(12));
        QCOMPARE(times.last(), 11 * 0.05);
    }

    // SIGTERM during a recording ends the program as its close does: the recording's file
    // is complete, the settings and the capture settings are stored.
    void sigtermFinishesTheRecording()
    {
        Child child(user.path(), {QStringLiteral("--child-record"), captures->path()}, camera);
        QCOMPARE(child.line(60000), QByteArray("recording"));
        QTest::qWait(2000);
        child.process.terminate();
        QVERIFY(child.process.waitForFinished(30000));
        QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.process.exitCode(), 0);

        const QString path = QDir(captures->path()).filePath(QStringLiteral("Video 1.avi"));
        const ReadBack ffmpeg = readBack(path, cv::CAP_FFMPEG);
        qInfo("SIGTERM after 2 s: %d frames, the header counts %g", ffmpeg.frames, ffmpeg.reported);
        QVERIFY(ffmpeg.frames >= 20);
        QCOMPARE(ffmpeg.reported, double(ffmpeg.frames));
        // The plain index a complete file ends with: OpenCV's own reader needs it.
        const ReadBack plain = readBack(path, cv::CAP_OPENCV_MJPEG);
        QCOMPARE(plain.frames, ffmpeg.frames);

        QSettings settings;
        QVERIFY(settings.contains(QStringLiteral("Last Used/maximised")));
        QCOMPARE(settings.value(QStringLiteral("Last Used Capture/video_length")).toDouble(), kRecordingSeconds);
    }

    // Killed during Analyse Whole Video: the next start offers the journal; restored, the
    // records equal a finished run's for the frames journaled, and no more than a second
    // of frames is missing.
    void killedAnalysisIsRestored()
    {
        if (!QFile::exists(kRealVideo))
            QSKIP("the real drop video is not there");
        QList<QPair<qint64, int>> stored; // when, how many frames
        {
            Child child(user.path(), {QStringLiteral("--child-analyse"), kRealVideo});
            QElapsedTimer clock;
            clock.start();
            // Killed once it has measured for 0.6 s (the journal flushes every 0.25 s), or
            // near its end on a machine that measures faster.
            while (stored.isEmpty() || (stored.last().first - stored.first().first < 600 && stored.last().second < 2000)) {
                const QByteArray line = child.line(60000);
                QVERIFY2(line.startsWith("stored "), line.constData());
                stored << qMakePair(clock.elapsed(), line.mid(7).toInt());
            }
            child.process.kill();
            QVERIFY(child.process.waitForFinished(10000));
        }
        const int measured = stored.last().second;
        // Frames measured in the last second before the kill.
        int second_before = 0;
        for (const auto& [when, count] : stored)
            if (when < stored.last().first - 1000)
                second_before = count;
        const int per_second = measured - second_before;

        SimulatedCameras none;
        MainWindow window(nullptr, nullptr);
        const qsizetype shown = dialogs->shown().size();
        dialogs->answer(QMessageBox::Yes);
        window.main_window_presenter->offerRestore();
        QCOMPARE(dialogs->shown().size(), shown + 1);
        QCOMPARE(dialogs->shown().last().title, QStringLiteral("Restore Analysis?"));
        AnalysisSession* session = window.session;
        QCOMPARE(QString::fromStdString(session->contactRecord()->file_name), kRealVideo);
        const int journaled = session->unsavedResults();
        QVERIFY2(dialogs->shown().last().text.endsWith(QStringLiteral("(%1 frames)?").arg(journaled)),
                 qPrintable(dialogs->shown().last().text));
        qInfo("killed with %d frames measured (%d in the last second); %d restored, %d missing", measured, per_second,
              journaled, measured - journaled);
        QVERIFY(journaled > 0);
        QVERIFY2(measured - journaled <= per_second,
                 qPrintable(QStringLiteral("%1 of %2 missing, %3 a second").arg(measured - journaled).arg(measured).arg(per_second)));

        // The frames journaled, then the same analysis run to its end.
        QSet<int> frames;
        const nembra::NumberColumn& angles = session->contactRecord()->numbers("angle1");
        for (std::size_t i = 0; i < angles.size(); ++i)
            if (angles[i])
                frames.insert(int(i));
        const auto journaledFrame = [&frames](int frame) { return frames.contains(frame); };
        const QStringList restored = recordEntries(*session, journaledFrame);
        dialogs->answer(QMessageBox::Yes); // "Discard N unsaved results?"
        window.main_window_presenter->openFile(kRealVideo);
        QCOMPARE(session->unsavedResults(), 0);
        window.video_view->roi->setRegion(kRealRoi.topLeft(), kRealRoi.size());
        WholeVideoPresenter* run = window.whole_video_view->whole_video_presenter;
        window.analyse_whole_video_action->trigger();
        QVERIFY(spinUntil([run] { return !run->running(); }, 600000));
        QCOMPARE(recordEntries(*session, journaledFrame), restored);
        session->discardJournal();
    }
};

int main(int argc, char** argv)
{
    if (argc >= 2 && QByteArray(argv[1]).startsWith("--child-"))
        return childMain(argc, argv);
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    CrashRecoveryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "crash_recovery_test.moc"
