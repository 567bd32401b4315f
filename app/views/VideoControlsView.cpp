// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/VideoControlsView.h"

#include "presenters/VideoControlsPresenter.h"

// Moves through the frames with buttons, a spin box and a slider, whose signals all end in the
// presenter. It is created before configureButtons(), which forwards through its pointer.
VideoControlsView::VideoControlsView(AnalysisSession* session, QWidget* parent)
    : QWidget(parent)
{
    setupUi(this);
    video_controls_presenter = new VideoControlsPresenter(this, session);
    configureButtons(QStringLiteral("black"));

    VideoControlsPresenter* presenter = video_controls_presenter;
    // toggled is also emitted when code changes the checked state, so such a setChecked() reaches
    // playVideo as well.
    connect(play_button, &QPushButton::toggled, presenter, &VideoControlsPresenter::playVideo);
    connect(first_frame_button, &QPushButton::clicked, presenter, &VideoControlsPresenter::firstFrameButtonClicked);
    connect(previous_frame_button, &QPushButton::clicked, presenter,
            &VideoControlsPresenter::previousFrameButtonClicked);
    connect(next_frame_button, &QPushButton::clicked, presenter, &VideoControlsPresenter::nextFrameButtonClicked);
    connect(last_frame_button, &QPushButton::clicked, presenter, &VideoControlsPresenter::lastFrameButtonClicked);
    connect(frame_spinbox, &QSpinBox::valueChanged, presenter, &VideoControlsPresenter::frameSpinBoxChanged);
    // The slider only sets the spin box, whose valueChanged does the rest. Released at 12 with the
    // box at 5, it causes a frameSpinBoxChanged call; released at 5 it causes none, since the
    // value stays the same.
    connect(frame_slider, &VideoBar::released, frame_spinbox, &QSpinBox::setValue);
}

void VideoControlsView::configureButtons(const QString& color) { video_controls_presenter->configureButtons(color); }

void VideoControlsView::enableVideoControls(bool enable, int framenum)
{
    video_controls_presenter->enableVideoControls(enable, framenum);
}

void VideoControlsView::stopVideo() { video_controls_presenter->stopVideo(); }
