// SPDX-License-Identifier: GPL-3.0-or-later
// Loading pictures and videos into the main window: the new records, the first frame
// in grey, the state every load resets, the console lines, the file chooser and its
// start folder, and files that are rejected or cannot be read.
#include "GreyConversion.h"
#include "MediaKinds.h"
#include "SyntheticDrop.h"
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "session/AnalysisSession.h"
#include "support/AnalysisViewHelpers.h"
#include "support/ScriptedDialogs.h"
#include "util/Resources.h"
#include "views/Console.h"
#include "views/GraphView.h"
#include "views/PendantDropSettingsView.h"
#include "views/VideoView.h"
#include "widgets/AngleScatter.h"
#include "widgets/ImageViewBox.h"
#include "widgets/PlotItems.h"
#include "widgets/ROIBox.h"
#include "widgets/SignalImageItem.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QThreadPool>
#include <QTime>
#include <QTimer>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <variant>

#include <fcntl.h>
#include <unistd.h>

using namespace analysis_view_test;

namespace {

const QColor kGreen(0, 150, 57);
const QColor kRed(172, 27, 44);

// One console line split into its time stamp prefix, its text and the text's colour
// (invalid when the text carries no colour).
// Frames of distinct grey levels with a bright square whose place moves, so that no
// two frames decode alike.
cv::Mat videoFrame(int index, cv::Size size)
{
    cv::Mat frame(size, CV_8UC3, cv::Scalar(40 + 30 * index, 60 + 20 * index, 200 - 25 * index));
    cv::rectangle(frame, cv::Rect(8 + 16 * index, 8, 16, 16), cv::Scalar(255, 255, 255), cv::FILLED);
    return frame;
}

// Writes a Motion-JPEG AVI of `count` frames; false when no writer takes the rate.
bool writeVideo(const QString& path, int count, double fps, cv::Size size)
{
    cv::VideoWriter writer;
    try {
        writer.open(path.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, size);
    } catch (const cv::Exception&) {
        return false;
    }
    if (!writer.isOpened())
        return false;
    for (int i = 0; i < count; ++i)
        writer.write(videoFrame(i, size));
    return true;
}

// Clears the frame rate in an AVI file's headers, as some software writes them: the main
// header's time per frame and the video stream's rate. False when the headers are not found.
bool clearFrameRate(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const qsizetype main = bytes.indexOf("avih");
    const qsizetype stream = bytes.indexOf("strh");
    if (main < 0 || stream < 0)
        return false;
    // Each chunk's data follows its code and size; the stream's rate follows 24 bytes of
    // type, handler, flags, priority, language, initial frames and scale.
    const char zero[4] = {};
    bytes.replace(main + 8, 4, zero, 4);        // dwMicroSecPerFrame
    bytes.replace(stream + 8 + 24, 4, zero, 4); // dwRate
    return file.seek(0) && file.write(bytes) == bytes.size();
}

// A colour picture of noise, so that the grey conversion's weights matter at every pixel.
cv::Mat colourNoise(cv::Size size)
{
    cv::Mat picture(size, CV_8UC3);
    cv::RNG rng(11);
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    return picture;
}

// Sends what the process writes to its standard error (the file descriptor, so that C
// libraries are caught too) into a file until text() is called or the object is gone.
class StandardErrorCapture {
public:
    explicit StandardErrorCapture(const QString& file)
        : file_(file)
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int target = ::open(file.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (saved_ >= 0 && target >= 0)
            ::dup2(target, STDERR_FILENO);
        if (target >= 0)
            ::close(target);
    }
    ~StandardErrorCapture() { restore(); }
    QString text()
    {
        restore();
        QFile captured(file_);
        return captured.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(captured.readAll()) : QString();
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QString file_;
    int saved_ = -1;
};

} // namespace

class MediaLoadingTest : public QObject, private analysis_view_test::WindowFixture {
    Q_OBJECT
private:
    QTemporaryDir cache;

    MainWindowPresenter* presenter() const { return window->main_window_presenter; }
    VideoView* view() const { return window->video_view; }
    nembra::contExperiment& record() const { return *window->session->contactRecord(); }
    QString path(const QString& name) const { return folder.filePath(name); }
    QRectF storedRoi() const
    {
        const nembra::RoiRect r = window->session->roi();
        return QRectF(r.x, r.y, r.width, r.height);
    }

