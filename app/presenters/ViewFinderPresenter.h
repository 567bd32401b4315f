// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CameraCapture.h"
#include "VideoRecorder.h"
#include "views/CameraLinks.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <opencv2/core/mat.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class CameraPreferencesView;
class LoadingGif;
class QProgressBar;
class QThreadPool;
class QWidget;
class ViewFinderView;
class Worker;
namespace nembra {
class CameraSession;
class USBCam;
}

// Logic of the live camera window: opening the chosen camera (synchronously at start-up,
// on a worker later), the camera session that reads it on a thread of its own, showing
// its frames in grey at the rate the view paints, the once-a-second check that the camera
// is still attached and still delivers, photos and recordings.
//
// Threading: everything here runs on the user-interface thread. The camera session reads
// the camera, keeps the newest frame and feeds a recording on its own thread; it posts
// "a frame waits" and "the camera is gone" here. A recording writes its file on a thread
// of its own and posts its progress and its end here. No call here waits on the camera
// for longer than `camera_wait_ms`: a camera stuck in a read is left to its session, which
// releases it when the read returns.
class ViewFinderPresenter : public QObject {
    Q_OBJECT
public:
    ViewFinderPresenter(ViewFinderView* view, const CameraLinks& links);
    // Ends the camera session and a recording (its file closed).
    ~ViewFinderPresenter() override;

    // What the camera windows use of the main window.
    CameraLinks links;
    std::shared_ptr<nembra::USBCam> cam;
    // The live camera; none while it is stopped.
    std::unique_ptr<nembra::CameraSession> session;
    std::shared_ptr<Worker> init_worker; // a later open
    // The recording in progress (or closing its file); none otherwise.
    std::shared_ptr<nembra::VideoRecorder> recorder;
    // The image item has painted the last image handed to it: the next frame may be shown.
    bool cap_image_changed = true;
    // The next frame shown carries the shutter overlay.
    bool photo_taken = false;
    // A recording is in progress (from its start to Stop or its last slot).
    bool record = false;
    // The current recording: its sampling interval (s), its number of slots and the time
    // of each slot (s from its first frame).
    double rec_interval = 0.05;
    int rec_length = 0;
    std::vector<double> rectimes;
    // The idle picture (BGR) and the shutter overlay (8-bit grey).
    cv::Mat main_frame;
    cv::Mat snap_image;
    QPointer<LoadingGif> loading;
    QTimer reconnection_timer;
    QThreadPool* threadpool;
    // Source of the capture settings.
    CameraPreferencesView* preferences;

    // The longest the user-interface thread waits for the camera session to end; a loop
    // still inside a read then releases the camera itself, and the next open waits for
    // that on its worker.
    int camera_wait_ms = 50;
    // A read waiting longer than this is reported as "Camera not responding".
    int stall_report_ms = 2000;

    // Whether the worker has been started and has not ended (queued or running).
    static bool workerActive(const std::shared_ptr<Worker>& worker);
    // The camera session runs.
    bool cameraRunning() const;

    // The camera command: shows the window if the camera runs or opens (unless
    // `ignore_workers`), otherwise opens the chosen camera on a worker with the loading
    // animation over `parent` (the view finder, else the main window).
    void initialiseCamera(QWidget* parent = nullptr, bool ignore_workers = false);
    // Start-up: opens the chosen camera on this thread, advancing `boot_progress`, and
    // starts the live camera without showing the window.
    void bootCamera(QProgressBar* boot_progress);
    void cameraOpenComplete(bool boot);
    void startDisplay();
    // A frame waits in the session: shown when the view has painted the one before.
    void frameArrived();
    // Shows `frame` if the view has painted the last one (with the shutter overlay after
    // a photo).
    void frameHandler(const cv::Mat& frame);
    void handleImageChanged();
    // Shows a frame in grey and fits the view to it.
    void updateDisplay(const cv::Mat& frame);
    // The frame with the shutter overlay blended in (a new image).
    cv::Mat snapshotFrame(const cv::Mat& frame);
    // Stops the camera session (waiting at most camera_wait_ms) and shows the idle picture.
    void finishCapture();
    // The session's loop ended by itself; `camera_lost` when the camera stopped delivering.
    void cameraEnded(bool camera_lost);
    // Once a second: the chosen camera still listed (else the "Device Disconnected"
    // notice), and a read that waits too long reported as "Camera not responding".
    void checkCameraStillConnected();
    // Ends the live camera: a recording is stopped, the session asked to end (waiting at
    // most camera_wait_ms), an open under way dropped; shows the idle picture. The
    // select-camera command calls it before its dialog.
    void endFrameLoop();
    // Shutdown: ends a recording, "Disconnected", then endFrameLoop().
    void stopCamera();
    // Waits at most `timeout_ms` for a recording's file to be closed; false when it has
    // not been (shutdown).
    bool finishRecording(int timeout_ms);
    // Shows the window, loading the quick settings from the store unless it is open
    // already (then they keep what the user left in them, stored or not).
    void showCamera();
    void goToAnalysis();

    // ---- capture
    // Saves the newest frame as a PNG photo in the image folder.
    void takePhoto();
    // Checks the video target and starts the recording.
    void takeVideo();
    // Ends a recording: the recorder closes its file with the frames written so far.
    void stopRecording();
    // After each frame written: the elapsed time of the slot after `slot`.
    void recordingProgress(int frames, std::size_t slot);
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

    // Slot times j x interval for j = 0 ... int(length / interval), a quotient a rounding
    // error below a whole number counting as that number, so that no slot is lost to
    // rounding (2.3 s at 0.1 s has 24 slots).
    static std::vector<double> slotTimes(double length, double interval);
    // Whole seconds as H:MM:SS, truncated.
    static QString elapsedText(double seconds);
    // The red line of a camera that delivers fewer frames than the increment asks for
    // (none when it keeps up): `rate` frames a second against one every `interval` s.
    static std::optional<QString> slowCameraWarning(double rate, double interval, const QString& table);

Q_SIGNALS:
    // True while a capture keeps the capture controls busy.
    void stop_button_signal(bool busy);
    // A recording has written its `frames`-th frame.
    void recording_progress(int frames);
    // A recording has ended and closed its file; its outcome has been reported.
    void recording_ended();

private:
    void showIdlePicture();
    // Whether "Greyscale" is chosen in the quick settings.
    bool greyscaleCapture() const;
    // The end of a recording, on the user-interface thread.
    void recordingFinished(const nembra::RecordingOutcome& outcome);
    // Ends the session without waiting longer than camera_wait_ms.
    void stopSession();
    void consoleMessage(const QString& message, const QString& colour = QString());

    ViewFinderView* view;
    // Counts the sessions, so that news of one that has been replaced is ignored.
    unsigned session_number = 0;
    // A frame waits in the session while the view still paints the one before.
    bool display_pending = false;
    // "Camera not responding" has been said for the read that waits now.
    bool stall_reported = false;
    // Counts the opens, so that the result of one dropped meanwhile is ignored.
    unsigned open_number = 0;
};
