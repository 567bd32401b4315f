// SPDX-License-Identifier: GPL-3.0-or-later
// Tools > "Analyse Whole Video": the records it fills against a play-through's and
// against nembra-ca's (both analysis types), the failed frames in one window, Cancel
// keeping the frames done, a video cut short, and closing the window during a run.
#include "MediaFixtures.h"
#include "SyntheticDrop.h"
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/VideoControlsPresenter.h"
#include "presenters/VideoViewPresenter.h"
#include "presenters/WholeVideoPresenter.h"
#include "session/AnalysisSession.h"
#include "support/AnalysisViewHelpers.h"
#include "support/IndexedVideo.h"
#include "support/RecordEntries.h"
#include "support/ScriptedDialogs.h"
#include "support/UserFolders.h"
#include "views/CannySliderView.h"
#include "views/GraphView.h"
#include "views/PendantDropSettingsView.h"
#include "views/VideoControlsView.h"
#include "views/VideoView.h"
#include "views/WholeVideoProgressView.h"
#include "widgets/AngleScatter.h"
#include "widgets/MessageDialog.h"
#include "widgets/ROIBox.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QSlider>
#include <QTest>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <variant>

using namespace analysis_view_test;


class WholeVideoTest : public QObject, private analysis_view_test::WindowFixture {
    Q_OBJECT
private:
    // The close at the end saves the settings: into a home folder of the test's own.
    TemporaryUserFolders user;
    QString dropVideo;  // 12 drops; frames 4 and 7 blank
    QString longVideo;  // 40 drops, none blank
    QString pendantVideo;
    nembra::synth::Roi dropRoi, longRoi, pendantRoi;
    static constexpr int kDropFrames = 12;
    // Starting past 0 means results have to land under their own frame number, not under their
    // position in the run. Frames 2 to 11 make 10 frames, of which the two blank ones fail and 8
    // are measured.
    static constexpr int kStartFrame = 2;
    // Both lie after kStartFrame, so a run from there meets both failures.
    const std::vector<int> kBlankFrames{4, 7};

    VideoView* view() const { return window->video_view; }
    VideoControlsView* controls() const { return window->video_controls(); }
    WholeVideoPresenter* presenter() const { return window->whole_video_view->whole_video_presenter; }

