// SPDX-License-Identifier: GPL-3.0-or-later
// Frame navigation in the main window: the enable rules, stepping and seeking through a
// video, a still image, unreadable frames, and play-through analysis (failing frames,
// stopping, the same angles as nembra-ca).
#include "SyntheticDrop.h"
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/VideoControlsPresenter.h"
#include "presenters/VideoViewPresenter.h"
#include "session/AnalysisSession.h"
#include "support/AnalysisViewHelpers.h"
#include "support/IndexedVideo.h"
#include "support/ScriptedDialogs.h"
#include "support/UserFolders.h"
#include "views/Console.h"
#include "views/VideoControlsView.h"
#include "views/VideoView.h"
#include "widgets/MessageDialog.h"
#include "widgets/PlotItems.h"
#include "widgets/ROIBox.h"
#include "widgets/SignalImageItem.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>
#include <QThreadPool>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>

using namespace analysis_view_test;

namespace {

// The videos for stepping: every frame carries its index.
const cv::Size kIndexedSize(240, 120);

// The drop video of the play-through tests: frame i shows a sessile drop of 60 + 6 i
// degrees, frames 4 and 7 show no drop at all.
constexpr int kDropFrames = 12;
constexpr int kStartFrame = 2;
const std::vector<int> kBlankFrames{4, 7};
double dropAngle(int frame) { return 60.0 + 6.0 * frame; }
// How far a measured angle may lie from its frame's drawn angle: the fit stays within 1.4
// degrees of these drops, and a result filed under a neighbouring frame, 6 degrees apart,
// lies 4.6 degrees off or more.
constexpr double kAngleTolerance = 2.0;

struct ControlStates {
    bool first, previous, play, next, last, slider, spinbox;
    bool operator==(const ControlStates&) const = default;
};

char* toString(const ControlStates& s)
{
    return QTest::toString(QStringLiteral("first %1 previous %2 play %3 next %4 last %5 slider %6 spin box %7")
                               .arg(s.first)
                               .arg(s.previous)
                               .arg(s.play)
                               .arg(s.next)
                               .arg(s.last)
                               .arg(s.slider)
                               .arg(s.spinbox));
}

} // namespace

Q_DECLARE_METATYPE(ControlStates)

class FrameNavigationTest : public QObject, private analysis_view_test::WindowFixture {
    Q_OBJECT
private:
    // The close at the end saves the settings: into a home folder of the test's own.
    TemporaryUserFolders user;
    QString steppingVideo;
    // A 12-frame video cut short: frames from cutReadable on cannot be read.
    QString cutVideo;
    int cutReadable = 0;
    QString dropVideo;
    nembra::synth::Roi dropRoi;

