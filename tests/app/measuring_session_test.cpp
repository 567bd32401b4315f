// SPDX-License-Identifier: GPL-3.0-or-later
// The measuring session behind the main window, where frames and results could go wrong:
// a refused load, a failed read, a play-through that is not painted or has one thread to
// measure on, the controls and the pendant search while frames move, the camera's
// "Analyse Data" and Cancel during Analyse Whole Video, waits for workers that are still
// queued or never end, and the busy indicator of the pendant search.
#include "MediaFixtures.h"
#include "SyntheticDrop.h"
#include "gui/Logging.h"
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/VideoControlsPresenter.h"
#include "presenters/ViewFinderPresenter.h"
#include "presenters/WholeVideoPresenter.h"
#include "session/AnalysisSession.h"
#include "support/AnalysisViewHelpers.h"
#include "support/ConsoleLines.h"
#include "support/IndexedVideo.h"
#include "support/ScriptedDialogs.h"
#include "support/UserFolders.h"
#include "util/Multithreading.h"
#include "views/PendantDropSettingsView.h"
#include "views/VideoControlsView.h"
#include "views/VideoView.h"
#include "views/ViewFinderView.h"
#include "views/WholeVideoProgressView.h"
#include "widgets/LoadingGif.h"
#include "widgets/ROIBox.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <thread>

using namespace analysis_view_test;

namespace {

const QString kRealVideo = QStringLiteral(NEMBRA_REAL_DATA_DIR "/sessile-drop-analysis/Sample.avi");


} // namespace

class MeasuringSessionTest : public QObject, private WindowFixture {
    Q_OBJECT
private:
    TemporaryUserFolders user;
    QString dropVideo;
    nembra::synth::Roi dropRoi;
    QString pendantVideo;
    nembra::synth::Roi pendantRoi;