    void load(const QString& path, const nembra::synth::Roi& roi, int frame)
    {
        // loadFile() takes no argument and works on vidfile, so the path has to be set first. The
        // frame and the ROI follow the load because they are meant for the new video.
        window->main_window_presenter->vidfile = path;
        window->main_window_presenter->loadFile();
        controls()->frame_spinbox->setValue(frame);
        view()->roi->setRegion(QPointF(roi.x, roi.y), QSizeF(roi.width, roi.height));
    }
    void useType(int index)
    {
        // Setting the index from code emits no activated(), and no currentIndexChanged() either
        // when the index is already the current one. The direct call applies the type in those
        // cases too.
        window->analysis_types->setCurrentIndex(index);
        window->changeAnalysisType(index);
    }
    // Tools > "Analyse Whole Video", then waits for the run's end.
    bool analyseWholeVideo()
    {
        // trigger() runs the connected slots before it returns, so a run that has started is
        // already visible in running(). An action that is disabled or refuses to start gives false
        // at once instead of after the two-minute wait.
        window->analyse_whole_video_action->trigger();
        if (!presenter()->running())
            return false;
        // qWaitFor() keeps processing events while it waits, which lets queued results and dialogs
        // reach the GUI thread. It returns false if the run outlasts 120 seconds.
        return QTest::qWaitFor([this] { return !presenter()->running(); }, 120000);
    }
    bool playThrough()
    {
        // The same button stops a play-through that is under way, so this must be called while
        // none is running.
        controls()->play_button->click();
        if (!controls()->video_controls_presenter->playThroughRunning())
            return false;
        return QTest::qWaitFor([this] { return !controls()->video_controls_presenter->playThroughRunning(); },
                               120000);
    }
    // Answers the next dialog, keeping its title and text.
    void collectNextWindow(QStringList& texts)
    {
        // Call this before the run that opens the dialog. The list is captured by reference and
        // has to live until the dialog is answered. A dialog that is not a MessageDialog is
        // accepted as well but adds no text, so the callers' size checks notice it.
        dialogs->answerWith([&texts](QDialog& dialog) {
            if (auto* box = qobject_cast<MessageDialog*>(&dialog))
                texts << box->windowTitle() + QStringLiteral(": ") + box->messageText()->toPlainText();
            return int(QDialog::Accepted);
        });
    }
    // nembra-ca analyse over `video` with the window's current settings, as JSON lines.
    QList<QJsonObject> commandLine(const QString& video, const QStringList& extra)
    {
        // The region is read back from the session, so the command line gets what the window
        // analyses, not what the test asked for. With 17 digits the numbers parse back to the same
        // doubles.
        const nembra::RoiRect r = window->session->roi();
        QStringList arguments{QStringLiteral("analyse"), video, QStringLiteral("--format"), QStringLiteral("jsonl"),
                              QStringLiteral("--roi"),
                              QStringLiteral("%1,%2,%3,%4").arg(r.x, 0, 'g', 17).arg(r.y, 0, 'g', 17)
                                  .arg(r.width, 0, 'g', 17).arg(r.height, 0, 'g', 17)};
        arguments << extra;
        QProcess cli;
        cli.start(QStringLiteral(NEMBRA_CLI_PATH), arguments);
        // A program that fails to start, times out or reports failure gives an empty list, which
        // the caller's line count then rejects.
        if (!cli.waitForFinished(120000) || cli.exitCode() != 0)
            return {};
        QList<QJsonObject> lines;
        // Without trimmed() the newline at the end of the output would add one more, empty object
        // to the list.
        for (const QByteArray& line : cli.readAllStandardOutput().trimmed().split('\n'))
            lines << QJsonDocument::fromJson(line).object();
        return lines;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(user.activate());
        QVERIFY(startWindow());
        // File after file is loaded over measured results: the user gives them up.
        dialogs->answerAlways(QStringLiteral("Discard Results?"), QMessageBox::Yes);
        dropVideo = folder.filePath(QStringLiteral("drops.avi"));
        QVERIFY(indexed_video::writeGreyVideo(
            dropVideo, media_fixtures::sessileFrames(kDropFrames, 60.0, 3.0, kBlankFrames, dropRoi)));
        longVideo = folder.filePath(QStringLiteral("long.avi"));
        QVERIFY(indexed_video::writeGreyVideo(longVideo, media_fixtures::sessileFrames(40, 60.0, 1.0, {}, longRoi)));

        // Pendant drops of falling surface tension (rising B), all inside one box that
        // takes in 30 rows of the needle.
        nembra::synth::RenderStyle style;
        style.width = 480;
        style.height = 520;
        nembra::synth::PendantDrop drop;
        drop.apexRadiusPx = 80.0;
        drop.needleFraction = 0.5;
        std::vector<cv::Mat> frames;
        double left = style.width, top = style.height, right = 0, bottom = 0;
        for (double b : {0.20, 0.23, 0.26, 0.29}) {
            drop.b = b;
            nembra::synth::PendantTruth truth;
            frames.push_back(nembra::synth::renderPendant(drop, style, &truth));
            left = std::min(left, truth.roi.x);
            right = std::max(right, truth.roi.x + truth.roi.width);
            top = std::min(top, std::floor(truth.needleY) - 30.0);
            bottom = std::max(bottom, truth.roi.y + truth.roi.height);
        }
        pendantRoi = {left, top, right - left, bottom - top};
        pendantVideo = folder.filePath(QStringLiteral("pendant.avi"));
        QVERIFY(indexed_video::writeGreyVideo(pendantVideo, frames));
    }
    void cleanupTestCase() { stopWindow(); }
    void cleanup()
    {
        if (presenter()->running())
            presenter()->cancelAnalysis();
        QVERIFY(QTest::qWaitFor([this] { return !presenter()->running(); }, 20000));
        presenter()->batch_interval_ms = 100;
        presenter()->jobs = 0;
        settleWindow();
        useType(0);
    }

