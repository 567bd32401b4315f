// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/LatestFrame.h"
#include "views/CameraLinks.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <opencv2/core/mat.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class CameraPreferencesView;
class LoadingGif;
class QProgressBar;
class QThreadPool;
class QWidget;
class USBCam;
class ViewFinderView;
class Worker;
struct WorkerCallbacks;

// What a recording worker read from the widgets when the recording started.
struct RecordingSettings {
    bool greyscale = true;
    double fps = 20.0;
};

// How a recording ended: the file, the frames it holds and, when it stopped on a
// failure, why.
struct RecordingOutcome {
    QString file;
    // The file was created by the recording (so it may be removed when empty).
    bool created = false;
    int frames = 0;
    // Why the recording stopped early (empty when it did not), and at which frame
    // (counted from 1; 0 when the failure was not a frame's).
    QString error;
    int failed_frame = 0;
};
Q_DECLARE_METATYPE(RecordingOutcome)

// Logic of the live camera window: opening the chosen camera (synchronously at
// start-up, on a worker later), the frame loop on a worker, showing frames in grey
// at the rate the view paints, the once-a-second disconnection check, and stopping.
//
// Threading: the frame loop runs on a worker of the main window's general pool and
// reads `camera_on` every round; frames reach the user-interface thread through the
// worker's data signal, and everything else here runs on the user-interface thread.
// A release asked for on the user-interface thread waits until the loop is out of
// its read (the camera's own lock); a failed read releases on the worker itself.
// A recording runs on a worker of the same pool: it reads `record`, the slot times
// (written before it starts) and `recframe`, owns its video file, and reports
// through its worker's signals; photos are written on the user-interface thread.
class ViewFinderPresenter : public QObject {
    Q_OBJECT
public:
    ViewFinderPresenter(ViewFinderView* view, const CameraLinks& links);
    // Ends the frame loop, waits for every worker of the window and releases the camera.
    ~ViewFinderPresenter() override;

    // What the camera windows use of the main window.
    CameraLinks links;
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
    // The current recording: its sampling interval (s), its number of frames and the
    // time of each slot (s from the start), written before its worker starts; and its
    // start on the monotonic clock, set by the worker once its file is open, so that
    // opening the file never makes the first slots late.
    double rec_interval = 0.05;
    int rec_length = 0;
    std::vector<double> rectimes;
    std::atomic<std::chrono::steady_clock::time_point> recstart;
    // The idle picture (BGR) and the shutter overlay (8-bit grey).
    cv::Mat main_frame;
    cv::Mat snap_image;
    QPointer<LoadingGif> loading;
    QTimer reconnection_timer;
    QThreadPool* threadpool;
    // Source of the capture settings.
    CameraPreferencesView* preferences;

    // Whether the worker has been started and has not ended (queued or running).
    static bool workerActive(const std::shared_ptr<Worker>& worker);
    // How long stopping waits for the camera's workers before it gives up on them.
    int worker_wait_ms = 10000;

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
    // Ends the live camera and returns when the frame loop, an open in progress and a
    // recording have ended (queued ones included) and the camera is released, or when
    // worker_wait_ms has passed (the camera is then left open to its worker); shows the
    // idle picture. The select-camera command calls it before its dialog.
    void endFrameLoop();
    // Shutdown: ends a recording, "Disconnected", then endFrameLoop().
    void stopCamera();
    // Loads the quick settings from the settings store, then shows the window.
    void showCamera();
    void goToAnalysis();

    // ---- capture
    // Saves the newest frame as a PNG photo in the image folder.
    void takePhoto();
    // Checks the video target and starts the recording worker.
    void takeVideo();
    // Ends a recording: the worker closes its file with the frames written so far.
    void stopRecording();
    // The recording worker's body: samples `recframe` at the slot times into `recfile`.
    RecordingOutcome saveVid(const QString& recfile, const RecordingSettings& settings,
                             const std::shared_ptr<USBCam>& camera, WorkerCallbacks& callbacks);
    // The elapsed time of slot `n` in time_label; past the last slot nothing changes.
    void cameraProgress(int n);
    // Refuses an unusable video target (console, then stopRecording) or gives the path
    // of the new video file in `location`.
    std::optional<QString> capSaveCheck(const QString& location, const QString& savename);
    // "Recording Complete"; the capture controls are enabled again.
    void recSaved();
    // Disables the capture controls while a capture is busy, enables them after.
    void handleStopButton(bool busy);
    // Gives the Video action its start role, or its Stop role while recording.
    void swapRecordingIcon();
    // The quick settings from and to the settings store.
    void loadQuickSettings();
    void storeQuickSettings();

    // Slot times j x interval for j = 0 ... int(length / interval), counted in
    // thousandths of a second as the settings hold them, so that no slot is lost to
    // rounding (2.3 s at 0.1 s has 24 slots).
    static std::vector<double> slotTimes(double length, double interval);
    // Whole seconds as H:MM:SS, truncated.
    static QString elapsedText(double seconds);

Q_SIGNALS:
    // True while a capture keeps the capture controls busy.
    void stop_button_signal(bool busy);

private:
    // The frame loop, on the frame worker.
    void newFrame(const std::shared_ptr<USBCam>& camera, WorkerCallbacks& callbacks);
    void showIdlePicture();
    // Waits for the frame loop, an open and a recording to end, at most worker_wait_ms;
    // false (logged) when they have not.
    bool waitForWorkers();
    // Whether "Greyscale" is chosen in the quick settings.
    bool greyscaleCapture() const;
    // The end of a recording worker, on the user-interface thread.
    void recordingFinished(const std::optional<RecordingOutcome>& outcome, const QString& failure);
    void consoleMessage(const QString& message, const QString& colour = QString());

    ViewFinderView* view;
    // Frames sent by the frame worker and not handled yet.
    std::atomic<int> frames_pending{0};
    // A recording worker has been started and its end not handled yet; no new
    // recording starts meanwhile. User-interface thread only.
    bool recording_busy = false;
};
