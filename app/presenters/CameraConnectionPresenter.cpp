// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/CameraConnectionPresenter.h"

#include "CameraFinderUtility.h"
#include "util/FrameVariant.h"
#include "util/HelperFunctions.h"
#include "util/Multithreading.h"
#include "views/CameraConnectionView.h"
#include "widgets/ImageViewBox.h"
#include "widgets/LoadingGif.h"
#include "widgets/NotifyUser.h"
#include "widgets/SignalImageItem.h"

#include "GreyConversion.h"

#include <QSignalBlocker>
#include <QThreadPool>

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <iostream>
#include <thread>

using nembra::CameraInfo;
namespace CameraFinderUtility = nembra::CameraFinderUtility;

namespace {

// Pause between reads of a camera that delivers nothing, so a dead camera does not
// keep a core busy.
constexpr std::chrono::milliseconds kFailedReadPause{50};
// Frames sent to the user-interface thread and not handled yet; beyond this the
// preview drops frames instead of queueing them.
constexpr int kMaxPendingFrames = 2;
// How long closing the dialog waits for the preview to release its camera: a camera
// stuck in a read gives up the wait rather than the window. The live camera, opened
// after the dialog, waits for the release on its own worker (links.camera_released).
// A preview waits in the same way for a camera let go of before it.
constexpr std::chrono::milliseconds kReleaseWait{100};
// How long a preview waits on its worker for the camera let go of before it.
constexpr std::chrono::seconds kPreviousReleaseWait{5};

} // namespace

struct CameraConnectionPresenter::PreviewRun {
    std::atomic<bool> show_preview{true};
    std::atomic<int> frames_pending{0};
    std::promise<void> released_promise;
    std::shared_future<void> released{released_promise.get_future().share()};
};

CameraConnectionPresenter::CameraConnectionPresenter(CameraConnectionView* view)
    : QObject(view)
    , view(view)
    , links(view->links)
{
    main_frame = readInstalledPicture(QStringLiteral("resources/image/capture-screen.png"));
    reconnection_timer.setInterval(1000);
    connect(&reconnection_timer, &QTimer::timeout, this, &CameraConnectionPresenter::checkCameraStillConnected);
    showIdlePicture();
}

CameraConnectionPresenter::~CameraConnectionPresenter()
{
    closePreview();
}

bool CameraConnectionPresenter::show_preview() const
{
    return preview && preview->show_preview.load();
}

void CameraConnectionPresenter::populateCameraCombo()
{
    view->select_camera_button->setEnabled(false);
    const QSignalBlocker blocker(view->camera_combobox);
    view->camera_combobox->clear();
    const std::vector<CameraInfo> listed = CameraFinderUtility::listCameras();
    cameras = QList<CameraInfo>(listed.begin(), listed.end());
    for (const CameraInfo& camera : cameras)
        view->camera_combobox->addItem(QString::fromStdString(camera.name));
}

void CameraConnectionPresenter::validateChoice()
{
    const QSignalBlocker blocker(view->camera_combobox);
    // The choice is found again by address and name: the list may have changed since.
    index.reset();
    if (chosen) {
        const qsizetype position = cameras.indexOf(*chosen);
        if (position >= 0 && position < view->camera_combobox->count())
            index = int(position);
    }
    if (index) {
        view->camera_combobox->setCurrentIndex(*index);
        view->select_camera_button->setEnabled(true);
    } else {
        view->camera_combobox->setCurrentIndex(-1);
        view->select_camera_button->setEnabled(false);
    }
}

void CameraConnectionPresenter::showCameraView(const QString& text)
{
    // The entry activated is the current one. (Its position, not its text, tells it
    // from another camera of the same name.)
    const int position = view->camera_combobox->currentIndex();
    if (index && *index == position) {
        validateChoice();
        return;
    }
    if (position < 0 || position >= cameras.size() || QString::fromStdString(cameras.at(position).name) != text)
        return;
    stopPreview();
    index = position;
    chosen = cameras.at(position);
    reconnection_timer.start();
    if (!view->preview_selection_checkbox->isChecked()) {
        enableDisableButton();
        return;
    }
    startWorker();
}

void CameraConnectionPresenter::handlePreviewSelection(int state)
{
    if (state == Qt::Checked && index) {
        view->camera_combobox->setCurrentIndex(*index);
        startWorker();
        return;
    }
    stopPreview();
}

