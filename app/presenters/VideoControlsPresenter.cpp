// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/VideoControlsPresenter.h"

#include "session/AnalysisSession.h"
#include "util/Icons.h"
#include "views/VideoControlsView.h"

#include <QSignalBlocker>

#include <algorithm>

// Keeps the navigation controls and the session in step, in both directions. The step buttons
// change the value of the spin box, and frameSpinBoxChanged then asks the session for that frame.
// Session signals come back through setUpForFile and the follow methods, which show the current
// frame and choose what may be used. The two directions meet in the spin box, so
// frameSpinBoxChanged drops a value the session already shows; that ends the echo.
VideoControlsPresenter::VideoControlsPresenter(VideoControlsView* controls, AnalysisSession* session)
    : QObject(controls)
    , controls(controls)
    , session(session)
{
    connect(session, &AnalysisSession::fileLoaded, this, &VideoControlsPresenter::setUpForFile);
    connect(session, &AnalysisSession::frameShown, this, &VideoControlsPresenter::followFrame);
    connect(session, &AnalysisSession::playingChanged, this, &VideoControlsPresenter::followPlayThrough);
    connect(session, &AnalysisSession::runActiveChanged, this, &VideoControlsPresenter::followRun);
    enableVideoControls(false, 0);
}

bool VideoControlsPresenter::playThroughRunning() const { return session->playing(); }

// ---------------------------------------------------------------- the controls

void VideoControlsPresenter::configureButtons(const QString& color)
{
    // Kept because swapPlayPauseButton draws its icon again at each start and end of a
    // play-through, long after this call.
    icon_colour = color;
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
    swapPlayPauseButton();
}

void VideoControlsPresenter::swapPlayPauseButton()
{
    const QColor colour(icon_colour);
    controls->play_button->setIcon(finished ? Icons::icon(QStringLiteral("fa-solid"), QStringLiteral("play"), colour)
                                            : Icons::icon(QStringLiteral("fa"), QStringLiteral("stop"), colour));
}

// Each pair of buttons is also off at its own end of the file: with a last frame of 9, frame 0
// turns off first and previous, and frame 9 turns off next and last. The end is read from the
// slider, so its maximum must be set before this call.
void VideoControlsPresenter::enableVideoControls(bool enable, int framenum)
{
    const int last = controls->frame_slider->maximum();
    controls->first_frame_button->setEnabled(framenum != 0 && enable);
    controls->previous_frame_button->setEnabled(framenum != 0 && enable);
    controls->next_frame_button->setEnabled(framenum != last && enable);
    controls->last_frame_button->setEnabled(framenum != last && enable);
    // A running play-through can always be stopped.
    controls->play_button->setEnabled(framenum != last || session->playing());
    controls->frame_slider->setEnabled(enable);
    controls->frame_spinbox->setEnabled(enable);
}

void VideoControlsPresenter::showFrameNumber(int frame)
{
    // The spin box announces the frame (its change reads nothing: the frame is current).
    controls->frame_spinbox->setValue(frame);
    controls->frame_slider->setValue(frame);
}

// ---------------------------------------------------------------- following the session

void VideoControlsPresenter::setUpForFile()
{
    // A count of 0 gives 0 instead of -1, so the ranges stay valid; 250 frames give 249.
    const int last = std::max(0, session->frameCount() - 1);
    controls->frame_slider->setMaximum(last);
    {
        // A smaller range can clamp the old value, for example 120 to 49, and that change would be
        // taken as a request to read a frame.
        const QSignalBlocker blocker(controls->frame_spinbox);
        controls->frame_spinbox->setRange(0, last);
    }
    showFrameNumber(0);
    // A still image has nothing to navigate.
    enableVideoControls(session->isVideo() && !session->runActive(), 0);
}

void VideoControlsPresenter::followFrame(int frame)
{
    showFrameNumber(frame);
    // During a play-through or a run the controls keep the state set at its start; enabling them
    // here would allow seeking while the session moves the frame itself.
    if (!session->playing() && !session->runActive())
        enableVideoControls(session->isVideo(), frame);
}

void VideoControlsPresenter::followPlayThrough(bool playing)
{
    finished = !playing;
    // A play-through that ends by itself leaves the button checked. Unchecking it counts as a
    // toggle, so without the blocker playVideo would run and ask for another stop.
    if (!playing && controls->play_button->isChecked()) {
        const QSignalBlocker blocker(controls->play_button);
        controls->play_button->setChecked(false);
    }
    swapPlayPauseButton();
    enableVideoControls(!playing && session->isVideo(), session->frameNumber());
}

void VideoControlsPresenter::followRun(bool active)
{
    enableVideoControls(!active && session->isVideo(), session->frameNumber());
    // Comes after the call above, which ignores its enable argument for the play button and would
    // leave it on at a frame before the last.
    if (active)
        controls->play_button->setEnabled(false);
}

// ---------------------------------------------------------------- stepping and seeking

// Each step moves the spin box (which reads the frame), then enables the controls for the
// frame now shown: the one asked for, or the one before when it could not be read.
void VideoControlsPresenter::firstFrameButtonClicked()
{
    controls->frame_spinbox->setValue(0);
    enableVideoControls(true, session->frameNumber());
}

void VideoControlsPresenter::previousFrameButtonClicked()
{
    // At frame 0 the spin box clamps -1 to its minimum, so its value stays the same and nothing is
    // read.
    controls->frame_spinbox->setValue(controls->frame_spinbox->value() - 1);
    enableVideoControls(true, session->frameNumber());
}

void VideoControlsPresenter::nextFrameButtonClicked()
{
    controls->frame_spinbox->setValue(controls->frame_spinbox->value() + 1);
    enableVideoControls(true, session->frameNumber());
}

void VideoControlsPresenter::lastFrameButtonClicked()
{
    controls->frame_spinbox->setValue(controls->frame_spinbox->maximum());
    enableVideoControls(true, session->frameNumber());
}

void VideoControlsPresenter::frameSpinBoxChanged(int value)
{
    if (value > controls->frame_spinbox->maximum() || value < controls->frame_spinbox->minimum())
        return;
    // A still image has one frame; a play-through and a run move the frame themselves.
    if (!session->isVideo() || session->playing() || session->runActive() || value == session->frameNumber())
        return;
    const int previous = session->frameNumber();
    // The controls are off while the frame is read; the last line turns them on for the frame the
    // session then holds.
    enableVideoControls(false, previous);
    controls->frame_slider->setValue(value);
    if (!session->goToFrame(value)) {
        session->postConsole(QStringLiteral("Unable to read frame %1").arg(value), QStringLiteral("r"));
        // The spin box and slider already show the frame asked for and have to go back. The spin
        // box change this causes ends at the check against the session's frame number.
        showFrameNumber(previous);
    }
    enableVideoControls(true, session->frameNumber());
}

// ---------------------------------------------------------------- play-through

void VideoControlsPresenter::playVideo()
{
    // The button has already toggled when this runs, so its checked state is the one the user
    // wants.
    if (!controls->play_button->isChecked()) {
        session->stop();
        return;
    }
    // Refused at the last frame, for a still image, during a run, and while the previous
    // play-through is still ending.
    if (session->playing() || !session->play()) {
        // Without the blocker this would run playVideo again, take the branch above and send a
        // stop for a start that was refused.
        const QSignalBlocker blocker(controls->play_button);
        controls->play_button->setChecked(false);
    }
}

void VideoControlsPresenter::stopVideo() { session->stop(); }
