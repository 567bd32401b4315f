// SPDX-License-Identifier: GPL-3.0-or-later
// The window and nembra-ca on the same frames, compared through the files they write: the
// file Save Analysis writes after a run in the window against nembra-ca --output (a picture,
// a pendant drop, a video played through), the binary threshold in a measurement, and videos
// with inter-coded frames (MPEG-4 Part 2 and H.264 with B-frames, made with ffmpeg) stepped
// through, sought backwards, played through and analysed whole.
#include "MediaFixtures.h"
#include "SyntheticDrop.h"
#include "gui/MainWindow.h"
#include "session/AnalysisSession.h"
#include "support/AnalysisViewHelpers.h"
#include "support/FrontEnds.h"
#include "support/IndexedVideo.h"
#include "views/CannySliderView.h"
#include "views/PendantDropSettingsView.h"
#include "views/VideoControlsView.h"
#include "views/VideoView.h"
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

using namespace analysis_view_test;

using front_ends::analyseWholeVideo;
using front_ends::csvRows;
using front_ends::Frames;
using front_ends::playThrough;
using front_ends::settled;
using front_ends::tableDifference;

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
    QByteArray saveAnalysis()
    {
        return front_ends::saveAnalysis(*window, *dialogs, folder.filePath(QStringLiteral("saved %1.csv").arg(++saves)));
    }
    QByteArray commandLine(const QString& input, const nembra::synth::Roi& roi, const QStringList& extra = {})
    {
        return front_ends::commandLineTable(input, roi, extra,
                                            folder.filePath(QStringLiteral("nembra-ca %1.csv").arg(++saves)));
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
        // Frame 4 shows no drop, so both tables have empty fields.
        sweep = media_fixtures::sessileFrames(kSweepFrames, 50.0, 2.0, {4}, sweepRoi, {320, 240});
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
            QVERIFY(playThrough(*window));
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
            std::vector<std::string> options;
            for (const QString& option : codec)
                options.push_back(option.toStdString());
            QVERIFY(media_fixtures::encodeWithFfmpeg(video.toStdString(), sweep, options));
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
                QVERIFY(playThrough(*window));
            } else {
                QVERIFY(analyseWholeVideo(*window));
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