    int consoleLines() const { return window->console->console_edit->document()->blockCount(); }
    // The console lines added since line `from`, as text and colour.
    QList<std::pair<QString, QColor>> linesSince(int from) const
    {
        QList<std::pair<QString, QColor>> lines;
        for (const ConsoleLine& line : ::consoleLines(*window).mid(from))
            lines << std::make_pair(line.text, line.colour);
        return lines;
    }

    void load(const QString& file)
    {
        presenter()->vidfile = file;
        presenter()->loadFile();
    }

    // Loads a drawn sessile drop as drop.png and measures it with "Analyse", so that the
    // loaded file has a stored result, an entry in the graph and a picture.
    void loadMeasuredDrop()
    {
        nembra::synth::RenderStyle style;
        style.width = 800;
        style.height = 600;
        nembra::synth::SessileDrop drop;
        drop.contactAngleDeg = 60.0;
        drop.baseWidthPx = 300.0;
        nembra::synth::SessileTruth truth;
        const cv::Mat picture = nembra::synth::renderSessile(drop, style, &truth);
        QVERIFY(loadPicture(*window, picture, folder.path(), QStringLiteral("drop.png")));
        view()->roi->setRegion(QPointF(truth.roi.x, truth.roi.y), QSizeF(truth.roi.width, truth.roi.height));
        window->analyse_action->trigger();
        QVERIFY(window->analyse_action->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(window->session->analysisPool()->activeThreadCount() == 0, 20000);
        QTest::qWait(50);
        QVERIFY(record().numbers("angle1").at(0));
        QCOMPARE(window->graph_view->leftscatter->points().size(), 1);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // An empty cache: a video back end that keeps a plug-in registry there (GStreamer)
        // has to build it during the first failed open, as on a freshly installed machine.
        QVERIFY(cache.isValid());
        qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
        QVERIFY(startWindow());
        // File after file is loaded over measured results: the user gives them up.
        dialogs->answerAlways(QStringLiteral("Discard Results?"), QMessageBox::Yes);
    }
    void cleanupTestCase() { stopWindow(); }
    void cleanup() { settleWindow(); }

    // A damaged video is refused by the FFmpeg reader alone: its one red line, and
    // nothing from another back end on standard error (GStreamer, when its plug-ins are
    // installed, prints critical warnings while it builds its registry and can hang).
    void damagedVideoIsReadByFfmpegOnly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("keptBytes"); // of a good video; 0 for a text file
        QTest::newRow("text named .avi") << "words.avi" << 0;
        QTest::newRow("video cut to 2 KB") << "cut.avi" << 2048;
    }
    void damagedVideoIsReadByFfmpegOnly()
    {
        QFETCH(QString, name);
        QFETCH(int, keptBytes);
        const QString file = path(name);
        QByteArray bytes = "not a video\n";
        if (keptBytes > 0) {
            const QString whole = path(QStringLiteral("whole.avi"));
            QVERIFY(writeVideo(whole, 10, 30.0, cv::Size(160, 120)));
            QFile source(whole);
            QVERIFY(source.open(QIODevice::ReadOnly));
            bytes = source.read(keptBytes);
            source.close();
            QFile::remove(whole);
        }
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        QCOMPARE(damaged.write(bytes), qint64(bytes.size()));
        damaged.close();

        // OpenCV's warnings on, so that a back end tried after FFmpeg shows itself.
        const cv::utils::logging::LogLevel level = cv::utils::logging::getLogLevel();
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_WARNING);
        const auto restoreLevel = qScopeGuard([level] { cv::utils::logging::setLogLevel(level); });
        const int before = consoleLines();
        StandardErrorCapture standardError(path(QStringLiteral("stderr.txt")));
        load(file);
        const QString written = standardError.text();
        QVERIFY2(!written.contains(QStringLiteral("GStreamer"), Qt::CaseInsensitive), qPrintable(written));
        // GStreamer builds its plug-in registry in the cache folder when it starts.
        QVERIFY2(QDir(cache.path()).isEmpty(), qPrintable(QDir(cache.path()).entryList().join(u' ')));
        QCOMPARE(linesSince(before).last(),
                 std::make_pair(QStringLiteral("Could not load ") + name + QStringLiteral(": Error in video load"), kRed));
    }