    VideoControlsView* controls() const { return window->video_controls(); }
    VideoControlsPresenter* presenter() const { return controls()->video_controls_presenter; }
    VideoView* view() const { return window->video_view; }
    ControlStates states() const
    {
        const VideoControlsView* c = controls();
        return {c->first_frame_button->isEnabled(), c->previous_frame_button->isEnabled(),
                c->play_button->isEnabled(),        c->next_frame_button->isEnabled(),
                c->last_frame_button->isEnabled(),  c->frame_slider->isEnabled(),
                c->frame_spinbox->isEnabled()};
    }
    // What navigation should leave enabled at frame k of a video (nothing playing).
    ControlStates idleStates(int k) const
    {
        const int last = controls()->frame_slider->maximum();
        return {k != 0, k != 0, k != last, k != last, k != last, true, true};
    }
    // The frame whose picture is shown, from the index it carries.
    int shownFrame() const { return indexed_video::frameIndex(window->session->frame()); }
    void load(const QString& path)
    {
        window->main_window_presenter->vidfile = path;
        window->main_window_presenter->loadFile();
    }
    // Plays from the current frame and waits until the play-through has ended.
    bool playThrough()
    {
        controls()->play_button->click();
        if (!presenter()->playThroughRunning())
            return false;
        return QTest::qWaitFor([this] { return !presenter()->playThroughRunning(); }, 60000);
    }
    // Loads the drop video at the start frame, with the ROI around every drop.
    void loadDropVideo()
    {
        load(dropVideo);
        QCOMPARE(controls()->frame_slider->maximum(), kDropFrames - 1);
        controls()->frame_spinbox->setValue(kStartFrame);
        view()->roi->setRegion(QPointF(dropRoi.x, dropRoi.y), QSizeF(dropRoi.width, dropRoi.height));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(user.activate());
        QVERIFY(startWindow());
        // File after file is loaded over measured results: the user gives them up.
        dialogs->answerAlways(QStringLiteral("Discard Results?"), QMessageBox::Yes);
        steppingVideo = folder.filePath(QStringLiteral("steps.avi"));
        QVERIFY(indexed_video::writeIndexedVideo(steppingVideo, kIndexedSize, 25.0, 8));
        cutVideo = folder.filePath(QStringLiteral("cut.avi"));
        QVERIFY(indexed_video::writeIndexedVideo(cutVideo, kIndexedSize, 25.0, 12));
        cutReadable = indexed_video::cutShort(cutVideo, 0.6);
        QVERIFY2(cutReadable > 2 && cutReadable < 10, qPrintable(QString::number(cutReadable)));

        nembra::synth::RenderStyle style;
        style.width = 640;
        style.height = 480;
        nembra::synth::SessileDrop drop;
        drop.baseWidthPx = 240.0;
        std::vector<cv::Mat> drops;
        for (int i = 0; i < kDropFrames; ++i) {
            drop.contactAngleDeg = dropAngle(i);
            nembra::synth::SessileTruth truth;
            cv::Mat grey = nembra::synth::renderSessile(drop, style, &truth);
            // The widest drop's ROI holds all the others (same base and substrate).
            dropRoi = truth.roi;
            if (std::find(kBlankFrames.begin(), kBlankFrames.end(), i) != kBlankFrames.end())
                grey.setTo(style.background);
            drops.push_back(grey);
        }
        dropVideo = folder.filePath(QStringLiteral("drops.avi"));
        QVERIFY(indexed_video::writeGreyVideo(dropVideo, drops));
    }
    void cleanupTestCase() { stopWindow(); }
    void cleanup()
    {
        if (presenter()->playThroughRunning())
            controls()->stopVideo();
        QVERIFY(QTest::qWaitFor([this] { return !presenter()->playThroughRunning(); }, 10000));
        settleWindow();
        window->analysis_types->setCurrentIndex(0);
        window->changeAnalysisType(0);
        view()->video_view_presenter->error_list.clear();
    }

