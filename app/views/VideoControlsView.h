// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui_VideoControlsView.h"

#include <QWidget>

class MainWindow;
class VideoControlsPresenter;
class VideoView;

// The frame navigation under the analysis image: the frame slider and spin box and the
// first / previous / play-stop / next / last buttons. `framenum` is the application's
// current frame index. The widgets come from the form, as members under their form
// names. User-interface thread only.
class VideoControlsView : public QWidget, public Ui::VideoControlsView {
    Q_OBJECT
public:
    VideoControlsView(VideoView* video_view, MainWindow* main_window);

    // The current frame index; written on the user-interface thread only.
    int framenum = 0;
    MainWindow* main_window;
    VideoView* video_view;
    VideoControlsPresenter* video_controls_presenter = nullptr;

    // The six icons in `color` ("black" or "white"); the play button's shows play or
    // stop according to whether a play-through runs. Called by the theme change.
    void configureButtons(const QString& color);
    void enableVideoControls(bool enable, int framenum);
    // Ends a running play-through (before loading another file); nothing when none runs.
    void stopVideo();
};
