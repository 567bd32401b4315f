// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CameraBackend.h"
#include "views/CameraLinks.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <opencv2/core/mat.hpp>

#include <atomic>
#include <future>
#include <memory>
#include <optional>

class CameraConnectionView;
class LoadingGif;
class Worker;
struct WorkerCallbacks;

// Logic of the camera selection dialog: the camera list, the choice, the live
// preview on a worker of the main window's general pool, and the once-a-second check
// that the highlighted camera is still attached.
//
// Threading: everything here runs on the user-interface thread except the preview
// loop. Each preview has its own run flag and its own capture, which the preview
// worker opens, reads and releases itself, so a release never meets a read. A new
// preview opens its camera only after the previous one has released its own.
class CameraConnectionPresenter : public QObject {
    Q_OBJECT
public:
    explicit CameraConnectionPresenter(CameraConnectionView* view);
    // Stops the preview and waits until its camera is released.
    ~CameraConnectionPresenter() override;

    // The cameras as last listed, in list order.
    QList<nembra::CameraInfo> cameras;
    // The highlighted choice: a position in `cameras`.
    std::optional<int> index;
    // The idle picture (BGR), shown until preview frames arrive.
    cv::Mat main_frame;
    QPointer<LoadingGif> loading_animation;
    QTimer reconnection_timer;

    // Whether the current preview runs (its run flag).
    bool show_preview() const;
    // The worker of the latest preview, if any.
    std::shared_ptr<Worker> previewWorker() const { return preview_worker; }

    void populateCameraCombo();
    void validateChoice();
    void showCameraView(const QString& text);
    void handlePreviewSelection(int state);
    void startWorker();
    void updateDisplay(const cv::Mat& frame);
    void releaseCamera();
    void checkCameraStillConnected();
    void getCameraAddress();
    void enableDisableButton();
    void enableDisableClickables(bool enabled);
    // Stops the preview (clears its run flag) without waiting.
    void stopPreview();
    // Stops the preview and waits until its worker has released the camera, so that
    // the live camera can open the same device right after the dialog.
    void closePreview();

private:
    struct PreviewRun;
    // The preview loop on its worker: opens the camera, sends every frame read
    // (an empty one when a read fails) until its run flag is cleared, releases it.
    static void previewLoop(const std::shared_ptr<PreviewRun>& run, const std::shared_future<void>& previous,
                            int address, WorkerCallbacks& callbacks);
    void showIdlePicture();

    CameraConnectionView* view;
    CameraLinks links;
    // The entry the user chose, found again in every new list by address and name.
    std::optional<nembra::CameraInfo> chosen;
    std::shared_ptr<PreviewRun> preview;
    std::shared_ptr<Worker> preview_worker;
};
