// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class AnalysisSession;
class VideoControlsView;

// Frame navigation: the buttons, slider and spin box move the session to a frame (read on
// or sought, on the user-interface thread), and the play button starts and stops the
// session's play-through. The controls follow the session's current frame. User-interface
// thread only.
class VideoControlsPresenter : public QObject {
    Q_OBJECT
public:
    VideoControlsPresenter(VideoControlsView* controls, AnalysisSession* session);

    VideoControlsView* controls;
    AnalysisSession* session;
    // True while no play-through runs; chooses the play button's icon.
    bool finished = true;

    void configureButtons(const QString& color);
    void enableVideoControls(bool enable, int framenum);
    void swapPlayPauseButton();

    // Runs on every toggle of the play button: starts a play-through when checked, asks
    // the running one to stop when unchecked.
    void playVideo();
    // Asks a running play-through to stop (before another file is loaded).
    void stopVideo();
    // Whether a play-through runs.
    bool playThroughRunning() const;

    void firstFrameButtonClicked();
    void previousFrameButtonClicked();
    void nextFrameButtonClicked();
    void lastFrameButtonClicked();
    void frameSpinBoxChanged(int value);

private:
    void setUpForFile();
    void followFrame(int frame);
    void followPlayThrough(bool playing);
    void followRun(bool active);
    // The frame number in the spin box and on the slider.
    void showFrameNumber(int frame);

    QString icon_colour = QStringLiteral("black");
};
