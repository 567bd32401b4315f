// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui_ViewFinderView.h"

#include <QWidget>

class ImageViewBox;
class MainWindow;
class QAction;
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
    explicit ViewFinderView(MainWindow* main_window);
    ~ViewFinderView() override;

    MainWindow* main_window;
    ViewFinderPresenter* presenter = nullptr;
    // The quick settings panel inside the spoiler (video length, colour space,
    // "Analyse Data").
    QWidget* camera_tools = nullptr;
    Spoiler* spoiler = nullptr;
    ImageViewBox* view = nullptr;
    SignalImageItem* main_viewer = nullptr;
    QToolBar* toolbar = nullptr;
    QAction* preferences_action = nullptr;
    QAction* take_photo_action = nullptr;
    QAction* take_video_action = nullptr;
    // The recording indicator and elapsed time go before this spacer.
    QAction* end_spacer_action = nullptr;

    // The tool bar icons in `colour` ("black" or "white").
    void setIcons(const QString& colour);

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
    // Hides the window; the camera, its loop and the disconnection check go on.
    void closeEvent(QCloseEvent* event) override;
};