void CameraConnectionPresenter::startWorker()
{
    if (!index || *index >= cameras.size())
        return;
    enableDisableClickables(false);
    showIdlePicture();
    if (loading_animation)
        loading_animation->deleteLater();
    loading_animation = new LoadingGif(QStringLiteral(":/loading-animation"), QSize(100, 100), view);

    stopPreview();
    // The camera let go of before (an earlier preview, the live camera) frees its device
    // first.
    const std::shared_future<void> previous = preview             ? preview->released
                                              : links.camera_released ? *links.camera_released
                                                                      : std::shared_future<void>();
    auto run = std::make_shared<PreviewRun>();
    preview = run;
    preview_worker = Worker::create(&CameraConnectionPresenter::previewLoop, run, previous, cameras.at(*index).address,
                                    WorkerCallbacks{});
    WorkerSignals* signals = preview_worker->signals;
    connect(signals, &WorkerSignals::data, this, [this, run](const QVariant& value) {
        --run->frames_pending;
        if (run == preview && run->show_preview)
            updateDisplay(value.value<cv::Mat>());
    });
    const auto ended = [this, run] {
        if (run == preview)
            releaseCamera();
    };
    connect(signals, &WorkerSignals::error, this, ended);
    connect(signals, &WorkerSignals::finished, this, ended);
    Worker::start(preview_worker, *links.threadpool);
}

void CameraConnectionPresenter::previewLoop(const std::shared_ptr<PreviewRun>& run,
                                            const std::shared_future<void>& previous, int address,
                                            WorkerCallbacks& callbacks)
{
    // Declared first, so it signals the release after the capture below is destroyed.
    struct Released {
        PreviewRun& run;
        ~Released() { run.released_promise.set_value(); }
    } released{*run};

    // The previous preview may still hold the same device.
    if (previous.valid())
        previous.wait_for(kPreviousReleaseWait);
    if (!run->show_preview)
        return;
    const std::unique_ptr<nembra::CameraCapture> capture = CameraFinderUtility::makeCapture(address);
    capture->open();
    while (run->show_preview) {
        nembra::TimedFrame timed;
        cv::Mat frame;
        if (!capture->isOpened() || !capture->read(timed) || timed.empty())
            std::this_thread::sleep_for(kFailedReadPause);
        else
            frame = timed.image;
        if (run->frames_pending.load() < kMaxPendingFrames) {
            ++run->frames_pending;
            callbacks.data_callback(QVariant::fromValue(frame));
        }
    }
    capture->release();
    std::cout << "[CameraConnectionPresenter] Camera released..." << std::endl;
}

void CameraConnectionPresenter::updateDisplay(const cv::Mat& frame)
{
    if (show_preview() && loading_animation) {
        loading_animation->stopAnimation();
        loading_animation->deleteLater();
        loading_animation = nullptr;
        enableDisableClickables(true);
        enableDisableButton();
    }
    if (frame.empty())
        return;
    cv::Mat shown;
    cv::cvtColor(nembra::toGrey(frame), shown, cv::COLOR_GRAY2BGR);
    const bool resized = view->image_item->width() != shown.cols || view->image_item->height() != shown.rows;
    view->image_item->setImage(shown);
    if (resized)
        view->view->resetView();
}

void CameraConnectionPresenter::releaseCamera()
{
    showIdlePicture();
}

void CameraConnectionPresenter::checkCameraStillConnected()
{
    if (!chosen || CameraFinderUtility::isListed(*chosen))
        return;
    reconnection_timer.stop();
    stopPreview();
    releaseCamera();
    links.camera_address->reset();
    index.reset();
    chosen.reset();
    NotifyUser(view, QStringLiteral("Device Disconnected"), QStringLiteral("Please reconnect camera.")).show();
    populateCameraCombo();
}

void CameraConnectionPresenter::getCameraAddress()
{
    stopPreview();
    const int position = view->camera_combobox->currentIndex();
    if (position < 0 || position >= cameras.size())
        return;
    index = position;
    chosen = cameras.at(position);
    *links.camera_address = std::make_pair(chosen->address, QString::fromStdString(chosen->name));
    reconnection_timer.stop();
    view->accept();
}

void CameraConnectionPresenter::enableDisableButton()
{
    view->select_camera_button->setEnabled(!cameras.isEmpty());
}

void CameraConnectionPresenter::enableDisableClickables(bool enabled)
{
    view->camera_combobox->setEnabled(enabled);
    view->preview_selection_checkbox->setEnabled(enabled);
    view->select_camera_button->setEnabled(enabled);
}

void CameraConnectionPresenter::stopPreview()
{
    if (preview)
        preview->show_preview = false;
}

void CameraConnectionPresenter::closePreview()
{
    stopPreview();
    reconnection_timer.stop();
    if (!preview)
        return;
    // The live camera opened next waits for this release before it opens its device.
    if (links.camera_released)
        *links.camera_released = preview->released;
    // The latest preview releases only after the ones before it, and before its body
    // returns; then its worker ends.
    const auto deadline = std::chrono::steady_clock::now() + kReleaseWait;
    if (preview->released.wait_until(deadline) != std::future_status::ready) {
        std::cout << "[CameraConnectionPresenter] The preview did not release the camera in time" << std::endl;
        return;
    }
    while (preview_worker && preview_worker->running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::cout << "[CameraConnectionPresenter] The preview did not release the camera in time" << std::endl;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CameraConnectionPresenter::showIdlePicture()
{
    view->image_item->setImage(main_frame);
    view->view->resetView();
}
