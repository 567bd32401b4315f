// SPDX-License-Identifier: GPL-3.0-or-later
// The window and nembra-ca on the same frames, compared through the files they write: the
// file Save Analysis writes after a run in the window against nembra-ca --output (a picture,
// a pendant drop, a video played through), the binary threshold in a measurement, and videos
// with inter-coded frames (MPEG-4 Part 2 and H.264 with B-frames, made with ffmpeg) stepped
// through, sought backwards, played through and analysed whole.
#include "SyntheticDrop.h"
#include "gui/MainWindow.h"
#include "presenters/VideoControlsPresenter.h"
#include "presenters/WholeVideoPresenter.h"
#include "session/AnalysisSession.h"
#include "support/AnalysisViewHelpers.h"
#include "support/IndexedVideo.h"
#include "views/CannySliderView.h"
#include "views/PendantDropSettingsView.h"
#include "views/VideoControlsView.h"
#include "views/VideoView.h"
#include "views/WholeVideoProgressView.h"
#include "widgets/ROIBox.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QProcess>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>

#include <opencv2/imgcodecs.hpp>

#include <set>

using namespace analysis_view_test;

namespace {

using Frames = std::set<int>;

// The lines of a CSV file (each must end with CR LF) split into fields, quotes removed.
// Nothing when a line does not end with CR LF.
std::optional<QList<QStringList>> csvRows(const QByteArray& bytes)
{
    if (!bytes.endsWith("\r\n"))
        return std::nullopt;
    QList<QStringList> rows;
    const QString text = QString::fromUtf8(bytes);
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"')
                field += text.at(++i);
            else if (c == u'"')
                quoted = false;
            else
                field += c;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields << field;
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            fields << field;
            rows << fields;
            fields.clear();
            field.clear();
            ++i;
        } else if (c == u'\n' || c == u'\r') {
            return std::nullopt;
        } else {
            field += c;
        }
    }
    return rows;
}

// Where the window's saved analysis and nembra-ca's CSV of the same file differ, or an empty
// text: the same titles (nembra-ca's with its last column "Error" more), a line for every
// frame, the lines of the `measured` frames equal field for field (but "Error"; the frame
// number by value, as nembra-ca writes it whole where the saved table may write "0.0"), and
// no value on the other frames' lines of the saved file.
QString tableDifference(const QByteArray& saved, const QByteArray& commandLine, const Frames& measured)
{
    const auto app = csvRows(saved);
    const auto cli = csvRows(commandLine);
    if (!app || !cli)
        return QStringLiteral("a line without CR LF");
    if (app->isEmpty() || cli->isEmpty() || app->first() + QStringList{QStringLiteral("Error")} != cli->first())
        return QStringLiteral("titles: ") + (app->isEmpty() ? QString() : app->first().join(u','));
    if (app->size() != cli->size())
        return QStringLiteral("%1 lines saved, %2 from nembra-ca").arg(app->size()).arg(cli->size());
    for (qsizetype line = 1; line < app->size(); ++line) {
        const int frame = int(line - 1);
        const QStringList& a = app->at(line);
        const QStringList c = cli->at(line).mid(0, cli->at(line).size() - 1);
        const bool sameFrame = !a.isEmpty() && !c.isEmpty() && a.first().toDouble() == c.first().toDouble()
                               && c.first() == QString::number(frame);
        const bool same = sameFrame && a.mid(1) == c.mid(1);
        if (measured.contains(frame) ? !same : a.mid(2) != QStringList(a.size() - 2, QString()))
            return QStringLiteral("frame %1:\n  saved      %2\n  nembra-ca  %3")
                .arg(frame)
                .arg(a.join(u','), c.join(u','));
    }
    return {};
}

// Sessile drops of 50 + 2 i degrees on one substrate, 320 x 240; frame 4 shows no drop, so
// both tables have empty fields. `roi` becomes the ROI that holds every drop.
std::vector<cv::Mat> sessileSweep(int count, nembra::synth::Roi& roi)
{
    nembra::synth::RenderStyle style;
    style.width = 320;
    style.height = 240;
    nembra::synth::SessileDrop drop;
    drop.baseWidthPx = 120.0;
    std::vector<cv::Mat> frames;
    double tallest = 0.0;
    for (int i = 0; i < count; ++i) {
        drop.contactAngleDeg = 50.0 + 2.0 * i;
        nembra::synth::SessileTruth truth;
        cv::Mat grey = nembra::synth::renderSessile(drop, style, &truth);
        if (truth.heightPx > tallest) {
            tallest = truth.heightPx;
            roi = truth.roi;
        }
        if (i == 4)
            grey.setTo(style.background);
        frames.push_back(grey);
    }
    return frames;
}

} // namespace

