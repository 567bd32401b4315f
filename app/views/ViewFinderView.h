// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui_ViewFinderView.h"
#include "views/CameraLinks.h"

#include <QWidget>

class CameraPreferencesView;
class CameraToolsView;
class ImageViewBox;
class QAction;
class QLabel;
class QProgressBar;
class QToolBar;
class SignalImageItem;
class Spoiler;
class ViewFinderPresenter;

// "Camera": the live picture of the chosen camera in grey, a tool bar with Settings,
// Photo and Video, and the collapsible "Quick Settings". Created hidden with the main
// window and kept for the whole run; closing it only hides it, the camera goes on.
class ViewFinderView : public QWidget, public Ui::ViewFinderView {
    Q_OBJECT
public:
    explicit ViewFinderView(const CameraLinks& links);
    ~ViewFinderView() override;

    // "Recording Settings", created hidden before the presenter.
    CameraPreferencesView* preferences = nullptr;
    ViewFinderPresenter* presenter = nullptr;
    // The quick settings inside the spoiler (video length, colour space, "Analyse Data").
    CameraToolsView* camera_tools = nullptr;
    Spoiler* spoiler = nullptr;
    ImageViewBox* view = nullptr;
    SignalImageItem* main_viewer = nullptr;
    QToolBar* toolbar = nullptr;
    QAction* preferences_action = nullptr;
    QAction* take_photo_action = nullptr;
    QAction* take_video_action = nullptr;
    QAction* end_spacer_action = nullptr;
    // The time widget after the Video action: the recording indicator (grey, red
    // while recording) and the elapsed time of a recording.
    QWidget* time_widget = nullptr;
    QLabel* recording_indicator = nullptr;
    QLabel* time_label = nullptr;

    // The tool bar icons in `colour` ("black" or "white").
    void setIcons(const QString& colour);
    // The Video action's icon for its role (Stop while recording) in `colour`.
    void setVideoActionIcon(const QString& colour);
    // The indicator red while recording, grey otherwise.
    void setRecordingIndicator(bool recording);

public Q_SLOTS:
    void initialiseCamera(QWidget* parent = nullptr, bool ignore_workers = false);
    void bootCamera(QProgressBar* boot_progress);
    void showCamera();
    void takePhoto();
    void takeVideo();
    void stopRecording();
    void goToAnalysis();
    void handleImageChanged();
    void openPreferences();
    // Shutdown: ends a recording and the frame loop, waits for them, releases the camera.
    void stopCamera();
    // Shutdown: what closing does, then the window really closes.
    void completeClose(QCloseEvent* event);

protected:
    // Stores the quick settings and hides the window; the camera, its loop and the
    // disconnection check go on.
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* createTimeWidget();
};