    void enableRules_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("last");
        QTest::addColumn<ControlStates>("expected");
        QTest::newRow("middle") << true << 5 << 9 << ControlStates{true, true, true, true, true, true, true};
        QTest::newRow("middle, disabled: play stays")
            << false << 5 << 9 << ControlStates{false, false, true, false, false, false, false};
        QTest::newRow("first frame") << true << 0 << 9 << ControlStates{false, false, true, true, true, true, true};
        QTest::newRow("last frame") << true << 9 << 9 << ControlStates{true, true, false, false, false, true, true};
        QTest::newRow("last frame, disabled")
            << false << 9 << 9 << ControlStates{false, false, false, false, false, false, false};
        QTest::newRow("the only frame") << true << 0 << 0 << ControlStates{false, false, false, false, false, true, true};
    }
    void enableRules()
    {
        QFETCH(bool, enable);
        QFETCH(int, frame);
        QFETCH(int, last);
        controls()->frame_slider->setMaximum(last);
        controls()->enableVideoControls(enable, frame);
        QTEST(states(), "expected");
    }

    // Every step shows the frame asked for: one on reads on from the open video, every
    // other jump seeks.
    void stepping_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("frame");
        QTest::newRow("next") << 3 << "next" << 4;
        QTest::newRow("spin box + 1") << 3 << "spin 4" << 4;
        QTest::newRow("previous") << 3 << "previous" << 2;
        QTest::newRow("spin box + 2") << 3 << "spin 5" << 5;
        QTest::newRow("first") << 3 << "first" << 0;
        QTest::newRow("last") << 3 << "last" << 7;
        QTest::newRow("slider released past its end") << 3 << "slider" << 7;
        QTest::newRow("previous from 1") << 1 << "previous" << 0;
        QTest::newRow("next from last - 1") << 6 << "next" << 7;
    }
    void stepping()
    {
        QFETCH(int, start);
        QFETCH(QString, action);
        QFETCH(int, frame);
        load(steppingVideo);
        QCOMPARE(controls()->frame_slider->maximum(), 7);
        QCOMPARE(controls()->frame_spinbox->maximum(), 7);
        QCOMPARE(states(), idleStates(0));
        controls()->frame_spinbox->setValue(start);
        QCOMPARE(shownFrame(), start);

        if (action == QLatin1String("next"))
            controls()->next_frame_button->click();
        else if (action == QLatin1String("previous"))
            controls()->previous_frame_button->click();
        else if (action == QLatin1String("first"))
            controls()->first_frame_button->click();
        else if (action == QLatin1String("last"))
            controls()->last_frame_button->click();
        else if (action.startsWith(QLatin1String("spin ")))
            controls()->frame_spinbox->setValue(action.mid(5).toInt());
        else if (action == QLatin1String("slider")) {
            VideoBar* slider = controls()->frame_slider;
            // Pressing and dragging move the handle but load nothing.
            QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() / 2));
            QCOMPARE(window->session->frameNumber(), start);
            QCOMPARE(shownFrame(), start);
            QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() + 40, slider->height() / 2));
        }

        QCOMPARE(window->session->frameNumber(), frame);
        QCOMPARE(controls()->frame_spinbox->value(), frame);
        QCOMPARE(controls()->frame_slider->value(), frame);
        QCOMPARE(shownFrame(), frame);
        QCOMPARE(states(), idleStates(frame));
    }

    void stillImageLeavesTheControlsOff()
    {
        load(steppingVideo);
        QVERIFY(window->session->isVideo());
        QVERIFY(loadPicture(*window, cv::Mat(90, 120, CV_8UC1, cv::Scalar(128)), folder.path()));
        QCOMPARE(controls()->frame_slider->maximum(), 0);
        QCOMPARE(controls()->frame_spinbox->minimum(), 0);
        QCOMPARE(controls()->frame_spinbox->maximum(), 0);
        QCOMPARE(states(), (ControlStates{false, false, false, false, false, false, false}));
        // The video is no longer loaded.
        QVERIFY(!window->session->isVideo());
        // A play toggle that arrives anyway is refused at once.
        controls()->play_button->setChecked(true);
        QVERIFY(!controls()->play_button->isChecked());
        QVERIFY(!presenter()->playThroughRunning());
    }

    void playAtTheLastFrameIsRefused()
    {
        load(steppingVideo);
        controls()->last_frame_button->click();
        QVERIFY(!controls()->play_button->isEnabled());
        controls()->play_button->setChecked(true);
        QVERIFY(!controls()->play_button->isChecked());
        QVERIFY(!presenter()->playThroughRunning());
    }

    // A frame that cannot be read (the file ends before its header's frame count): a red
    // console line names it, and the controls come back for the frame still shown.
    void unreadableFrame_data()
    {
        QTest::addColumn<int>("ahead");
        QTest::newRow("next (reads on)") << 1;
        QTest::newRow("jump (seeks)") << 2;
    }
    void unreadableFrame()
    {
        QFETCH(int, ahead);
        load(cutVideo);
        QCOMPARE(controls()->frame_slider->maximum(), 11);
        const int shown = cutReadable - 1;
        const int target = shown + ahead;
        controls()->frame_spinbox->setValue(shown);
        QCOMPARE(shownFrame(), shown);
        controls()->frame_spinbox->setValue(target);
        QCOMPARE(lastConsoleLine(*window),
                 (ConsoleLine{QStringLiteral("Unable to read frame %1").arg(target), CONSOLE_RED}));
        QCOMPARE(window->session->frameNumber(), shown);
        QCOMPARE(controls()->frame_spinbox->value(), shown);
        QCOMPARE(controls()->frame_slider->value(), shown);
        QCOMPARE(shownFrame(), shown);
        QCOMPARE(states(), idleStates(shown));
    }

    // Every frame from the current one to the last is shown and measured; the failures
    // come together in one window at the end.
    void playThroughWithFailingFrames()
    {
        loadDropVideo();
        QString errorsText;
        dialogs->answerWith([&errorsText](QDialog& dialog) {
            if (auto* box = qobject_cast<MessageDialog*>(&dialog))
                errorsText = box->messageText()->toPlainText();
            return int(QDialog::Accepted);
        });
        const qsizetype dialogsBefore = dialogs->shown().size();
        window->analyse_action->trigger();
        QVERIFY(playThrough());

        QCOMPARE(window->session->frameNumber(), kDropFrames - 1);
        QVERIFY(!controls()->play_button->isChecked());
        QVERIFY(!window->analyse_action->isChecked());
        QCOMPARE(states(), idleStates(kDropFrames - 1));
        for (PlotDataItem* item : std::initializer_list<PlotDataItem*>{view()->edgedata, view()->fitdataleft,
                                                                        view()->fitdataright, view()->basedata})
            QVERIFY(item->isEmpty());

        QCOMPARE(dialogs->shown().size(), dialogsBefore + 1);
        QCOMPARE(dialogs->shown().last().title, QStringLiteral("Fitting Errors Encountered"));
        QCOMPARE(errorsText.split(QLatin1Char('\n')),
                 (QStringList{"Error at frame 4: No Edge Detected. Choose appropriate data or adjust ROI.",
                              "Error at frame 7: No Edge Detected. Choose appropriate data or adjust ROI."}));
        QVERIFY(view()->video_view_presenter->error_list.isEmpty());

        // Measured: every drop from the start frame on, at its drawn angle.
        const auto& angles = window->session->contactRecord()->numbers("angle1");
        for (int i = 0; i < kDropFrames; ++i) {
            const bool measured = i >= kStartFrame && !std::count(kBlankFrames.begin(), kBlankFrames.end(), i);
            QVERIFY2(angles.at(i).has_value() == measured, qPrintable(QString::number(i)));
            if (measured)
                QVERIFY2(std::abs(nembra::toDouble(*angles.at(i)) - dropAngle(i)) < kAngleTolerance,
                         qPrintable(QStringLiteral("frame %1: %2").arg(i).arg(nembra::toDouble(*angles.at(i)))));
        }
    }

    // One engine, two front ends: the play-through stores, frame for frame, the angles
    // that nembra-ca gives for the same video and ROI.
    void playThroughMatchesTheCommandLine()
    {
        loadDropVideo();
        window->analyse_action->trigger();
        QVERIFY(playThrough());

        const nembra::RoiRect r = window->session->roi();
        QProcess cli;
        cli.start(QStringLiteral(NEMBRA_CLI_PATH),
                  {QStringLiteral("analyse"), dropVideo, QStringLiteral("--format"), QStringLiteral("jsonl"),
                   QStringLiteral("--frames"), QStringLiteral("%1:").arg(kStartFrame), QStringLiteral("--roi"),
                   QStringLiteral("%1,%2,%3,%4").arg(r.x, 0, 'g', 17).arg(r.y, 0, 'g', 17).arg(r.width, 0, 'g', 17).arg(r.height, 0, 'g', 17)});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        const QList<QByteArray> lines = cli.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), kDropFrames - kStartFrame);
        const nembra::contExperiment& record = *window->session->contactRecord();
        for (const QByteArray& line : lines) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            const int frame = object.value(QStringLiteral("framenum")).toInt();
            for (const char* key : {"angle1", "angle2", "left rmse", "right rmse"}) {
                const auto& entry = record.numbers(key).at(frame);
                if (object.contains(QStringLiteral("error"))) {
                    QVERIFY2(!entry, qPrintable(QStringLiteral("frame %1").arg(frame)));
                    continue;
                }
                QVERIFY2(entry, qPrintable(QStringLiteral("frame %1").arg(frame)));
                QCOMPARE(nembra::toDouble(*entry), object.value(QLatin1String(key)).toDouble());
            }
        }
    }

    // The last frame's result may arrive well after its picture (a slow machine, a large
    // frame). The play-through's end turns Analyse off; the result still on its way must be
    // stored all the same. Here the analysis pool's one thread is kept busy for 600 ms when
    // the last frame is asked for, so its measurement starts well after its picture.
    void lateLastResultIsKept()
    {
        loadDropVideo();
        QThreadPool* pool = window->session->analysisPool();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        const QMetaObject::Connection delayer =
            connect(controls()->frame_spinbox, &QSpinBox::valueChanged, this, [pool](int value) {
                if (value == kDropFrames - 1)
                    pool->start([] { QThread::msleep(600); });
            });
        window->analyse_action->trigger();
        const bool played = playThrough();
        disconnect(delayer);
        pool->setMaxThreadCount(threads);
        QVERIFY(played);

        QVERIFY(!window->analyse_action->isChecked());
        const auto& angle = window->session->contactRecord()->numbers("angle1").at(kDropFrames - 1);
        QVERIFY(angle.has_value());
        QVERIFY2(std::abs(nembra::toDouble(*angle) - dropAngle(kDropFrames - 1)) < kAngleTolerance,
                 qPrintable(QString::number(nembra::toDouble(*angle))));
    }

    // Unchecking play lets the current frame finish, then ends as at the last frame.
    void stoppingMidRun()
    {
        const QString path = folder.filePath(QStringLiteral("long.avi"));
        QVERIFY(indexed_video::writeIndexedVideo(path, kIndexedSize, 25.0, 30));
        load(path);
        const qsizetype dialogsBefore = dialogs->shown().size();
        const QMetaObject::Connection stopper =
            connect(controls()->frame_spinbox, &QSpinBox::valueChanged, this, [this](int value) {
                if (value == 5)
                    controls()->play_button->click();
            });
        QVERIFY(playThrough());
        disconnect(stopper);

        QCOMPARE(window->session->frameNumber(), 5);
        QCOMPARE(shownFrame(), 5);
        QVERIFY(presenter()->finished);
        QVERIFY(!controls()->play_button->isChecked());
        QVERIFY(!window->analyse_action->isChecked());
        QCOMPARE(states(), idleStates(5));
        QCOMPARE(dialogs->shown().size(), dialogsBefore);
        // Stepping works again from there.
        controls()->next_frame_button->click();
        QCOMPARE(window->session->frameNumber(), 6);
        QCOMPARE(shownFrame(), 6);
    }

    // Loading another file ends a running play-through first: nothing of the new file is
    // read under the old one's frame numbers.
    void loadingEndsAPlayThrough()
    {
        const QString path = folder.filePath(QStringLiteral("long.avi"));
        QVERIFY(indexed_video::writeIndexedVideo(path, kIndexedSize, 25.0, 30));
        load(path);
        const QMetaObject::Connection loader =
            connect(controls()->frame_spinbox, &QSpinBox::valueChanged, this, [this](int value) {
                if (value == 3)
                    QMetaObject::invokeMethod(this, [this] { load(steppingVideo); }, Qt::QueuedConnection);
            });
        controls()->play_button->click();
        QVERIFY(QTest::qWaitFor([this] { return !presenter()->playThroughRunning(); }, 20000));
        disconnect(loader);
        QTest::qWait(100);

        QCOMPARE(controls()->frame_slider->maximum(), 7);
        QCOMPARE(window->session->frameNumber(), 0);
        QCOMPARE(shownFrame(), 0);
        QVERIFY(!controls()->play_button->isChecked());
        QCOMPARE(states(), idleStates(0));
    }

    // Closing the window during a play-through asks first; Yes ends the play-through
    // without showing a frame or the errors met so far. (Runs last: the window is closed.)
    void closingDuringAPlayThrough()
    {
        loadDropVideo();
        window->analyse_action->trigger();
        const QMetaObject::Connection closer =
            connect(controls()->frame_spinbox, &QSpinBox::valueChanged, this, [this](int value) {
                if (value == 8)
                    QMetaObject::invokeMethod(this, [this] { window->close(); }, Qt::QueuedConnection);
            });
        dialogs->answer(QMessageBox::Yes);
        const qsizetype shown = dialogs->shown().size();
        controls()->play_button->click();
        QVERIFY(QTest::qWaitFor([this] { return !window->isVisible(); }, 20000));
        disconnect(closer);

        // "Exit?", then the measured frames not saved.
        QCOMPARE(dialogs->shown().size(), shown + 2);
        QCOMPARE(dialogs->shown().at(shown).title, QStringLiteral("Exit?"));
        QCOMPARE(dialogs->shown().last().title, QStringLiteral("Discard Results?"));
        QVERIFY(!controls()->play_button->isChecked());
        QCOMPARE(window->session->analysisPool()->activeThreadCount(), 0);
        QTest::qWait(100);
        QVERIFY(!presenter()->playThroughRunning());
        QCOMPARE(dialogs->shown().size(), shown + 2); // no errors window after the close
    }
};

QTEST_MAIN(FrameNavigationTest)
#include "frame_navigation_test.moc"
