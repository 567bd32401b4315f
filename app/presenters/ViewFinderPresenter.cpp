// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/ViewFinderPresenter.h"

#include "GreyConversion.h"
#include "gui/MainWindow.h"
#include "models/Camera.h"
#include "models/CameraFinderUtility.h"
#include "presenters/MainWindowPresenter.h"
#include "util/FrameVariant.h"
#include "util/HelperFunctions.h"
#include "util/Multithreading.h"
#include "views/ViewFinderView.h"
#include "widgets/ImageViewBox.h"
#include "widgets/LoadingGif.h"
#include "widgets/NotifyUser.h"
#include "widgets/SignalImageItem.h"

#include <QThread>
#include <QThreadPool>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <exception>
#include <iostream>
#include <thread>

Q_DECLARE_METATYPE(std::shared_ptr<USBCam>)

namespace {

// Pause between reads while the capture is closed, so the loop does not spin.
constexpr std::chrono::milliseconds kClosedReadPause{50};
// Frames sent to the user-interface thread and not handled yet; beyond this the loop
// drops frames instead of queueing them, so a busy window never piles up frames.
constexpr int kMaxPendingFrames = 2;

} // namespace

ViewFinderPresenter::ViewFinderPresenter(ViewFinderView* view, MainWindow* main_window)
    : QObject(view)
    , threadpool(main_window->threadpool)
    , view(view)
    , main_window(main_window)
{
    main_frame = cv::imread(resourcePath("resources/image/capture-screen.png").toStdString(), cv::IMREAD_COLOR);
    if (main_frame.empty()) {
        std::cout << "The idle picture resources/image/capture-screen.png is missing" << std::endl;
        main_frame = cv::Mat(480, 640, CV_8UC3, cv::Scalar(64, 64, 64));
    }
    // Luminance of the overlay; an alpha channel is dropped.
    snap_image = cv::imread(resourcePath("resources/image/snapshot.png").toStdString(), cv::IMREAD_GRAYSCALE);
    reconnection_timer.setInterval(1000);
    connect(&reconnection_timer, &QTimer::timeout, this, &ViewFinderPresenter::checkCameraStillConnected);
    showIdlePicture();
}

ViewFinderPresenter::~ViewFinderPresenter()
{
    camera_on = false;
    record = false;
    reconnection_timer.stop();
    waitForWorkers();
    if (cam && cam->getOpen())
        cam->stopCamera();
}

bool ViewFinderPresenter::workerActive(const std::shared_ptr<Worker>& worker)
{
    return worker && worker->running();
}

void ViewFinderPresenter::consoleMessage(const QString& message, const QString& colour)
{
    main_window->main_window_presenter->updateConsole(message, colour);
}

// ---------------------------------------------------------------- opening

void ViewFinderPresenter::bootCamera(QProgressBar* boot_progress)
{
    if (cam)
        reconnection_timer.start();
    try {
        consoleMessage(QStringLiteral("Boot Initialising Camera"));
        if (!main_window->camera_address) {
            consoleMessage(QStringLiteral("No Cameras Selected"));
            return;
        }
        cam = std::make_shared<USBCam>(main_window->camera_address->first, nullptr, boot_progress);
        cameraOpenComplete(true);
    } catch (...) {
        main_window->main_window_presenter->printError();
    }
}

