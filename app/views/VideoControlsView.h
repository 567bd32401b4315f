// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui_VideoControlsView.h"

#include <QWidget>

class AnalysisSession;
class VideoControlsPresenter;

// The frame navigation under the analysis image: the frame slider and spin box and the
// first / previous / play-stop / next / last buttons, for the session's current frame.
// The widgets come from the form, as members under their form names. User-interface
// thread only.
class VideoControlsView : public QWidget, public Ui::VideoControlsView {
    Q_OBJECT
public:
    explicit VideoControlsView(AnalysisSession* session, QWidget* parent = nullptr);

    VideoControlsPresenter* video_controls_presenter = nullptr;

    // The six icons in `color` ("black" or "white"); the play button's shows play or
    // stop according to whether a play-through runs. Called by the theme change.
    void configureButtons(const QString& color);
    void enableVideoControls(bool enable, int framenum);
    // Ends a running play-through (before loading another file); nothing when none runs.
    void stopVideo();
};