    // One result per frame as a play-through with Analyse on stores it, and the two
    // failing frames once each, in frame order, in one window at the end; with either
    // measurement method, which the records name for each frame.
    void sameRecordsAsAPlayThrough_data()
    {
        QTest::addColumn<bool>("refine");
        QTest::newRow("standard") << false;
        QTest::newRow("refined") << true;
    }
    void sameRecordsAsAPlayThrough()
    {
        QFETCH(bool, refine);
        window->refine_action->setChecked(refine);
        // A failing QVERIFY or QCOMPARE returns from the function, so the reset sits in a guard
        // that runs on each way out.
        const auto standardAgain = qScopeGuard([this] { window->refine_action->setChecked(false); });
        QStringList playErrors, runErrors;
        load(dropVideo, dropRoi, kStartFrame);
        // Loading a video switches Analyse off, and the play-through needs it on to store results.
        // The whole-video run further down is started without it.
        window->analyse_action->trigger();
        collectNextWindow(playErrors);
        QVERIFY(playThrough());
        const QStringList played = recordEntries(*window->session);
        QCOMPARE(playErrors.size(), 1);

        load(dropVideo, dropRoi, kStartFrame);
        // Shows that loading again has emptied the record. Otherwise the results left by the
        // play-through could make the comparison below pass without the run storing anything.
        QVERIFY(recordEntries(*window->session) != played);
        collectNextWindow(runErrors);
        QVERIFY(analyseWholeVideo());
        const QStringList analysed = recordEntries(*window->session);
        // Entries are compared over the common length before the sizes, so a mismatch is reported
        // with its column and frame and not just as two different counts.
        for (qsizetype i = 0; i < std::min(played.size(), analysed.size()); ++i)
            QCOMPARE(analysed.at(i), played.at(i));
        QCOMPARE(analysed.size(), played.size());
        // Frame 2 is the first frame measured and is not blank, so it must have a method.
        const auto& method = window->session->contactRecord()->numbers("method").at(kStartFrame);
        QVERIFY(method.has_value());
        QVERIFY(nembra::methodFromNumber(*method)
                == (refine ? nembra::MeasurementMethod::Refined : nembra::MeasurementMethod::Standard));

        // The literals join into one string, so the list has a single element: one window, with
        // its title, naming frames 4 and 7 once each.
        QCOMPARE(runErrors,
                 QStringList{"Fitting Errors Encountered: "
                             "Error at frame 4: No Edge Detected. Choose appropriate data or adjust ROI.\n"
                             "Error at frame 7: No Edge Detected. Choose appropriate data or adjust ROI."});
        QCOMPARE(runErrors, playErrors);
        // The run ends where a play-through does: at the last frame, Analyse off, the
        // controls back, and the graph holding every measured frame.
        QCOMPARE(window->session->frameNumber(), kDropFrames - 1);
        QVERIFY(!window->analyse_action->isChecked());
        QVERIFY(window->load_action->isEnabled());
        QVERIFY(controls()->previous_frame_button->isEnabled());
        // 12 frames, less the 2 before the start and the 2 blank ones, leave 8 points.
        QCOMPARE(window->graph_view->leftscatter->points().size(), kDropFrames - kStartFrame - 2);
        QVERIFY(presenter()->view->isHidden());
    }

