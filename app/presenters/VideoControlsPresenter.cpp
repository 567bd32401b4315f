// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/VideoControlsPresenter.h"

#include "ExperimentClass.h"
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/VideoViewPresenter.h"
#include "util/Icons.h"
#include "util/Multithreading.h"
#include "views/VideoControlsView.h"
#include "views/VideoView.h"
#include "widgets/MessageDialog.h"

#include <QSignalBlocker>
#include <QThread>
#include <QThreadPool>

namespace {

constexpr int kPollMs = 10;
// A frame gets 19 polling cycles; the 20th ends the play-through.
constexpr int kFrameCycles = 20;
// Within a cycle, the plot gets at most 20 polls.
constexpr int kPlotPolls = 20;
// After the last frame, the results still on their way get up to a minute to arrive
// before the play-through ends (ending turns Analyse off, which drops them).
constexpr int kLastResultPolls = 6000;

void sleepMs(int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); }

} // namespace

VideoControlsPresenter::VideoControlsPresenter(VideoControlsView* controls, MainWindow* main_window)
    : QObject(controls)
    , controls(controls)
    , main_window(main_window)
{
    connect(controls->play_button, &QPushButton::toggled, this, [this](bool checked) { play_requested = checked; });
    connect(controls->frame_slider, &QSlider::rangeChanged, this, [this](int, int max) { last_frame = max; });
    last_frame = controls->frame_slider->maximum();
    enableVideoControls(false, 0);
}

VideoControlsPresenter::~VideoControlsPresenter()
{
    // The window waits for the analysis pool before its panels go; should a worker still
    // run, nothing may keep it waiting for a paint. (The form's widgets are gone by now.)
    play_requested = false;
    updating_frame = false;
    updating_plot = false;
}

bool VideoControlsPresenter::playChecked() const { return controls->play_button->isChecked(); }

// ---------------------------------------------------------------- the controls

void VideoControlsPresenter::configureButtons(const QString& color)
{
    const QColor colour(color);
    const struct {
        QPushButton* button;
        const char* name;
    } buttons[] = {
        {controls->first_frame_button, "fast-backward"},
        {controls->previous_frame_button, "step-backward"},
        {controls->next_frame_button, "step-forward"},
        {controls->last_frame_button, "fast-forward"},
    };
    for (const auto& entry : buttons)
        entry.button->setIcon(Icons::icon(QStringLiteral("fa"), QLatin1String(entry.name), colour));
    setPlayIcon(color);
}

void VideoControlsPresenter::setPlayIcon(const QString& color)
{
    controls->play_button->setIcon(finished ? Icons::icon(QStringLiteral("fa-solid"), QStringLiteral("play"), QColor(color))
                                            : Icons::icon(QStringLiteral("fa"), QStringLiteral("stop"), QColor(color)));
}

void VideoControlsPresenter::swapPlayPauseButton()
{
    setPlayIcon(main_window->is_dark_theme ? QStringLiteral("white") : QStringLiteral("black"));
}

void VideoControlsPresenter::enableVideoControls(bool enable, int framenum)
{
    const int last = controls->frame_slider->maximum();
    controls->first_frame_button->setEnabled(framenum != 0 && enable);
    controls->previous_frame_button->setEnabled(framenum != 0 && enable);
    controls->next_frame_button->setEnabled(framenum != last && enable);
    controls->last_frame_button->setEnabled(framenum != last && enable);
    // A running play-through can always be stopped.
    controls->play_button->setEnabled(framenum != last);
    controls->frame_slider->setEnabled(enable);
    controls->frame_spinbox->setEnabled(enable);
}

// ---------------------------------------------------------------- stepping and seeking

void VideoControlsPresenter::firstFrameButtonClicked()
{
    controls->frame_spinbox->setValue(0);
    enableVideoControls(true, 0);
}

void VideoControlsPresenter::previousFrameButtonClicked()
{
    controls->frame_spinbox->setValue(controls->frame_spinbox->value() - 1);
    enableVideoControls(true, controls->frame_spinbox->value());
}

void VideoControlsPresenter::nextFrameButtonClicked()
{
    controls->frame_spinbox->setValue(controls->frame_spinbox->value() + 1);
    enableVideoControls(true, controls->frame_spinbox->value());
}