void ViewFinderPresenter::initialiseCamera(QWidget* parent, bool ignore_workers)
{
    QWidget* over = parent == view ? static_cast<QWidget*>(view) : static_cast<QWidget*>(main_window);
    if (!ignore_workers && (workerActive(camworker) || workerActive(init_worker) || workerActive(saveworker))) {
        showCamera();
        view->activateWindow();
        return;
    }
    try {
        consoleMessage(QStringLiteral("Initialising Camera"));
        if (!main_window->camera_address) {
            consoleMessage(QStringLiteral("No Cameras Selected"));
            main_window->main_window_presenter->updateStatusBar(QStringLiteral("No Cameras Selected"));
            Q_EMIT stop_button_signal(false);
            main_window->start_camera_action->setEnabled(true);
        } else {
            if (loading)
                loading->deleteLater();
            loading = new LoadingGif(QStringLiteral(":/loading-animation"), QSize(100, 100), over);
            const int address = main_window->camera_address->first;
            // An open capture of the current camera is adopted instead of opened twice.
            const std::shared_ptr<USBCam> current = cam;
            init_worker = Worker::create(
                [address, current] { return QVariant::fromValue(std::make_shared<USBCam>(address, current.get())); });
            Worker* worker = init_worker.get();
            connect(init_worker->signals, &WorkerSignals::result, this, [this, worker](const QVariant& value) {
                if (worker == init_worker.get())
                    cam = value.value<std::shared_ptr<USBCam>>();
            });
            connect(init_worker->signals, &WorkerSignals::finished, this, [this, worker] {
                if (worker == init_worker.get())
                    cameraOpenComplete(false);
            });
            Worker::start(init_worker, *threadpool);
        }
        view->activateWindow();
    } catch (...) {
        main_window->main_window_presenter->printError();
    }
}

void ViewFinderPresenter::cameraOpenComplete(bool boot)
{
    if (!boot) {
        if (loading) {
            loading->stopAnimation();
            loading->deleteLater();
        }
        showCamera();
    }
    startDisplay();
    if (boot)
        cap_image_changed = true;
    Q_EMIT stop_button_signal(false);
    main_window->start_camera_action->setEnabled(true);
}

void ViewFinderPresenter::startDisplay()
{
    try {
        consoleMessage(QStringLiteral("Connecting..."), QStringLiteral("b"));
        if (!cam || !cam->getOpen()) {
            if (!cam || !cam->setOpen()) {
                // The loop stays stopped, so the camera command can try again.
                consoleMessage(QStringLiteral("Error: Unable to open camera."), QStringLiteral("r"));
                return;
            }
            QThread::msleep(100);
        }
        consoleMessage(QStringLiteral("Starting camera..."));
        camera_on = true;
        reconnection_timer.start();

        camworker = Worker::create(&ViewFinderPresenter::newFrame, this, cam, WorkerCallbacks{});
        Worker* worker = camworker.get();
        // Signals of a loop that has been replaced are ignored.
        connect(camworker->signals, &WorkerSignals::data, this, [this, worker](const QVariant& value) {
            --frames_pending;
            if (worker == camworker.get() && camera_on)
                frameHandler(value.value<cv::Mat>());
        });
        connect(camworker->signals, &WorkerSignals::error, this, [this, worker] {
            if (worker == camworker.get())
                handleCameraError();
        });
        connect(camworker->signals, &WorkerSignals::finished, this, [this, worker] {
            if (worker == camworker.get())
                finishCapture();
        });
        Worker::start(camworker, *threadpool);

        view->view->resetView();
        consoleMessage(QStringLiteral("Connected"), QStringLiteral("g"));
    } catch (...) {
        main_window->main_window_presenter->printError();
    }
}

// ---------------------------------------------------------------- the frame loop

void ViewFinderPresenter::newFrame(const std::shared_ptr<USBCam>& camera, WorkerCallbacks& callbacks)
{
    std::cout << "Starting Camera..." << std::endl;
    while (camera_on) {
        // A new matrix each round: the one sent last is still in use on the other side.
        cv::Mat frame;
        bool read = false;
        try {
            read = camera->read(frame) && !frame.empty();
        } catch (const std::exception& error) {
            std::cout << "Camera Error in newFrame: " << error.what() << std::endl;
        }
        if (read) {
            if (frames_pending.load() < kMaxPendingFrames) {
                ++frames_pending;
                callbacks.data_callback(QVariant::fromValue(frame));
            }
        } else if (camera->getOpen()) {
            // An open camera that delivers nothing is gone or broken: stop, and release
            // it here, where no read can be in progress.
            camera_on = false;
            camera->stopCamera();
            std::cout << "Finish Capture: Camera released" << std::endl;
        } else {
            std::this_thread::sleep_for(kClosedReadPause);
        }
    }
}

void ViewFinderPresenter::frameHandler(const cv::Mat& frame)
{
    recframe.store(frame);
    cv::Mat shown = frame;
    if (photo_taken) {
        photo_taken = false;
        shown = snapshotFrame(frame);
    }
    if (cap_image_changed) {
        cap_image_changed = false;
        updateDisplay(shown);
    }
}