    VideoControlsView* controls() const { return window->video_controls(); }
    WholeVideoPresenter* wholeVideo() const { return window->whole_video_view->whole_video_presenter; }
    // Loads a file as File > Load does.
    void loadByChooser(const QString& path)
    {
        dialogs->answerPath(path);
        window->load_action->trigger();
    }
    void loadDropVideo()
    {
        loadByChooser(dropVideo);
        window->video_view->roi->setRegion(QPointF(dropRoi.x, dropRoi.y), QSizeF(dropRoi.width, dropRoi.height));
    }
    // The pendant drops, measured as pendant drops at 0.01 mm per pixel.
    void loadPendantVideo()
    {
        loadByChooser(pendantVideo);
        window->video_view->roi->setRegion(QPointF(pendantRoi.x, pendantRoi.y),
                                           QSizeF(pendantRoi.width, pendantRoi.height));
        window->analysis_types->setCurrentIndex(1);
        window->changeAnalysisType(1);
        window->pendant_settings_view->mm_per_pixel_spinbox->setValue(0.01);
    }
    // Waits until every measurement started has been stored.
    bool measurementsDone()
    {
        return QTest::qWaitFor(
            [this] {
                return window->session->analysisPool()->activeThreadCount() == 0
                    && window->session->measurementsInFlight() == 0;
            },
            30000);
    }
    bool playThrough()
    {
        controls()->play_button->click();
        if (!window->session->playing())
            return false;
        return QTest::qWaitFor([this] { return !window->session->playing(); }, 120000);
    }
    QStringList consoleTexts() const
    {
        QStringList texts;
        for (const ConsoleLine& line : consoleLines(*window))
            texts << line.text;
        return texts;
    }
    // nembra-ca's contact angles of frames first .. last of `video`, with the window's ROI.
    QList<QJsonObject> commandLine(const QString& video, int first, int last)
    {
        const nembra::RoiRect r = window->session->roi();
        QProcess cli;
        cli.start(QStringLiteral(NEMBRA_CLI_PATH),
                  {QStringLiteral("analyse"), video, QStringLiteral("--format"), QStringLiteral("jsonl"),
                   QStringLiteral("--frames"), QStringLiteral("%1:%2").arg(first).arg(last), QStringLiteral("--roi"),
                   QStringLiteral("%1,%2,%3,%4")
                       .arg(r.x, 0, 'g', 17)
                       .arg(r.y, 0, 'g', 17)
                       .arg(r.width, 0, 'g', 17)
                       .arg(r.height, 0, 'g', 17)});
        QList<QJsonObject> lines;
        if (!cli.waitForFinished(120000) || cli.exitCode() != 0)
            return lines;
        for (const QByteArray& line : cli.readAllStandardOutput().trimmed().split('\n'))
            lines << QJsonDocument::fromJson(line).object();
        return lines;
    }
    // Every frame of `video` from `first` to `last`: the window stored what nembra-ca gives,
    // and nothing for a frame nembra-ca could not measure.
    void verifyStoredLikeCommandLine(const QString& video, int first, int last)
    {
        const QList<QJsonObject> lines = commandLine(video, first, last);
        QCOMPARE(lines.size(), last - first + 1);
        const nembra::contExperiment& record = *window->session->contactRecord();
        QStringList differences;
        for (const QJsonObject& line : lines) {
            const int frame = line.value(QStringLiteral("framenum")).toInt();
            const bool failed = line.contains(QStringLiteral("error"));
            for (const char* key : {"angle1", "angle2"}) {
                const auto& entry = record.numbers(key).at(frame);
                if (failed) {
                    if (entry)
                        differences << QStringLiteral("frame %1: %2 stored, nembra-ca failed: %3")
                                           .arg(frame)
                                           .arg(key)
                                           .arg(line.value(QStringLiteral("error")).toString());
                    continue;
                }
                const double expected = line.value(QLatin1String(key)).toDouble();
                if (!entry)
                    differences << QStringLiteral("frame %1: no %2 stored, nembra-ca %3").arg(frame).arg(key).arg(expected);
                else if (nembra::toDouble(*entry) != expected)
                    differences << QStringLiteral("frame %1: %2 stored %3, nembra-ca %4")
                                       .arg(frame)
                                       .arg(key)
                                       .arg(nembra::toDouble(*entry))
                                       .arg(expected);
            }
        }
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QStringLiteral("; "))));
    }
    int shownIndex() const { return indexed_video::frameIndex(window->session->frame()); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(user.activate());
        QVERIFY(startWindow());
        // File after file is loaded over measured results: the user gives them up.
        dialogs->answerAlways(QStringLiteral("Discard Results?"), QMessageBox::Yes);
        dropVideo = folder.filePath(QStringLiteral("drops.avi"));
        QVERIFY(indexed_video::writeGreyVideo(dropVideo, media_fixtures::sessileFrames(16, 50.0, 4.0, {}, dropRoi)));

        nembra::synth::RenderStyle style;
        style.width = 480;
        style.height = 520;
        nembra::synth::PendantDrop drop;
        drop.apexRadiusPx = 80.0;
        drop.needleFraction = 0.5;
        std::vector<cv::Mat> frames;
        for (double b : {0.20, 0.24, 0.28}) {
            drop.b = b;
            nembra::synth::PendantTruth truth;
            frames.push_back(nembra::synth::renderPendant(drop, style, &truth));
            const double top = std::floor(truth.needleY) - 30.0;
            pendantRoi = {truth.roi.x, top, truth.roi.width, truth.roi.y + truth.roi.height - top};
        }
        pendantVideo = folder.filePath(QStringLiteral("pendant.avi"));
        QVERIFY(indexed_video::writeGreyVideo(pendantVideo, frames));
    }
    void cleanupTestCase() { stopWindow(); }
    void cleanup()
    {
        if (window->session->playing())
            controls()->stopVideo();
        QVERIFY(QTest::qWaitFor([this] { return !window->session->playing() && !wholeVideo()->running(); }, 30000));
        settleWindow();
        window->session->analysisPool()->setMaxThreadCount(QThread::idealThreadCount());
        window->analysis_types->setCurrentIndex(0);
        window->changeAnalysisType(0);
        window->showNormal();
    }

    // A load that is refused leaves file, frame, position, results and Analyse as they
    // were: Next then measures the frame after the one shown, and every stored angle is
    // nembra-ca's for its frame.
    void refusedLoadKeepsFileFrameAndResults_data()
    {
        QTest::addColumn<bool>("real");
        QTest::newRow("drawn drops, Motion-JPEG") << false;
        QTest::newRow("Sample.avi, MPEG-4") << true;
    }
    void refusedLoadKeepsFileFrameAndResults()
    {
        QFETCH(bool, real);
        if (real && !QFile::exists(kRealVideo))
            QSKIP("the real drop video is not there");
        const QString video = real ? kRealVideo : dropVideo;
        if (real)
            loadByChooser(video);
        else
            loadDropVideo();
        window->analyse_action->trigger();
        QVERIFY(measurementsDone());
        for (int i = 0; i < 10; ++i) {
            controls()->next_frame_button->click();
            QVERIFY(measurementsDone());
        }
        QCOMPARE(window->session->frameNumber(), 10);

        const QString damaged = folder.filePath(QStringLiteral("damaged.avi"));
        QFile file(damaged);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(5000, 'x'));
        file.close();
        loadByChooser(damaged);
        QCOMPARE(lastConsoleLine(*window),
                 (ConsoleLine{QStringLiteral("Could not load damaged.avi: Error in video load"), CONSOLE_RED}));
        QCOMPARE(QString::fromStdString(window->session->contactRecord()->file_name), video);
        QCOMPARE(window->session->frameNumber(), 10);
        QCOMPARE(controls()->frame_spinbox->value(), 10);
        const bool analyseKept = window->analyse_action->isChecked();

        controls()->next_frame_button->click();
        if (!window->analyse_action->isChecked())
            window->analyse_action->trigger();
        QVERIFY(measurementsDone());
        QCOMPARE(window->session->frameNumber(), 11);
        verifyStoredLikeCommandLine(video, 0, 11);
        QVERIFY(analyseKept);
    }

    // A failed read leaves the decoder at an unknown place: the next step seeks. (A file
    // cut short: its header still counts 12 frames.)
    void afterAFailedReadTheNextStepSeeks()
    {
        const QString video = folder.filePath(QStringLiteral("cut.avi"));
        QVERIFY(indexed_video::writeIndexedVideo(video, cv::Size(240, 120), 25.0, 12));
        const int readable = indexed_video::cutShort(video, 0.6);
        QVERIFY2(readable > 5 && readable < 11, qPrintable(QString::number(readable)));
        loadByChooser(video);
        controls()->frame_spinbox->setValue(3);
        QCOMPARE(shownIndex(), 3);

        controls()->last_frame_button->click();
        QCOMPARE(lastConsoleLine(*window), (ConsoleLine{QStringLiteral("Unable to read frame 11"), CONSOLE_RED}));
        QCOMPARE(window->session->frameNumber(), 3);
        for (int frame : {4, 5}) {
            controls()->next_frame_button->click();
            QCOMPARE(window->session->frameNumber(), frame);
            QCOMPARE(shownIndex(), frame);
        }
    }

    // The play-through goes on whether or not the window paints: minimised (or hidden)
    // it measures every frame, as nembra-ca does; so does Analyse Whole Video.
    void unpaintedRunMeasuresEveryFrame_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("wholeVideo");
        QTest::newRow("play-through, minimised") << false << false;
        QTest::newRow("play-through, hidden") << true << false;
        QTest::newRow("whole video, hidden") << true << true;
    }
    void unpaintedRunMeasuresEveryFrame()
    {
        QFETCH(bool, hidden);
        QFETCH(bool, wholeVideo);
        loadDropVideo();
        if (!wholeVideo) {
            window->analyse_action->trigger();
            QVERIFY(measurementsDone());
        }
        if (hidden)
            window->hide();
        else
            window->showMinimized();
        QTest::qWait(50);
        bool ran = false;
        if (wholeVideo) {
            window->analyse_whole_video_action->trigger();
            ran = QTest::qWaitFor([this] { return !this->wholeVideo()->running(); }, 60000);
        } else {
            ran = playThrough();
        }
        window->showNormal();
        QVERIFY(ran);
        QCOMPARE(window->session->frameNumber(), 15);
        QVERIFY(!consoleTexts().contains(QStringLiteral("Unable to update frame")));
        verifyStoredLikeCommandLine(dropVideo, 0, 15);
    }

    // With one thread to measure on (one processor), the play-through measures every
    // frame without waiting on itself.
    void playThroughOnOneThread()
    {
        loadDropVideo();
        window->session->analysisPool()->setMaxThreadCount(1);
        window->analyse_action->trigger();
        const int before = consoleLines(*window).size();
        QElapsedTimer timer;
        timer.start();
        QVERIFY(playThrough());
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(window->session->frameNumber(), 15);
        QVERIFY(!consoleTexts().mid(before).contains(QStringLiteral("Unable to update plot")));
        verifyStoredLikeCommandLine(dropVideo, 0, 15);
    }

    // Measurements slower than a frame's paint: the controls stay off and Stop stays
    // available for the whole play-through.
    void slowMeasurementsKeepTheControlsOff()
    {
        loadDropVideo();
        QThreadPool* pool = window->session->analysisPool();
        pool->setMaxThreadCount(1);
        // Each frame's measurement waits 300 ms behind a task started as the frame is asked for.
        const QMetaObject::Connection delayer = connect(controls()->frame_spinbox, &QSpinBox::valueChanged, this,
                                                        [pool] { pool->start([] { QThread::msleep(300); }); });
        window->analyse_action->trigger();
        QStringList faults;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] {
            if (!window->session->playing())
                return;
            VideoControlsView* c = controls();
            if (c->next_frame_button->isEnabled() || c->last_frame_button->isEnabled()
                || c->previous_frame_button->isEnabled() || c->first_frame_button->isEnabled()
                || c->frame_slider->isEnabled() || c->frame_spinbox->isEnabled())
                faults << QStringLiteral("a step control on at frame %1").arg(window->session->frameNumber());
            if (!c->play_button->isEnabled())
                faults << QStringLiteral("Stop off at frame %1").arg(window->session->frameNumber());
        });
        controls()->frame_spinbox->setValue(10);
        sampler.start(20);
        const bool played = playThrough();
        sampler.stop();
        disconnect(delayer);
        QVERIFY(played);
        QCOMPARE(faults, QStringList());
        QVERIFY(window->session->contactRecord()->numbers("angle1").at(15));
    }

    // Frames stepped while a pendant search runs: the search's result is stored for the
    // frame it measured, and the run ends as a successful fit.
    void steppingDuringAPendantSearch()
    {
        loadPendantVideo();
        QThreadPool* pool = window->session->analysisPool();
        pool->setMaxThreadCount(1);
        std::atomic<bool> release{false};
        pool->start([&release] {
            while (!release)
                QThread::msleep(5);
        });
        window->statusbar->clearMessage();
        window->analyse_action->trigger();
        controls()->next_frame_button->click();
        controls()->next_frame_button->click();
        release = true;
        QVERIFY(QTest::qWaitFor([this] { return !window->statusbar->currentMessage().isEmpty(); }, 30000));
        QVERIFY(measurementsDone());
        QCOMPARE(window->statusbar->currentMessage(), QStringLiteral("Successful Fit"));
        QCOMPARE(window->session->frameNumber(), 2);
        QVERIFY(window->session->pendantRecord()->resultAt(0));
        QVERIFY(!window->session->pendantRecord()->resultAt(2));
    }

    // The camera window's "Analyse Data" during Analyse Whole Video is refused like Load:
    // the run goes on and keeps its results.
    void analyseDataDuringAWholeVideoRun()
    {
        loadDropVideo();
        wholeVideo()->batch_interval_ms = 0;
        const QString other = folder.filePath(QStringLiteral("other.png"));
        QVERIFY(cv::imwrite(other.toStdString(), cv::Mat(60, 80, CV_8UC1, cv::Scalar(128))));
        bool asked = false;
        const QMetaObject::Connection trigger = connect(wholeVideo(), &WholeVideoPresenter::batchStored, this, [&] {
            if (asked)
                return;
            asked = true;
            window->main_window_presenter->vidfile = other;
            window->view_finder->goToAnalysis();
        });
        window->analyse_whole_video_action->trigger();
        QVERIFY(QTest::qWaitFor([this] { return !wholeVideo()->running(); }, 60000));
        disconnect(trigger);
        wholeVideo()->batch_interval_ms = 100;

        QVERIFY(asked);
        QCOMPARE(QString::fromStdString(window->session->contactRecord()->file_name), dropVideo);
        QCOMPARE(wholeVideo()->framesStored(), 16);
        const auto& angles = window->session->contactRecord()->numbers("angle1");
        for (int frame = 0; frame < 16; ++frame)
            QVERIFY2(angles.at(frame), qPrintable(QString::number(frame)));
        QVERIFY(consoleTexts().contains(
            QStringLiteral("Could not load other.png: Analyse Whole Video is running (cancel it first)")));
    }

    // Cancel stops the decoding, and the frames measured by then are stored: those in the
    // batch on its way included.
    void cancelKeepsTheFramesMeasured()
    {
        loadDropVideo();
        // Long batches: when Cancel comes, frames measured since the first batch wait in
        // the next one.
        wholeVideo()->batch_interval_ms = 400;
        std::optional<int> cancelledAt;
        const QMetaObject::Connection canceller =
            connect(wholeVideo(), &WholeVideoPresenter::batchStored, this, [&](int last) {
                if (cancelledAt)
                    return;
                cancelledAt = last;
                window->whole_video_view->cancel_button->click();
            });
        window->analyse_whole_video_action->trigger();
        QVERIFY(QTest::qWaitFor([this] { return !wholeVideo()->running(); }, 60000));
        disconnect(canceller);
        wholeVideo()->batch_interval_ms = 100;

        QVERIFY(cancelledAt);
        const std::optional<int> last = wholeVideo()->lastFrameStored();
        QVERIFY(last);
        QVERIFY2(*last > *cancelledAt, qPrintable(QStringLiteral("%1 after Cancel at %2").arg(*last).arg(*cancelledAt)));
        // The records hold the frames up to the last one stored; a frame past them has no
        // value either.
        const auto& angles = window->session->contactRecord()->numbers("angle1");
        QVERIFY(angles.size() >= std::size_t(*last) + 1);
        for (int frame = 0; frame < 16; ++frame) {
            const bool measured = std::size_t(frame) < angles.size() && angles[std::size_t(frame)].has_value();
            QVERIFY2(measured == (frame <= *last), qPrintable(QString::number(frame)));
        }
    }

    // The close waits for workers a limited time, logs those it gives up on, and goes on.
    void closeGivesUpOnAWorkerThatDoesNotEnd()
    {
        const QString log = user.path() + QStringLiteral("/close.log");
        Logging::configure(log);
        MainWindow closing(nullptr, nullptr);
        closing.main_window_presenter->close_wait_ms = 300;
        std::atomic<bool> release{false};
        closing.session->analysisPool()->start([&release] {
            while (!release)
                QThread::msleep(5);
        });
        dialogs->answer(QMessageBox::Yes);
        QElapsedTimer timer;
        timer.start();
        const bool closed = closing.close();
        const qint64 took = timer.elapsed();
        release = true;
        QVERIFY(closing.session->analysisPool()->waitForDone(10000));
        Logging::configure(QString());
        QVERIFY(closed);
        QVERIFY2(took < 5000, qPrintable(QString::number(took)));
        QVERIFY(closing.main_window_presenter->workAbandoned());
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(file.readAll())
                    .contains(QStringLiteral("[ WARNING]: Gave up waiting for 1 analysis workers after 0.3 s")));
    }

    // One busy indicator for every pendant search, not one more per search.
    void oneBusyIndicator()
    {
        loadPendantVideo();
        for (int run = 0; run < 3; ++run) {
            window->statusbar->clearMessage();
            window->analyse_action->trigger();
            QVERIFY(QTest::qWaitFor([this] { return !window->statusbar->currentMessage().isEmpty(); }, 30000));
            QVERIFY(measurementsDone());
        }
        QCOMPARE(window->findChildren<LoadingGif*>().size(), 1);
        QVERIFY(window->findChild<LoadingGif*>()->isHidden());
    }
};

QTEST_MAIN(MeasuringSessionTest)
#include "measuring_session_test.moc"