void VideoControlsPresenter::lastFrameButtonClicked()
{
    controls->frame_spinbox->setValue(controls->frame_spinbox->maximum());
    enableVideoControls(true, controls->frame_slider->maximum());
}

void VideoControlsPresenter::setFrameNum(int framenum) { controls->framenum = framenum; }

void VideoControlsPresenter::frameSpinBoxChanged(int value)
{
    try {
        if (value > controls->frame_spinbox->maximum())
            return;
        const auto& record = controls->video_view->cont_experiment;
        if (!record || record->file_type == 1)
            return;
        if (playChecked()) {
            // The play-through reads the frame itself.
            setFrameNum(value);
            controls->frame_slider->setValue(value);
            return;
        }
        if (value < controls->frame_spinbox->minimum())
            return;
        const int previous = controls->framenum;
        enableVideoControls(false, previous);
        setFrameNum(value);
        controls->frame_slider->setValue(value);
        // One step on reads on from the open capture; every other jump seeks.
        if (value == previous + 1)
            readNextFrame();
        else if (!main_window->main_window_presenter->readSpecificFrame())
            readFailed();
    } catch (...) {
        main_window->main_window_presenter->printError();
    }
}

void VideoControlsPresenter::readNextFrame()
{
    // During a play-through nothing is painted after a failed read, so the worker's waits
    // run out.
    if (!main_window->main_window_presenter->readNextFrame() && !playChecked())
        readFailed();
}

void VideoControlsPresenter::readFinished()
{
    shown_frame = controls->framenum;
    controls->video_view->updateFrame();
    if (!playChecked())
        enableVideoControls(true, controls->framenum);
}

void VideoControlsPresenter::readFailed()
{
    main_window->main_window_presenter->updateConsole(
        QStringLiteral("Unable to read frame %1").arg(controls->framenum), QStringLiteral("r"));
    restoreFrame(shown_frame);
}

void VideoControlsPresenter::restoreFrame(int frame)
{
    shown_frame = frame;
    setFrameNum(frame);
    controls->frame_slider->setValue(frame);
    {
        const QSignalBlocker blocker(controls->frame_spinbox);
        controls->frame_spinbox->setValue(frame);
    }
    const auto& record = controls->video_view->cont_experiment;
    enableVideoControls(record && record->file_type == 0, frame);
}

// ---------------------------------------------------------------- play-through

void VideoControlsPresenter::analyseToggled(bool checked) { analyse_on = checked; }

void VideoControlsPresenter::playVideo()
{
    try {
        if (controls->framenum >= controls->frame_slider->maximum()) {
            controls->play_button->setChecked(false);
            return;
        }
        const auto& record = controls->video_view->cont_experiment;
        if (!playChecked() || !record || record->file_type != 0)
            return;
        // One play-through at a time: the previous worker must have reported finished.
        if (worker_active) {
            controls->play_button->setChecked(false);
            return;
        }
        finished = false;
        enableVideoControls(false, controls->framenum);
        swapPlayPauseButton();

        connect(main_window->analyse_action, &QAction::toggled, this, &VideoControlsPresenter::analyseToggled,
                Qt::UniqueConnection);
        analyse_on = main_window->analyse_action->isChecked();
        play_requested = true;
        last_frame = controls->frame_slider->maximum();
        start_frame = controls->framenum;
        analyses = controls->video_view->video_view_presenter;
        await_results = true;

        playworker = Worker::create([this](WorkerCallbacks& callbacks) { playAnalyser(callbacks); });
        connect(playworker->signals, &WorkerSignals::progress, this, &VideoControlsPresenter::playerProgress);
        connect(playworker->signals, &WorkerSignals::finished, this, &VideoControlsPresenter::workerFinished);
        worker_active = true;
        Worker::start(playworker, *main_window->analysis_threadpool);
    } catch (...) {
        main_window->main_window_presenter->printError();
    }
}

void VideoControlsPresenter::updatingFrame(int frame)
{
    awaited_frame = frame;
    updating_frame = true;
    updating_plot = analyse_on.load();
}

void VideoControlsPresenter::framePainted()
{
    if (shown_frame == awaited_frame)
        updating_frame = false;
}