    // A good file of each accepted kind: the records it builds, the first frame in grey,
    // and everything a load resets, whatever state the window was left in.
    void loadsMedia_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("frames");
        QTest::addColumn<double>("fps");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRectF>("roi");
        QTest::addColumn<bool>("noRate"); // the AVI header says nothing of the frame rate
        QTest::newRow("png") << "drop.png" << 1 << 0.0 << QSize(320, 240) << QRectF(80, 60, 160, 120) << false;
        QTest::newRow("upper-case JPG") << "photo.JPG" << 1 << 0.0 << QSize(200, 150) << QRectF(50, 37.5, 100, 75)
                                        << false;
        QTest::newRow("jpeg, odd size") << "side.jpeg" << 1 << 0.0 << QSize(121, 81)
                                        << QRectF(30.25, 20.25, 60.5, 40.5) << false;
        QTest::newRow("mixed-case Png") << "pic.Png" << 1 << 0.0 << QSize(64, 48) << QRectF(16, 12, 32, 24) << false;
        QTest::newRow("avi at 30 fps") << "clip.avi" << 5 << 30.0 << QSize(160, 120) << QRectF(40, 30, 80, 60) << false;
        QTest::newRow("upper-case AVI") << "DROP.AVI" << 4 << 30.0 << QSize(160, 120) << QRectF(40, 30, 80, 60)
                                        << false;
        QTest::newRow("avi of one frame") << "single.avi" << 1 << 30.0 << QSize(160, 120) << QRectF(40, 30, 80, 60)
                                          << false;
        // FFmpeg reads such a header as 25 frames per second (and says the file comes from
        // broken software); the window takes the rate FFmpeg gives.
        QTest::newRow("avi without a frame rate") << "norate.avi" << 3 << 25.0 << QSize(160, 120)
                                                  << QRectF(40, 30, 80, 60) << true;
    }
    void loadsMedia()
    {
        QFETCH(QString, name);
        QFETCH(int, frames);
        QFETCH(double, fps);
        QFETCH(QSize, size);
        QFETCH(QRectF, roi);
        QFETCH(bool, noRate);
        const QString file = path(name);
        const cv::Size cvSize(size.width(), size.height());
        const bool isVideo = name.endsWith(QLatin1String(".avi"), Qt::CaseInsensitive);

        // The grey frame 0 as OpenCV decodes the file on its own.
        cv::Mat expected;
        if (isVideo) {
            QVERIFY(writeVideo(file, frames, noRate ? 30.0 : fps, cvSize));
            if (noRate)
                QVERIFY(clearFrameRate(file));
            cv::VideoCapture capture(file.toStdString(), cv::CAP_FFMPEG);
            QVERIFY(capture.isOpened());
            QCOMPARE(capture.get(cv::CAP_PROP_FPS), fps);
            QCOMPARE(int(capture.get(cv::CAP_PROP_FRAME_COUNT)), frames);
            cv::Mat first;
            QVERIFY(capture.read(first));
            expected = nembra::toGrey(first);
        } else {
            QVERIFY(cv::imwrite(file.toStdString(), colourNoise(cvSize)));
            expected = nembra::toGrey(cv::imread(file.toStdString()));
        }

        // Leave the window in a state that the load must undo ("Analyse" last, so that
        // nothing is measured before the load).
        window->baseline_spinbox->setValue(3.5);
        window->show_edges_action->trigger();
        QVERIFY(presenter()->toggle_canny);
        view()->roi->setRegion(QPointF(1, 2), QSizeF(3, 4));
        window->analyse_action->setChecked(true);

        // A timer that comes due during the load: it fires while a video loads (the
        // window keeps painting) and sees Load disabled then.
        bool fired = false;
        bool loadEnabledMeanwhile = true;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [&] {
            fired = true;
            loadEnabledMeanwhile = window->load_action->isEnabled();
        });
        timer.start(20);
        const int before = consoleLines();
        const QString timeBefore = QTime::currentTime().toString(QStringLiteral("HH:mm: "));
        load(file);
        const QString timeAfter = QTime::currentTime().toString(QStringLiteral("HH:mm: "));
        if (isVideo) {
            QVERIFY(fired);
            QVERIFY(!loadEnabledMeanwhile);
        }
        QVERIFY(window->load_action->isEnabled());

        // The records.
        QCOMPARE(QString::fromStdString(record().file_name), file);
        QCOMPARE(record().file_type, isVideo ? 0 : 1);
        QCOMPARE(record().length, frames);
        QCOMPARE(record().width, size.width());
        QCOMPARE(record().height, size.height());
        const double interval = fps > 0 ? 1.0 / fps : 0.0;
        QVERIFY(std::abs(nembra::toDouble(record().interval) - interval) < 1e-12);
        if (interval == 0.0)
            QVERIFY(std::holds_alternative<std::int64_t>(record().interval));
        // The columns hold frame 0, the frame read; the times of the others are known.
        const nembra::NumberColumn& times = record().numbers("time");
        QCOMPARE(int(times.size()), 1);
        QVERIFY(times.front() && nembra::toDouble(*times.front()) == 0.0);
        QVERIFY(std::abs(nembra::toDouble(record().times.at(frames - 1)) - (frames - 1) * interval) < 1e-9);
        QCOMPARE(window->session->pendantRecord()->framecount, frames);
        QCOMPARE(window->session->pendantRecord()->m_per_pixel,
                 window->pendant_settings_view->mm_per_pixel_spinbox->value() / 1000.0);
        if (isVideo)
            QVERIFY(window->session->isVideo());

        // Frame 0 in grey, shown unrotated.
        QVERIFY(samePixels(window->session->frame(), expected));
        QVERIFY(samePixels(toMat(view()->main_viewer->image()), expected));

        // What every load resets.
        QCOMPARE(window->baseline_spinbox->value(), 0.0);
        QVERIFY(!window->analyse_action->isChecked());
        QVERIFY(!window->show_edges_action->isChecked());
        QVERIFY(!presenter()->toggle_canny);
        QVERIFY(view()->threshimg->isEmpty());
        QCOMPARE(view()->roi->region(), roi);
        QCOMPARE(storedRoi(), roi);
        QCOMPARE(view()->roi->maxBounds(), QRectF(0, 0, size.width(), size.height()));
        // The view fits the new frame: all of it, touching the view's edges on one side.
        const QRectF range = view()->view->viewRange();
        QVERIFY2(range.adjusted(-0.5, -0.5, 0.5, 0.5).contains(QRectF(0, 0, size.width(), size.height())),
                 qPrintable(QStringLiteral("%1, %2, %3 x %4").arg(range.x()).arg(range.y()).arg(range.width()).arg(range.height())));
        QVERIFY2(std::abs(range.width() - size.width()) < 1 || std::abs(range.height() - size.height()) < 1,
                 qPrintable(QStringLiteral("%1 x %2").arg(range.width()).arg(range.height())));
        QVERIFY(window->windowTitle().endsWith(QStringLiteral(" - ") + name));

        // The console: "Loading File" and "Load Complete" in green, time-stamped.
        QCOMPARE(linesSince(before),
                 (QList<std::pair<QString, QColor>>{{"Loading File", kGreen}, {"Load Complete", kGreen}}));
        for (int i = before; i < consoleLines(); ++i) {
            const QString prefix = window->console->console_edit->document()->findBlockByNumber(i).text().left(7);
            QVERIFY2(prefix == timeBefore || prefix == timeAfter, qPrintable(prefix));
        }
    }

    // A video shows frame 0 although the load reads further into the file.
    void videoShowsFrameZero()
    {
        const QString file = path(QStringLiteral("frames.avi"));
        QVERIFY(writeVideo(file, 4, 30.0, cv::Size(160, 120)));
        cv::VideoCapture capture(file.toStdString());
        cv::Mat first, second;
        QVERIFY(capture.read(first) && capture.read(second));
        QVERIFY(!samePixels(nembra::toGrey(first), nembra::toGrey(second)));

        load(file);
        QVERIFY(window->session->isVideo());
        QVERIFY(samePixels(window->session->frame(), nembra::toGrey(first)));
    }

    // A real recording (MPEG-4 in AVI, 768 x 576, 25 fps, 2301 frames).
    void realVideo()
    {
        const QString file = QStringLiteral(NEMBRA_REAL_DATA_DIR "/sessile-drop-analysis/Sample.avi");
        if (!QFile::exists(file))
            QSKIP("real video not present");
        cv::VideoCapture capture(file.toStdString());
        cv::Mat first;
        QVERIFY(capture.read(first));

        load(file);
        QCOMPARE(QString::fromStdString(record().file_name), file);
        QCOMPARE(record().length, 2301);
        QCOMPARE(record().width, 768);
        QCOMPARE(record().height, 576);
        QVERIFY(std::abs(nembra::toDouble(record().interval) - 0.04) < 1e-12);
        QVERIFY(samePixels(window->session->frame(), nembra::toGrey(first)));
        QCOMPARE(view()->roi->region(), QRectF(192, 144, 384, 288));
        QVERIFY(window->windowTitle().endsWith(QStringLiteral(" - Sample.avi")));
    }

    // The grey conversion weighs the channels as decoded (blue, green, red) with 0.299,
    // 0.587 and 0.114.
    void greyConversion_data()
    {
        QTest::addColumn<bool>("sixteenBit");
        QTest::addColumn<int>("blue");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("grey");
        QTest::newRow("blue only") << false << 255 << 0 << 0 << 76;
        QTest::newRow("green only") << false << 0 << 255 << 0 << 150;
        QTest::newRow("red only") << false << 0 << 0 << 255 << 29;
        QTest::newRow("16-bit blue only") << true << 255 << 0 << 0 << 76;
    }
    void greyConversion()
    {
        QFETCH(bool, sixteenBit);
        QFETCH(int, blue);
        QFETCH(int, green);
        QFETCH(int, red);
        QFETCH(int, grey);
        // 16-bit channels at 257 times the 8-bit value decode to that value.
        const int scale = sixteenBit ? 257 : 1;
        const cv::Mat picture(30, 40, sixteenBit ? CV_16UC3 : CV_8UC3,
                              cv::Scalar(blue * scale, green * scale, red * scale));
        const QString file = path(QStringLiteral("colour.png"));
        QVERIFY(cv::imwrite(file.toStdString(), picture));
        load(file);
        QCOMPARE(window->session->frame().type(), CV_8UC1);
        QCOMPARE(window->session->frame().size(), cv::Size(40, 30));
        QCOMPARE(cv::countNonZero(window->session->frame() != grey), 0);
    }

    // Load through the chooser: its caption, filter and start folder (the home folder
    // first, then the folder of the last chosen file), and a cancelled choice.
    void chooser()
    {
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("one")) && QDir(folder.path()).mkpath(QStringLiteral("two")));
        const QString first = path(QStringLiteral("one/a.png"));
        const QString second = path(QStringLiteral("two/b.png"));
        QVERIFY(cv::imwrite(first.toStdString(), colourNoise(cv::Size(64, 48))));
        QVERIFY(cv::imwrite(second.toStdString(), colourNoise(cv::Size(80, 60))));
        presenter()->load_dir.reset();

        const QStringList answers{first, second, QString()};
        const QStringList startFolders{QDir::homePath(), path(QStringLiteral("one")), path(QStringLiteral("two"))};
        for (int i = 0; i < answers.size(); ++i) {
            dialogs->answerPath(answers[i]);
            const qsizetype shown = dialogs->shown().size();
            const int before = consoleLines();
            const cv::Mat frame = window->session->frame();
            const QString title = window->windowTitle();
            window->load_action->trigger();

            QCOMPARE(dialogs->shown().size(), shown + 1);
            const ScriptedDialogs::Shown& chooser = dialogs->shown().last();
            QCOMPARE(chooser.kind, ScriptedDialogs::Kind::OpenFileName);
            QCOMPARE(chooser.title, QStringLiteral("Select Video or Image File"));
            // Every accepted type, in both letter cases (a native dialog may match names as written).
            QCOMPARE(chooser.filter, QString::fromStdString(nembra::openDialogFilter()));
            QVERIFY(chooser.filter.startsWith(QStringLiteral("Video and image files (*.avi *.AVI *.mp4 *.MP4 ")));
            for (const QString& pattern : {QStringLiteral("*.bmp *.BMP"), QStringLiteral("*.tif *.TIF *.tiff *.TIFF"),
                                           QStringLiteral("*.cine *.CINE"), QStringLiteral("*.png *.PNG")})
                QVERIFY2(chooser.filter.section(QStringLiteral(";;"), 0, 0).contains(pattern), qPrintable(pattern));
            QCOMPARE(chooser.parent, static_cast<QWidget*>(window.get()));
            QCOMPARE(chooser.directory, startFolders[i]);
            if (answers[i].isEmpty()) {
                // Cancelled: one red line, nothing else changes.
                QCOMPARE(linesSince(before), (QList<std::pair<QString, QColor>>{{"Load cancelled", kRed}}));
                QCOMPARE(QString::fromStdString(record().file_name), second);
                QCOMPARE(window->session->frame().data, frame.data);
                QCOMPARE(window->windowTitle(), title);
                QCOMPARE(presenter()->load_dir.value_or(QString()), path(QStringLiteral("two")));
            } else {
                QCOMPARE(QString::fromStdString(record().file_name), answers[i]);
                QCOMPARE(presenter()->load_dir.value_or(QString()), QFileInfo(answers[i]).path());
            }
        }
        QVERIFY(dialogs->allAnswersUsed());
    }

    // A file that is rejected or cannot be read: a red line that says why, no "Load
    // Complete", no title change, and the file loaded before stays with its results and
    // picture, ready for the next command.
    void failedLoadKeepsThePreviousFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content"); // "video", "picture", "text" or "" (no file)
        QTest::addColumn<QString>("message");
        QTest::newRow("no extension") << "picture" << "picture" << "Not acceptable file type";
        QTest::newRow("picture named .gif") << "drop.gif" << "picture" << "Not acceptable file type";
        QTest::newRow("text named .png") << "notes.png" << "text" << "Could not load notes.png: not a PNG, JPEG, BMP or TIFF picture";
        QTest::newRow("missing .jpg") << "gone.jpg" << "" << "Could not load gone.jpg: no such file";
        QTest::newRow("text named .avi") << "notes.avi" << "text" << "Could not load notes.avi: Error in video load";
        QTest::newRow("missing .avi") << "gone.avi" << "" << "Could not load gone.avi: Error in video load: no such file";
    }
    void failedLoadKeepsThePreviousFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, content);
        QFETCH(QString, message);
        const QString file = path(name);
        QFile::remove(file);
        if (content == QLatin1String("video")) {
            const QString written = path(QStringLiteral("written.avi"));
            QFile::remove(written);
            QVERIFY(writeVideo(written, 4, 30.0, cv::Size(160, 120)));
            QVERIFY(QFile::rename(written, file));
        } else if (content == QLatin1String("picture")) {
            QVERIFY(cv::imwrite(path(QStringLiteral("written.png")).toStdString(), colourNoise(cv::Size(64, 48))));
            QFile::remove(file);
            QVERIFY(QFile::rename(path(QStringLiteral("written.png")), file));
        } else if (content == QLatin1String("text")) {
            QFile text(file);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("not a picture\n");
        }

        loadMeasuredDrop();
        if (QTest::currentTestFailed())
            return;
        const std::string previous = record().file_name;
        const double angle = nembra::toDouble(*record().numbers("angle1").at(0));
        const cv::Mat frame = window->session->frame().clone();
        const QString title = window->windowTitle();
        const QRectF roi = storedRoi();
        const int before = consoleLines();

        load(file);

        QCOMPARE(linesSince(before),
                 (QList<std::pair<QString, QColor>>{{"Loading File", kGreen}, {message, kRed}}));
        QCOMPARE(window->windowTitle(), title);
        QVERIFY(window->load_action->isEnabled());
        QCOMPARE(record().file_name, previous);
        QCOMPARE(storedRoi(), roi);
        QVERIFY(record().numbers("angle1").at(0));
        QCOMPARE(nembra::toDouble(*record().numbers("angle1").at(0)), angle);
        QCOMPARE(window->graph_view->leftscatter->points().size(), 1);
        QVERIFY(samePixels(window->session->frame(), frame));
        QVERIFY(samePixels(toMat(view()->main_viewer->image()), frame));

        // Analyse is as it was (on), and the previous file can be measured again at once.
        QVERIFY(window->analyse_action->isChecked());
        window->analyse_action->trigger();
        window->analyse_action->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(window->session->analysisPool()->activeThreadCount() == 0, 20000);
        QTest::qWait(50);
        QVERIFY(record().numbers("angle1").at(0));
        QCOMPARE(window->graph_view->leftscatter->points().size(), 1);
    }

    // Two loads of pictures of the same size with the box left where the first load put
    // it: the second load's records measure the region the box shows, as does Reset ROI
    // when the record holds another region than the box.
    void storedRoiFollowsTheBox()
    {
        for (const QString& name : {QStringLiteral("first.png"), QStringLiteral("second.png")}) {
            QVERIFY(cv::imwrite(path(name).toStdString(), colourNoise(cv::Size(320, 240))));
            load(path(name));
            QCOMPARE(QString::fromStdString(record().file_name), path(name));
            QCOMPARE(view()->roi->region(), QRectF(80, 60, 160, 120));
            QCOMPARE(storedRoi(), view()->roi->region());
            QCOMPARE(record().roiImage(0).size(), cv::Size(160, 120));
        }

        record().setROI({10.0, 20.0, 30.0, 40.0});
        window->reset_roi_action->trigger();
        QCOMPARE(view()->roi->region(), QRectF(80, 60, 160, 120));
        QCOMPARE(storedRoi(), view()->roi->region());
        QCOMPARE(record().roiImage(0).size(), cv::Size(160, 120));
    }

};

QTEST_MAIN(MediaLoadingTest)
#include "media_loading_test.moc"