void ViewFinderPresenter::handleImageChanged()
{
    cap_image_changed = true;
}

void ViewFinderPresenter::updateDisplay(const cv::Mat& frame)
{
    try {
        cv::Mat shown;
        cv::cvtColor(nembra::toGrey(frame), shown, cv::COLOR_GRAY2BGR);
        view->main_viewer->setImage(shown);
        view->view->resetView();
    } catch (...) {
        main_window->main_window_presenter->printError();
        // Nothing will be painted, so the next frame may be shown.
        cap_image_changed = true;
    }
}

cv::Mat ViewFinderPresenter::snapshotFrame(const cv::Mat& frame)
{
    if (snap_image.empty() || frame.empty() || frame.depth() != CV_8U)
        return frame.clone();
    if (snap_image.size() != frame.size())
        cv::resize(snap_image, snap_image, frame.size(), 0, 0, cv::INTER_CUBIC);
    // Each value f becomes (f (255 - s) + s s) / 255, rounded: the overlay's grey s is
    // both its colour and its opacity.
    cv::Mat blended(frame.size(), frame.type());
    const int channels = frame.channels();
    for (int row = 0; row < frame.rows; ++row) {
        const uchar* source = frame.ptr<uchar>(row);
        const uchar* overlay = snap_image.ptr<uchar>(row);
        uchar* target = blended.ptr<uchar>(row);
        for (int column = 0; column < frame.cols; ++column) {
            const int s = overlay[column];
            for (int channel = 0; channel < channels; ++channel) {
                const int f = source[column * channels + channel];
                // 255 is odd, so the quotient is never exactly halfway: + 127 rounds it.
                target[column * channels + channel] = static_cast<uchar>((f * (255 - s) + s * s + 127) / 255);
            }
        }
    }
    return blended;
}

// ---------------------------------------------------------------- stopping

void ViewFinderPresenter::finishCapture()
{
    camera_on = false;
    if (cam && cam->getOpen()) {
        cam->stopCamera();
        std::cout << "Finish Capture: Camera released" << std::endl;
    }
    showIdlePicture();
}

void ViewFinderPresenter::handleCameraError()
{
    finishCapture();
}

void ViewFinderPresenter::checkCameraStillConnected()
{
    const auto& address = main_window->camera_address;
    if (address && CameraFinderUtility::isListed({address->first, address->second}))
        return;
    reconnection_timer.stop();
    finishCapture();
    NotifyUser(main_window, QStringLiteral("Device Disconnected"), QStringLiteral("Please reconnect camera")).show();
    main_window->camera_address.reset();
}

void ViewFinderPresenter::waitForWorkers()
{
    while (workerActive(camworker) || workerActive(init_worker) || workerActive(saveworker))
        QThread::msleep(2);
}

void ViewFinderPresenter::endFrameLoop()
{
    stopRecording();
    camera_on = false;
    reconnection_timer.stop();
    waitForWorkers();
    if (init_worker) {
        // An open that was still under way is dropped with the camera it opened.
        init_worker.reset();
        if (loading) {
            loading->stopAnimation();
            loading->deleteLater();
        }
        main_window->start_camera_action->setEnabled(true);
    }
    finishCapture();
}

void ViewFinderPresenter::stopCamera()
{
    stopRecording();
    camera_on = false;
    consoleMessage(QStringLiteral("Disconnected"), QStringLiteral("g"));
    endFrameLoop();
}

void ViewFinderPresenter::showCamera()
{
    // The quick settings are loaded from the settings store here once they are kept.
    view->show();
}

void ViewFinderPresenter::goToAnalysis()
{
    MainWindowPresenter* presenter = main_window->main_window_presenter;
    if (!presenter->vidfile.isEmpty())
        presenter->loadFile();
    main_window->activateWindow();
}

// Photo and video capture join these three commands.
void ViewFinderPresenter::takePhoto() {}
void ViewFinderPresenter::takeVideo() {}
void ViewFinderPresenter::stopRecording()
{
    record = false;
}

void ViewFinderPresenter::showIdlePicture()
{
    view->main_viewer->setImage(main_frame);
    view->view->resetView();
}