    // The window passes its settings to the same pipeline as nembra-ca: the command line
    // given them explicitly measures the same values for every frame, with the method
    // chosen in Tools > Refine Measurements, which the records name for each frame.
    void sameValuesAsTheCommandLine_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("refine");
        QTest::newRow("contact angle, rotated, other edge thresholds") << 0 << false;
        QTest::newRow("pendant drop") << 1 << false;
        QTest::newRow("contact angle, refined") << 0 << true;
        QTest::newRow("pendant drop, refined") << 1 << true;
    }
    void sameValuesAsTheCommandLine()
    {
        QFETCH(int, type);
        QFETCH(bool, refine);
        const bool pendant = type == 1;
        QStringList extra;
        window->refine_action->setChecked(refine);
        if (refine)
            extra << QStringLiteral("--refine");
        if (pendant) {
            load(pendantVideo, pendantRoi, 0);
            useType(1);
            PendantDropSettingsView* settings = window->pendant_settings_view;
            settings->drop_density_spinbox->setValue(0.998);
            settings->air_density_spinbox->setValue(0.00126);
            settings->mm_per_pixel_spinbox->setValue(0.01);
            // The values are read back from the spin boxes because a QDoubleSpinBox rounds to its
            // number of decimals. The command line then gets the number the window really uses.
            extra << QStringLiteral("--type") << QStringLiteral("pendant") << QStringLiteral("--drop-density")
                  << QString::number(settings->drop_density_spinbox->value(), 'g', 17)
                  << QStringLiteral("--air-density")
                  << QString::number(settings->air_density_spinbox->value(), 'g', 17)
                  << QStringLiteral("--mm-per-pixel")
                  << QString::number(settings->mm_per_pixel_spinbox->value(), 'g', 17);
        } else {
            load(dropVideo, dropRoi, kStartFrame);
            window->baseline_spinbox->setValue(0.3);
            window->canny_view->edge_threshold_slider_1()->setValue(180);
            window->canny_view->edge_threshold_slider_2()->setValue(90);
            // The range "2:" has no end, so the command line runs from the start frame to the last
            // one, as the window does. The rotation and thresholds repeat the values just set in
            // the window.
            extra << QStringLiteral("--frames") << QStringLiteral("%1:").arg(kStartFrame) << QStringLiteral("--rotation")
                  << QStringLiteral("0.3") << QStringLiteral("--canny") << QStringLiteral("180,90");
        }
        QStringList errors;
        // The blank frames of the drop video bring up the errors window, which needs an answer.
        // The pendant video has no failing frame, so no answer is prepared and the dialog count is
        // checked at the end instead.
        if (!pendant)
            collectNextWindow(errors);
        const qsizetype shown = dialogs->shown().size();
        QVERIFY(analyseWholeVideo());
        const QList<QJsonObject> lines = commandLine(pendant ? pendantVideo : dropVideo, extra);
        // The settings are put back before the checks on the values, since any of those may return
        // early and leave them to the next row. The command line has finished by now and is not
        // affected.
        window->refine_action->setChecked(false);
        window->baseline_spinbox->setValue(0.0);
        window->canny_view->edge_threshold_slider_1()->setValue(200);
        window->canny_view->edge_threshold_slider_2()->setValue(100);

        const int first = pendant ? 0 : kStartFrame;
        // 4 lines are expected for the pendant video and 12 - 2 = 10 for the drop video; a failed
        // frame still has its line, with an "error" key.
        const int count = (pendant ? 4 : kDropFrames) - first;
        QCOMPARE(lines.size(), count);
        const QStringList keys = pendant ? QStringList{"surface tension", "rmse", "best rad", "best b", "drop volume"}
                                         : QStringList{"angle1", "angle2", "left rmse", "right rmse",
                                                       "left contact point", "right contact point", "drop width"};
        QList<QPointF> tensions;
        int refinedFrames = 0, measuredFrames = 0;
        for (const QJsonObject& line : lines) {
            const int frame = line.value(QStringLiteral("framenum")).toInt();
            const bool failed = line.contains(QStringLiteral("error"));
            if (pendant) {
                QVERIFY2(!failed, qPrintable(line.value(QStringLiteral("error")).toString()));
                const auto result = window->session->pendantRecord()->resultAt(frame);
                QVERIFY(result);
                tensions << QPointF(frame, result->surface_tension);
            }
            for (const QString& key : keys) {
                const auto& entry = pendant ? window->session->pendantRecord()->column(key.toStdString()).at(frame)
                                            : window->session->contactRecord()->numbers(key.toStdString()).at(frame);
                // Both sides must fail on the same frames: an entry is present exactly when the
                // command line's line has no error.
                QVERIFY2(entry.has_value() != failed, qPrintable(QStringLiteral("frame %1 %2").arg(frame).arg(key)));
                // QCOMPARE matches doubles to about one part in 10^12 and not bit by bit.
                if (!failed)
                    QCOMPARE(nembra::toDouble(*entry), line.value(key).toDouble());
            }
            if (!failed) {
                // A refined pendant fit that does not settle keeps the grid's values and says so.
                const QString method = line.value(QStringLiteral("method")).toString();
                refinedFrames += method == QLatin1String("Refined");
                ++measuredFrames;
                const auto& stored = pendant ? window->session->pendantRecord()->column("method").at(frame)
                                             : window->session->contactRecord()->numbers("method").at(frame);
                QVERIFY(stored.has_value());
                QCOMPARE(QLatin1String(nembra::methodName(nembra::methodFromNumber(*stored))), method);
            }
        }
        // A refined pendant fit may fall back for some frames, so one refined frame is enough
        // there. Contact frames must all be refined, and without the option none may be.
        if (refine && pendant)
            QVERIFY(refinedFrames > 0);
        else if (refine)
            QCOMPARE(refinedFrames, measuredFrames);
        else
            QCOMPARE(refinedFrames, 0);
        if (pendant) {
            // Surface tension against frame number on the graph, falling as B rises.
            QCOMPARE(window->graph_view->leftscatter->points(), tensions);
            QVERIFY(tensions.front().y() > tensions.back().y());
            QCOMPARE(dialogs->shown().size(), shown);
        } else {
            QCOMPARE(errors.size(), 1);
        }
    }

    // Cancel stops the decoding; every frame measured by then is stored, those already
    // measured but not yet handed over included, and none after them; the window comes back.
    void cancelKeepsTheFramesDone()
    {
        load(longVideo, longRoi, 3);
        presenter()->batch_interval_ms = 0;
        // Two measuring threads: the frames that can still be finished after Cancel (two
        // batches on their way and the pipeline's few frames in memory) are then far fewer
        // than the frames left, however fast the machine; with a thread per processor a
        // large machine measures the whole video before the first batch is stored.
        presenter()->jobs = 2;
        std::optional<int> cancelledAt;
        bool inputsOff = false;
        const QMetaObject::Connection canceller =
            connect(presenter(), &WholeVideoPresenter::batchStored, this, [&](int last) {
                if (cancelledAt || last < 8)
                    return;
                inputsOff = !window->load_action->isEnabled() && !window->analyse_action->isEnabled()
                            && !controls()->play_button->isEnabled() && !controls()->frame_spinbox->isEnabled()
                            && presenter()->view->isVisible();
                cancelledAt = last;
                presenter()->view->cancel_button->click();
            });
        QVERIFY(analyseWholeVideo());
        disconnect(canceller);

        QVERIFY(cancelledAt);
        QVERIFY(inputsOff);
        QVERIFY(*cancelledAt < 39);
        const std::optional<int> last = presenter()->lastFrameStored();
        QVERIFY(last && *last >= *cancelledAt && *last < 39);
        // The records hold the frames up to the last one measured.
        const auto& angles = window->session->contactRecord()->numbers("angle1");
        QCOMPARE(int(angles.size()), *last + 1);
        for (int i = 0; i <= *last; ++i)
            QVERIFY2(angles.at(i).has_value() == (i >= 3), qPrintable(QString::number(i)));
        QCOMPARE(window->session->frameNumber(), *last);
        QVERIFY(window->load_action->isEnabled());
        QVERIFY(controls()->next_frame_button->isEnabled());
        QVERIFY(presenter()->view->isHidden());
        QCOMPARE(lastConsoleLine(*window).text.section(QLatin1Char(' '), 0, 3),
                 QStringLiteral("Cancelled after %1 frames").arg(*last - 3 + 1));
    }

    // A video whose file ends before its header's frame count: the run stops at the
    // first frame that cannot be read, keeps the frames before it and says so in red.
    void videoCutShort()
    {
        const QString path = folder.filePath(QStringLiteral("cut.avi"));
        QVERIFY(QFile::copy(longVideo, path));
        {
            QFile file(path);
            QVERIFY(file.resize(file.size() * 6 / 10));
        }
        // The frames a decoder gets out of what is left.
        int readable = 0;
        {
            cv::VideoCapture capture(path.toStdString(), cv::CAP_FFMPEG);
            cv::Mat frame;
            while (capture.read(frame) && !frame.empty())
                ++readable;
        }
        QVERIFY(readable > 0 && readable < 40);

        load(path, longRoi, 0);
        QCOMPARE(window->session->contactRecord()->length, 40);
        QVERIFY(analyseWholeVideo());
        const QList<ConsoleLine> lines = consoleLines(*window);
        const auto red = std::find_if(lines.begin(), lines.end(), [&](const ConsoleLine& line) {
            return line.text == QStringLiteral("Unable to read frame %1").arg(readable);
        });
        QVERIFY(red != lines.end());
        QCOMPARE(red->colour, CONSOLE_RED);
        const auto& angles = window->session->contactRecord()->numbers("angle1");
        QCOMPARE(int(angles.size()), readable);
        for (int i = 0; i < readable; ++i)
            QVERIFY2(angles.at(i).has_value(), qPrintable(QString::number(i)));
        QCOMPARE(presenter()->lastFrameStored(), std::optional<int>(readable - 1));
        QFile::remove(path);
    }

    // Closing the main window during a run asks "Exit?" as during a play-through; Yes
    // stops the run and closes without its errors window or anything else of its end.
    // (Runs last: the window is closed.)
    void closingDuringARun()
    {
        load(longVideo, longRoi, 0);
        presenter()->batch_interval_ms = 0;
        const QMetaObject::Connection closer =
            connect(presenter(), &WholeVideoPresenter::batchStored, this, [this](int last) {
                if (last == 5)
                    QMetaObject::invokeMethod(this, [this] { window->close(); }, Qt::QueuedConnection);
            });
        const qsizetype shown = dialogs->shown().size();
        dialogs->answer(QMessageBox::Yes);
        bool ended = false;
        connect(presenter(), &WholeVideoPresenter::runEnded, this, [&ended] { ended = true; });
        window->analyse_whole_video_action->trigger();
        QVERIFY(QTest::qWaitFor([this] { return !window->isVisible(); }, 60000));
        disconnect(closer);

        // "Exit?", then the measured frames not saved.
        QCOMPARE(dialogs->shown().size(), shown + 2);
        QCOMPARE(dialogs->shown().at(shown).title, QStringLiteral("Exit?"));
        QCOMPARE(dialogs->shown().last().title, QStringLiteral("Discard Results?"));
        QCOMPARE(window->session->analysisPool()->activeThreadCount(), 0);
        QTest::qWait(100);
        QVERIFY(!presenter()->running());
        QVERIFY(!ended);
        QVERIFY(*presenter()->lastFrameStored() < 39);
        QCOMPARE(dialogs->shown().size(), shown + 2);
    }
};

// Supplies main() with the application object that widgets need. The .moc include is required
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(WholeVideoTest)
#include "whole_video_test.moc"