void VideoControlsPresenter::postConsole(const QString& message)
{
    QMetaObject::invokeMethod(
        this, [this, message] { main_window->main_window_presenter->updateConsole(message); }, Qt::QueuedConnection);
}

void VideoControlsPresenter::postEnableControls()
{
    QMetaObject::invokeMethod(
        this, [this] { enableVideoControls(true, controls->framenum); }, Qt::QueuedConnection);
}

void VideoControlsPresenter::playAnalyser(WorkerCallbacks& callbacks)
{
    try {
        int n = start_frame;
        while (play_requested && n < last_frame) {
            ++n;
            // Both flags are set before the frame is asked for, so that a quick paint or
            // result for it cannot be lost.
            updatingFrame(n);
            callbacks.progress_callback(n);
            for (int cycle = 1; updating_frame; ++cycle) {
                if (cycle == kFrameCycles) {
                    postConsole(QStringLiteral("Unable to update frame"));
                    postEnableControls();
                    awaitResultsInFlight();
                    return;
                }
                if (analyse_on) {
                    int polls = 0;
                    while (updating_plot && polls < kPlotPolls) {
                        sleepMs(kPollMs);
                        ++polls;
                    }
                    if (polls == kPlotPolls) {
                        postConsole(QStringLiteral("Unable to update plot"));
                        postEnableControls();
                    }
                } else {
                    sleepMs(kPollMs);
                }
                sleepMs(kPollMs);
            }
        }
        awaitResultsInFlight();
    } catch (...) {
        QMetaObject::invokeMethod(
            this, [this] { main_window->main_window_presenter->printError(); }, Qt::QueuedConnection);
    }
}

// The plot wait gives up after 200 ms and moves on, which costs nothing mid-run: a late
// result is still stored when it arrives. The play-through's end turns Analyse off, which
// would drop results still on their way, so the end waits for every analysis started (also
// after a stop by the play button or a frame that was never painted). A load, Clear Data,
// Analyse switched or the window closing release the wait.
void VideoControlsPresenter::awaitResultsInFlight() const
{
    for (int polls = 0; await_results && analyse_on && analyses->analysesInFlight() > 0 && polls < kLastResultPolls;
         ++polls)
        sleepMs(kPollMs);
}

void VideoControlsPresenter::playerProgress(int framenum)
{
    if (finished || !playChecked()) {
        // A frame asked for just before the play-through was stopped: nothing will be
        // painted for it, so the worker is not kept waiting.
        updating_frame = false;
        updating_plot = false;
        return;
    }
    try {
        controls->frame_spinbox->setValue(framenum);
        readNextFrame();
    } catch (...) {
        main_window->main_window_presenter->printError();
    }
}

void VideoControlsPresenter::workerFinished()
{
    worker_active = false;
    if (!finished)
        playerFinished();
}

void VideoControlsPresenter::playerFinished()
{
    try {
        finished = true;
        controls->play_button->setChecked(false);
        swapPlayPauseButton();
        enableVideoControls(true, controls->framenum);
        // Later frame changes are not analysed; the stored results stay.
        main_window->analyse_action->setChecked(false);
        controls->video_view->updateFrame();

        VideoViewPresenter* view_presenter = controls->video_view->video_view_presenter;
        view_presenter->flushGraph();
        if (!view_presenter->error_list.isEmpty()) {
            const QString message = view_presenter->error_list.join(QLatin1Char('\n'));
            view_presenter->error_list.clear();
            MessageDialog(main_window, QStringLiteral("Fitting Errors Encountered"), message).show();
        }
    } catch (...) {
        main_window->main_window_presenter->printError();
    }
}

void VideoControlsPresenter::stopVideo()
{
    if (playThroughRunning() || playChecked())
        playerFinished();
}

void VideoControlsPresenter::stopPlayThrough()
{
    play_requested = false;
    await_results = false;
    updating_frame = false;
    updating_plot = false;
    // Ended here: the worker's end brings no frame, no errors window.
    finished = true;
    if (playChecked()) {
        const QSignalBlocker blocker(controls->play_button);
        controls->play_button->setChecked(false);
    }
    swapPlayPauseButton();
}