class FrontEndsAgreeTest : public QObject, private WindowFixture {
    Q_OBJECT
private:
    static constexpr int kSweepFrames = 30;
    nembra::synth::Roi sweepRoi;
    std::vector<cv::Mat> sweep;
    int saves = 0;

    VideoView* view() const { return window->video_view; }
    VideoControlsView* controls() const { return window->video_controls(); }

    // File > Load, the chooser answered with `path`; then the ROI.
    void load(const QString& path, const nembra::synth::Roi& roi)
    {
        dialogs->answerPath(path);
        window->load_action->trigger();
        view()->roi->setRegion(QPointF(roi.x, roi.y), QSizeF(roi.width, roi.height));
    }
    void useType(int index)
    {
        window->analysis_types->setCurrentIndex(index);
        window->changeAnalysisType(index);
    }
    // Waits until every analysis worker is done and the signals they sent have been handled
    // (a pendant drop's search starts a second worker when it ends).
    static bool settled(MainWindow& window)
    {
        const QThreadPool* pool = window.session->analysisPool();
        for (int round = 0; round < 100; ++round) {
            if (!QTest::qWaitFor([pool] { return pool->activeThreadCount() == 0; }, 60000))
                return false;
            QTest::qWait(50);
            if (pool->activeThreadCount() == 0)
                return true;
        }
        return false;
    }
    bool playThrough()
    {
        controls()->play_button->click();
        VideoControlsPresenter* presenter = controls()->video_controls_presenter;
        return presenter->playThroughRunning()
               && QTest::qWaitFor([presenter] { return !presenter->playThroughRunning(); }, 120000);
    }
    bool analyseWholeVideo()
    {
        WholeVideoPresenter* presenter = window->whole_video_view->whole_video_presenter;
        window->analyse_whole_video_action->trigger();
        return presenter->running() && QTest::qWaitFor([presenter] { return !presenter->running(); }, 120000);
    }
    // File > Save Analysis into a new file; its bytes.
    QByteArray saveAnalysis()
    {
        const QString path = folder.filePath(QStringLiteral("saved %1.csv").arg(++saves));
        dialogs->answerPath(path);
        window->save_action->trigger();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // nembra-ca analyse `input` with the ROI and `extra`, its CSV file; empty when it failed.
    QByteArray commandLine(const QString& input, const nembra::synth::Roi& roi, const QStringList& extra = {})
    {
        const QString output = folder.filePath(QStringLiteral("nembra-ca %1.csv").arg(++saves));
        QProcess cli;
        cli.start(QStringLiteral(NEMBRA_CLI_PATH),
                  QStringList{QStringLiteral("analyse"), input, QStringLiteral("--roi"),
                              QStringLiteral("%1,%2,%3,%4")
                                  .arg(roi.x, 0, 'g', 17)
                                  .arg(roi.y, 0, 'g', 17)
                                  .arg(roi.width, 0, 'g', 17)
                                  .arg(roi.height, 0, 'g', 17),
                              QStringLiteral("--output"), output}
                      + extra);
        if (!cli.waitForFinished(120000) || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
            qWarning("nembra-ca: %s", cli.readAllStandardError().constData());
            return {};
        }
        QFile file(output);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Writes `frames` (grey) with ffmpeg; false when ffmpeg fails.
    bool encode(const std::vector<cv::Mat>& frames, const QString& path, const QStringList& codec)
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                 QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("gray"),
                                 QStringLiteral("-s"),
                                 QStringLiteral("%1x%2").arg(frames.front().cols).arg(frames.front().rows),
                                 QStringLiteral("-r"), QStringLiteral("25"), QStringLiteral("-i"), QStringLiteral("-")}
                         + codec + QStringList{QStringLiteral("-an"), path});
        if (!ffmpeg.waitForStarted(10000))
            return false;
        for (const cv::Mat& frame : frames)
            ffmpeg.write(reinterpret_cast<const char*>(frame.data), qint64(frame.total()));
        ffmpeg.closeWriteChannel();
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
            qWarning("ffmpeg: %s", ffmpeg.readAllStandardError().constData());
            return false;
        }
        return true;
    }
    // The picture types of a video's frames in order ("IBBP..."), as ffprobe reports them.
    static QString pictureTypes(const QString& path)
    {
        QProcess ffprobe;
        ffprobe.start(QStringLiteral("ffprobe"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                       QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("frame=pict_type"),
                       QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
        if (!ffprobe.waitForFinished(60000))
            return {};
        return QString::fromLatin1(ffprobe.readAllStandardOutput()).remove(u'\n');
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(startWindow());
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(),
                 "ffmpeg is not installed (tools/debian-packages.txt lists it)");
        sweep = sessileSweep(kSweepFrames, sweepRoi);
    }
    void cleanupTestCase() { stopWindow(); }
    void cleanup()
    {
        settled(*window);
        window->analyse_action->setChecked(false);
        window->bin_thresholding_action->setChecked(false);
        window->canny_view->binary_threshold_slider()->setValue(90);
        useType(0);
    }

    // Save Analysis after a measurement in the window writes what nembra-ca writes for the
    // same frames and settings: the same titles, number forms and values.
    void savedAnalysisMatchesTheCommandLine_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("contact angle, picture") << "contact picture";
        QTest::newRow("pendant drop, picture") << "pendant picture";
        QTest::newRow("contact angles, Motion-JPEG video played through") << "contact video";
    }
    void savedAnalysisMatchesTheCommandLine()
    {
        QFETCH(QString, kind);
        QString input;
        nembra::synth::Roi roi;
        QStringList extra;
        Frames measured{0};
        if (kind == QLatin1String("contact picture")) {
            nembra::synth::RenderStyle style;
            style.width = 640;
            style.height = 480;
            nembra::synth::SessileDrop drop;
            drop.contactAngleDeg = 75.0;
            drop.baseWidthPx = 260.0;
            nembra::synth::SessileTruth truth;
            input = folder.filePath(QStringLiteral("drop.png"));
            QVERIFY(cv::imwrite(input.toStdString(), nembra::synth::renderSessile(drop, style, &truth)));
            roi = truth.roi;
            load(input, roi);
            window->analyse_action->trigger();
            QVERIFY(settled(*window));
        } else if (kind == QLatin1String("pendant picture")) {
            nembra::synth::RenderStyle style;
            style.width = 480;
            style.height = 480;
            nembra::synth::PendantDrop drop;
            drop.b = 0.22;
            drop.apexRadiusPx = 80.0;
            nembra::synth::PendantTruth truth;
            input = folder.filePath(QStringLiteral("pendant.png"));
            QVERIFY(cv::imwrite(input.toStdString(), nembra::synth::renderPendant(drop, style, &truth)));
            roi = truth.roi;
            load(input, roi);
            useType(1);
            PendantDropSettingsView* settings = window->pendant_settings_view;
            settings->drop_density_spinbox->setValue(0.998);
            settings->air_density_spinbox->setValue(0.00126);
            settings->mm_per_pixel_spinbox->setValue(0.01);
            extra << QStringLiteral("--type") << QStringLiteral("pendant") << QStringLiteral("--drop-density")
                  << QString::number(settings->drop_density_spinbox->value(), 'g', 17)
                  << QStringLiteral("--air-density") << QString::number(settings->air_density_spinbox->value(), 'g', 17)
                  << QStringLiteral("--mm-per-pixel")
                  << QString::number(settings->mm_per_pixel_spinbox->value(), 'g', 17);
            window->analyse_action->trigger();
            QVERIFY(settled(*window));
        } else {
            input = folder.filePath(QStringLiteral("sweep.avi"));
            QVERIFY(indexed_video::writeGreyVideo(input, sweep));
            roi = sweepRoi;
            load(input, roi);
            window->analyse_action->trigger();
            QVERIFY(playThrough());
            QVERIFY(settled(*window));
            for (int frame = 0; frame < kSweepFrames; ++frame)
                measured.insert(frame);
        }

        const QByteArray saved = saveAnalysis();
        const QByteArray expected = commandLine(input, roi, extra);
        QVERIFY(!expected.isEmpty());
        const QString difference = tableDifference(saved, expected, measured);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // A single measured frame has no empty field: every number is written as a real.
        if (kind.endsWith(QLatin1String("picture")))
            QVERIFY2(saved.split('\n').at(1).startsWith("0.0,0.0,"), saved.constData());
    }

    // "Binary Thresholding" with the threshold slider measures what nembra-ca --binary
    // measures. A grey patch of background touches the drop's left flank (a shadow or a
    // reflection): its edge spoils the left fit, unless the threshold, set between the
    // patch's grey and the drop's, turns it into background.
    void binaryThresholdMatchesTheCommandLine()
    {
        nembra::synth::RenderStyle style;
        style.width = 640;
        style.height = 480;
        nembra::synth::SessileDrop drop;
        drop.contactAngleDeg = 70.0;
        drop.baseWidthPx = 260.0;
        nembra::synth::SessileTruth truth;
        cv::Mat picture = nembra::synth::renderSessile(drop, style, &truth);
        cv::Mat patch = picture(cv::Rect(cvRound(truth.leftContactX) - 40, 250, 60, 40));
        patch.setTo(150, patch > 200);
        const QString input = folder.filePath(QStringLiteral("patch.png"));
        QVERIFY(cv::imwrite(input.toStdString(), picture));
        const int threshold = 100;
        load(input, truth.roi);
        window->canny_view->binary_threshold_slider()->setValue(threshold);
        window->bin_thresholding_action->setChecked(true);
        window->analyse_action->trigger();
        QVERIFY(settled(*window));

        const QByteArray saved = saveAnalysis();
        const QByteArray thresholded =
            commandLine(input, truth.roi, {QStringLiteral("--binary"), QString::number(threshold)});
        const QString difference = tableDifference(saved, thresholded, {0});
        QVERIFY2(difference.isEmpty(), qPrintable(difference));

        // The threshold made the measurement: both angles near the drawn drop's with it, the
        // left one far off without it.
        const auto with = csvRows(thresholded);
        const auto without = csvRows(commandLine(input, truth.roi));
        QVERIFY(with && with->size() == 2 && without && without->size() == 2);
        const double expected = truth.angleAtRoiBottomDeg;
        for (const int column : {2, 3})
            QVERIFY2(std::abs(with->at(1).at(column).toDouble() - expected) < 2.0, thresholded.constData());
        QVERIFY2(std::abs(without->at(1).at(2).toDouble() - expected) > 10.0, qPrintable(without->at(1).join(u',')));
    }

    // Videos whose frames are coded from other frames, in another order than shown
    // (B-frames): stepping on (+1 reads on), seeking forwards and backwards across key
    // frames, a play-through and Analyse Whole Video each measure the frame they name, as
    // nembra-ca, which decodes every frame in order, measures it.
    void interCodedVideo_data()
    {
        QTest::addColumn<QStringList>("codec");
        QTest::addColumn<QString>("run");
        const QStringList mpeg4{"-c:v", "mpeg4", "-bf", "2", "-g", "12", "-q:v", "3"};
        const QStringList h264{"-c:v", "libx264", "-bf", "3", "-g", "12", "-crf", "18", "-pix_fmt", "yuv420p"};
        for (const auto& [name, codec] : {std::pair{"MPEG-4 Part 2", mpeg4}, std::pair{"H.264", h264}}) {
            QTest::addRow("%s, stepping and seeking", name) << codec << "steps";
            QTest::addRow("%s, play-through", name) << codec << "play";
            QTest::addRow("%s, Analyse Whole Video", name) << codec << "whole";
        }
    }
    void interCodedVideo()
    {
        QFETCH(QStringList, codec);
        QFETCH(QString, run);
        const QString video = folder.filePath(QStringLiteral("%1.avi").arg(codec.at(1)));
        if (!QFile::exists(video)) {
            QVERIFY(encode(sweep, video, codec));
            QVERIFY2(pictureTypes(video).contains(u'B'), qPrintable(pictureTypes(video)));
        }
        load(video, sweepRoi);
        QCOMPARE(controls()->frame_spinbox->maximum(), kSweepFrames - 1);

        Frames measured;
        if (run == QLatin1String("steps")) {
            window->analyse_action->trigger();
            QVERIFY(settled(*window));
            measured.insert(0);
            // Each step: the frame it goes to. Key frames are 0, 12 and 24.
            const std::vector<std::pair<QString, int>> steps{
                {"spin", 5},  {"next", 6},  {"next", 7},      {"previous", 6}, {"spin", 3},  {"spin", 14},
                {"spin", 11}, {"next", 12}, {"previous", 11}, {"spin", 26},    {"spin", 23}, {"last", 29},
                {"spin", 17}, {"first", 0}, {"next", 1}};
            for (const auto& [how, frame] : steps) {
                if (how == QLatin1String("next"))
                    controls()->next_frame_button->click();
                else if (how == QLatin1String("previous"))
                    controls()->previous_frame_button->click();
                else if (how == QLatin1String("first"))
                    controls()->first_frame_button->click();
                else if (how == QLatin1String("last"))
                    controls()->last_frame_button->click();
                else
                    controls()->frame_spinbox->setValue(frame);
                QCOMPARE(controls()->frame_spinbox->value(), frame);
                QVERIFY(settled(*window));
                measured.insert(frame);
            }
        } else {
            const int start = 3;
            controls()->frame_spinbox->setValue(start);
            if (run == QLatin1String("play")) {
                window->analyse_action->trigger();
                QVERIFY(playThrough());
            } else {
                QVERIFY(analyseWholeVideo());
            }
            QVERIFY(settled(*window));
            for (int frame = start; frame < kSweepFrames; ++frame)
                measured.insert(frame);
        }

        const QByteArray saved = saveAnalysis();
        const QByteArray expected = commandLine(video, sweepRoi);
        QVERIFY(!expected.isEmpty());
        const QString difference = tableDifference(saved, expected, measured);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
};

QTEST_MAIN(FrontEndsAgreeTest)
#include "front_ends_agree_test.moc"
