// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/LatestFrame.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <opencv2/core/mat.hpp>

#include <atomic>
#include <memory>

class LoadingGif;
class MainWindow;
class QProgressBar;
class QThreadPool;
class QWidget;
class USBCam;
class ViewFinderView;
class Worker;
struct WorkerCallbacks;

// Logic of the live camera window: opening the chosen camera (synchronously at
// start-up, on a worker later), the frame loop on a worker, showing frames in grey
// at the rate the view paints, the once-a-second disconnection check, and stopping.
//
// Threading: the frame loop runs on a worker of the main window's general pool and
// reads `camera_on` every round; frames reach the user-interface thread through the
// worker's data signal, and everything else here runs on the user-interface thread.
// A release asked for on the user-interface thread waits until the loop is out of
// its read (the camera's own lock); a failed read releases on the worker itself.
class ViewFinderPresenter : public QObject {
    Q_OBJECT
public:
    ViewFinderPresenter(ViewFinderView* view, MainWindow* main_window);
    // Ends the frame loop, waits for every worker of the window and releases the camera.
    ~ViewFinderPresenter() override;

    std::shared_ptr<USBCam> cam;
    // Run flag of the frame loop, shared with the frame worker.
    std::atomic<bool> camera_on{false};
    std::shared_ptr<Worker> camworker;   // the frame loop
    std::shared_ptr<Worker> init_worker; // a later open
    std::shared_ptr<Worker> saveworker;  // a video recording
    // The image item has painted the last image handed to it: the next frame may be shown.
    bool cap_image_changed = true;
    // The newest frame exactly as captured (BGR).
    LatestFrame recframe;
    // The next frame is shown with the shutter overlay.
    bool photo_taken = false;
    // A recording is in progress.
    std::atomic<bool> record{false};
    // The idle picture (BGR) and the shutter overlay (8-bit grey).
    cv::Mat main_frame;
    cv::Mat snap_image;
    QPointer<LoadingGif> loading;
    QTimer reconnection_timer;
    QThreadPool* threadpool;

    // Whether the worker exists and its body is running.
    static bool workerActive(const std::shared_ptr<Worker>& worker);

    // The camera command: shows the window if a camera worker is active (unless
    // `ignore_workers`), otherwise opens the chosen camera on a worker with the
    // loading animation over `parent` (the view finder, else the main window).
    void initialiseCamera(QWidget* parent = nullptr, bool ignore_workers = false);
    // Start-up: opens the chosen camera on this thread, advancing `boot_progress`, and
    // starts the live loop without showing the window.
    void bootCamera(QProgressBar* boot_progress);
    void cameraOpenComplete(bool boot);
    void startDisplay();
    void frameHandler(const cv::Mat& frame);
    void handleImageChanged();
    // Shows a frame in grey and fits the view to it.
    void updateDisplay(const cv::Mat& frame);
    // The frame with the shutter overlay blended in (a new image).
    cv::Mat snapshotFrame(const cv::Mat& frame);
    // Stops the capture: clears `camera_on`, releases the camera (after a read in
    // progress) and shows the idle picture.
    void finishCapture();
    void handleCameraError();
    void checkCameraStillConnected();
    // Ends the live camera and returns only when the frame loop, an open in progress
    // and a recording have ended and the camera is released; shows the idle picture.
    // The select-camera command calls it before its dialog.
    void endFrameLoop();
    // Shutdown: ends a recording, "Disconnected", then endFrameLoop().
    void stopCamera();
    void showCamera();
    void goToAnalysis();

    // Capture commands of the tool bar.
    void takePhoto();
    void takeVideo();
    void stopRecording();

Q_SIGNALS:
    // True while a capture keeps the capture controls busy.
    void stop_button_signal(bool busy);

private:
    // The frame loop, on the frame worker.
    void newFrame(const std::shared_ptr<USBCam>& camera, WorkerCallbacks& callbacks);
    void showIdlePicture();
    void waitForWorkers();
    void consoleMessage(const QString& message, const QString& colour = QString());

    ViewFinderView* view;
    MainWindow* main_window;
    // Frames sent by the frame worker and not handled yet.
    std::atomic<int> frames_pending{0};
};
