// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/ViewFinderPresenter.h"

#include "GreyConversion.h"
#include "models/Camera.h"
#include "models/CameraFinderUtility.h"
#include "MjpegAviWriter.h"
#include "gui/Logging.h"
#include "presenters/CameraPreferencesPresenter.h"
#include "util/FrameVariant.h"
#include "util/HelperFunctions.h"
#include "util/Multithreading.h"
#include "views/CameraPreferencesView.h"
#include "views/CameraToolsView.h"
#include "views/ViewFinderView.h"
#include "widgets/ImageViewBox.h"
#include "widgets/LoadingGif.h"
#include "widgets/NotifyUser.h"
#include "widgets/SignalImageItem.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QThread>
#include <QThreadPool>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <system_error>
#include <thread>

Q_DECLARE_METATYPE(std::shared_ptr<USBCam>)

using Clock = std::chrono::steady_clock;

namespace {

// Pause between reads while the capture is closed, so the loop does not spin.
constexpr std::chrono::milliseconds kClosedReadPause{50};
// Frames sent to the user-interface thread and not handled yet; beyond this the loop
// drops frames instead of queueing them, so a busy window never piles up frames.
constexpr int kMaxPendingFrames = 2;
// Longest sleep of a recording between looks at `record`, so Stop acts at once.
constexpr std::chrono::milliseconds kRecordingPoll{10};
// Sampled frames that may wait for the recorder's writer.
constexpr std::size_t kSampleQueue = 8;
constexpr double kDefaultVideoLength = 10.0;

// A capture in the chosen colour space: as captured, or its grey (the engine's grey
// conversion of the frame as captured) in three equal channels.
cv::Mat captureImage(const cv::Mat& frame, bool greyscale)
{
    if (!greyscale)
        return frame;
    cv::Mat grey;
    cv::cvtColor(nembra::toGrey(frame), grey, cv::COLOR_GRAY2BGR);
    return grey;
}

QString plural(int count, const QString& singular, const QString& several)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? singular : several);
}

} // namespace

ViewFinderPresenter::ViewFinderPresenter(ViewFinderView* view, const CameraLinks& links)
    : QObject(view)
    , links(links)
    , threadpool(links.threadpool)
    , preferences(view->preferences)
    , view(view)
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
    connect(this, &ViewFinderPresenter::stop_button_signal, this, &ViewFinderPresenter::handleStopButton);
    showIdlePicture();
}

ViewFinderPresenter::~ViewFinderPresenter()
{
    camera_on = false;
    record = false;
    reconnection_timer.stop();
    // A camera still inside a read cannot be released: it is left to the end of the program.
    if (waitForWorkers() && cam && cam->getOpen())
        cam->stopCamera();
}

bool ViewFinderPresenter::workerActive(const std::shared_ptr<Worker>& worker) { return Worker::busy(worker); }

void ViewFinderPresenter::consoleMessage(const QString& message, const QString& colour)
{
    links.console(message, colour);
}

// ---------------------------------------------------------------- opening

void ViewFinderPresenter::bootCamera(QProgressBar* boot_progress)
{
    if (cam)
        reconnection_timer.start();
    try {
        consoleMessage(QStringLiteral("Boot Initialising Camera"));
        if (!*links.camera_address) {
            consoleMessage(QStringLiteral("No Cameras Selected"));
            return;
        }
        cam = std::make_shared<USBCam>((*links.camera_address)->first, nullptr, boot_progress);
        cameraOpenComplete(true);
    } catch (...) {
        links.print_error();
    }
}

void ViewFinderPresenter::initialiseCamera(QWidget* parent, bool ignore_workers)
{
    QWidget* over = parent == view ? static_cast<QWidget*>(view) : links.main_window;
    if (!ignore_workers && (workerActive(camworker) || workerActive(init_worker) || workerActive(saveworker))) {
        showCamera();
        view->activateWindow();
        return;
    }
    try {
        consoleMessage(QStringLiteral("Initialising Camera"));
        if (!*links.camera_address) {
            consoleMessage(QStringLiteral("No Cameras Selected"));
            links.status(QStringLiteral("No Cameras Selected"), true);
            Q_EMIT stop_button_signal(false);
            links.start_camera_action->setEnabled(true);
        } else {
            if (loading)
                loading->deleteLater();
            loading = new LoadingGif(QStringLiteral(":/loading-animation"), QSize(100, 100), over);
            const int address = (*links.camera_address)->first;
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
        links.print_error();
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
    links.start_camera_action->setEnabled(true);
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
        links.print_error();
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
        view->main_viewer->setImage(captureImage(frame, true));
        view->view->resetView();
    } catch (...) {
        links.print_error();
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
    const auto& address = *links.camera_address;
    if (address && CameraFinderUtility::isListed({address->first, address->second}))
        return;
    reconnection_timer.stop();
    finishCapture();
    NotifyUser(links.main_window, QStringLiteral("Device Disconnected"), QStringLiteral("Please reconnect camera")).show();
    links.camera_address->reset();
}

bool ViewFinderPresenter::waitForWorkers()
{
    QElapsedTimer waited;
    waited.start();
    while (workerActive(camworker) || workerActive(init_worker) || workerActive(saveworker)) {
        if (waited.elapsed() >= worker_wait_ms) {
            Logging::write(Logging::Level::Warning,
                           QStringLiteral("Gave up waiting for the camera's workers after %1 s; they are abandoned")
                               .arg(worker_wait_ms / 1000.0));
            return false;
        }
        QThread::msleep(2);
    }
    return true;
}

void ViewFinderPresenter::endFrameLoop()
{
    if (record)
        stopRecording();
    camera_on = false;
    reconnection_timer.stop();
    if (!waitForWorkers()) {
        // A worker still inside the camera: releasing the camera would wait for it.
        showIdlePicture();
        return;
    }
    if (init_worker) {
        // An open that was still under way is dropped with the camera it opened.
        init_worker.reset();
        if (loading) {
            loading->stopAnimation();
            loading->deleteLater();
        }
        links.start_camera_action->setEnabled(true);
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
    loadQuickSettings();
    view->show();
}

void ViewFinderPresenter::goToAnalysis()
{
    links.analyse_file();
    links.main_window->activateWindow();
}

// ---------------------------------------------------------------- quick settings

void ViewFinderPresenter::loadQuickSettings()
{
    std::unique_ptr<QSettings> settings(CameraPreferencesPresenter::openSettings());
    settings->beginGroup(CameraPreferencesPresenter::SETTINGS_GROUP);
    CameraToolsView* tools = view->camera_tools;
    tools->video_length_spinbox->setValue(CameraPreferencesPresenter::storedNumber(
        *settings, CameraPreferencesPresenter::VIDEO_LENGTH_KEY, kDefaultVideoLength));
    // Stored as a bool, read back through its text: "true" is "Greyscale".
    const bool greyscale = settings->value(CameraPreferencesPresenter::COLOUR_SPACE_KEY, true).toString()
        == QLatin1String("true");
    (greyscale ? tools->capture_greyscale : tools->capture_colour)->setChecked(true);
    settings->endGroup();
}

void ViewFinderPresenter::storeQuickSettings()
{
    std::unique_ptr<QSettings> settings(CameraPreferencesPresenter::openSettings());
    settings->beginGroup(CameraPreferencesPresenter::SETTINGS_GROUP);
    settings->setValue(CameraPreferencesPresenter::VIDEO_LENGTH_KEY, view->camera_tools->video_length_spinbox->value());
    settings->setValue(CameraPreferencesPresenter::COLOUR_SPACE_KEY, greyscaleCapture());
    settings->endGroup();
}

bool ViewFinderPresenter::greyscaleCapture() const
{
    return view->camera_tools->capture_greyscale->isChecked();
}

// ---------------------------------------------------------------- capture controls

void ViewFinderPresenter::handleStopButton(bool busy)
{
    const bool enable = !busy;
    swapRecordingIcon();
    view->take_photo_action->setEnabled(enable);
    view->preferences_action->setEnabled(enable);
    // A recording keeps its Stop button; a recording that is still closing its file
    // keeps Video off until it has ended.
    if (!record)
        view->take_video_action->setEnabled(enable && !recording_busy);
    CameraToolsView* tools = view->camera_tools;
    for (QWidget* widget : std::initializer_list<QWidget*>{tools->video_length_spinbox, tools->analyse_last_data_button,
                                                          tools->capture_greyscale, tools->capture_colour})
        widget->setEnabled(enable);
    view->time_label->setText(elapsedText(0));
    view->setRecordingIndicator(false);
}

void ViewFinderPresenter::swapRecordingIcon()
{
    QAction* action = view->take_video_action;
    disconnect(action, &QAction::triggered, nullptr, nullptr);
    if (record)
        connect(action, &QAction::triggered, view, &ViewFinderView::stopRecording);
    else
        connect(action, &QAction::triggered, view, &ViewFinderView::takeVideo);
    view->setVideoActionIcon(links.dark_theme() ? QStringLiteral("white") : QStringLiteral("black"));
}

// ---------------------------------------------------------------- photo

namespace {

// Writes `image` as a new PNG file at `path`; the reason when that fails, after which
// no file is left behind. An existing file is never replaced.
QString writePhoto(const QString& path, const cv::Mat& image)
{
    std::vector<uchar> png;
    try {
        if (!cv::imencode(".png", image, png))
            return QStringLiteral("the picture could not be encoded");
    } catch (const cv::Exception& error) {
        return QStringLiteral("the picture could not be encoded (%1)").arg(QString::fromStdString(error.msg));
    }
    const QByteArray name = QFile::encodeName(path);
    errno = 0;
    // "x": created here, never an existing file.
    std::FILE* file = std::fopen(name.constData(), "wbx");
    if (!file)
        return QString::fromStdString(std::error_code(errno, std::generic_category()).message());
    // Unbuffered, so that a failed write (full disk, size limit) shows at once.
    std::setvbuf(file, nullptr, _IONBF, 0);
    bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    const int write_error = errno;
    written = std::fclose(file) == 0 && written;
    if (!written) {
        const int error = write_error != 0 ? write_error : errno;
        std::remove(name.constData());
        return QString::fromStdString(std::error_code(error, std::generic_category()).message());
    }
    return {};
}

} // namespace

void ViewFinderPresenter::takePhoto()
{
    if (!workerActive(camworker))
        return;
    photo_taken = true;
    Q_EMIT stop_button_signal(true);
    const auto refuse = [this](const QString& message, const QString& colour = QString()) {
        consoleMessage(message, colour);
        Q_EMIT stop_button_signal(false);
    };
    const QString folder = preferences->image_save_directory_edit->text();
    const QString savename = preferences->image_name_edit->text();
    if (folder.isEmpty())
        return refuse(QStringLiteral("No directory specified"));
    if (savename.isEmpty())
        return refuse(QStringLiteral("No file name specified"));
    if (!QFileInfo::exists(folder))
        return refuse(QStringLiteral("Directory does not exist"));
    const QString path = freeFileName(folder, savename, QStringLiteral("png"));
    const SaveCheck check = validSaveCheck(folder, savename, QStringLiteral("png"));
    if (!check.valid)
        return refuse(check.error);
    const cv::Mat frame = recframe.frame();
    if (frame.empty())
        return refuse(QStringLiteral("Error capturing image"));

    QString failure;
    try {
        failure = writePhoto(path, captureImage(frame, greyscaleCapture()));
    } catch (const cv::Exception& error) {
        failure = QStringLiteral("the frame could not be converted (%1)").arg(QString::fromStdString(error.msg));
    }
    if (!failure.isEmpty())
        return refuse(QStringLiteral("Could not save the photo %1: %2")
                          .arg(QDir::toNativeSeparators(path), failure),
                      QStringLiteral("r"));
    links.set_file_to_analyse(path);
    recSaved();
}

void ViewFinderPresenter::recSaved()
{
    consoleMessage(QStringLiteral("Recording Complete"), QStringLiteral("g"));
    Q_EMIT stop_button_signal(false);
}

// ---------------------------------------------------------------- video

std::vector<double> ViewFinderPresenter::slotTimes(double length, double interval)
{
    const long long interval_ms = std::llround(interval * 1000.0);
    const long long length_ms = std::llround(length * 1000.0);
    if (interval_ms <= 0 || length_ms < 0)
        return {0.0};
    const long long count = length_ms / interval_ms + 1;
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(count));
    for (long long j = 0; j < count; ++j)
        times.push_back(static_cast<double>(j * interval_ms) / 1000.0);
    return times;
}

QString ViewFinderPresenter::elapsedText(double seconds)
{
    const long long whole = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg((whole / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

std::optional<QString> ViewFinderPresenter::capSaveCheck(const QString& location, const QString& savename)
{
    const auto refuse = [this](const QString& message, const QString& colour) -> std::optional<QString> {
        consoleMessage(message, colour);
        stopRecording();
        return std::nullopt;
    };
    if (location.isEmpty())
        return refuse(QStringLiteral("No directory specified"), QStringLiteral("r"));
    if (savename.isEmpty())
        return refuse(QStringLiteral("No file name specified"), QStringLiteral("r"));
    if (!QFileInfo::exists(location))
        return refuse(QStringLiteral("Directory does not exist"), QStringLiteral("r"));
    const QString path = freeFileName(location, savename, QStringLiteral("avi"));
    const SaveCheck check = validSaveCheck(location, savename, QStringLiteral("avi"));
    if (!check.valid)
        return refuse(check.error, QString());
    return path;
}

void ViewFinderPresenter::takeVideo()
{
    if (!workerActive(camworker) || recording_busy)
        return;
    Q_EMIT stop_button_signal(true);
    view->take_video_action->setEnabled(false);
    view->setRecordingIndicator(true);
    const std::optional<QString> recfile
        = capSaveCheck(preferences->video_save_directory_edit->text(), preferences->video_name_edit->text());
    if (!recfile)
        return;

    rec_interval = preferences->time_increment_spinbox->value();
    rectimes = slotTimes(view->camera_tools->video_length_spinbox->value(), rec_interval);
    rec_length = static_cast<int>(rectimes.size());
    // The worker touches no widget: it gets what it needs of them now.
    const RecordingSettings settings{greyscaleCapture(), preferences->framerate_spinbox->value()};
    record = true;
    swapRecordingIcon();
    recording_busy = true;

    saveworker = Worker::create(&ViewFinderPresenter::saveVid, this, *recfile, settings, cam, WorkerCallbacks{});
    WorkerSignals* signals = saveworker->signals;
    auto outcome = std::make_shared<std::optional<RecordingOutcome>>();
    auto failure = std::make_shared<QString>();
    // The worker runs: Video becomes the Stop button.
    connect(signals, &WorkerSignals::data, this, [this] {
        if (record)
            view->take_video_action->setEnabled(true);
    });
    connect(signals, &WorkerSignals::progress, this, &ViewFinderPresenter::cameraProgress);
    connect(signals, &WorkerSignals::error, this, links.thread_error);
    connect(signals, &WorkerSignals::error, this,
            [failure](const QString&, const QString& message, const QString&) { *failure = message; });
    connect(signals, &WorkerSignals::result, this,
            [outcome](const QVariant& value) { *outcome = value.value<RecordingOutcome>(); });
    connect(signals, &WorkerSignals::finished, this,
            [this, outcome, failure] { recordingFinished(*outcome, *failure); });
    Worker::start(saveworker, *threadpool);
}

RecordingOutcome ViewFinderPresenter::saveVid(const QString& recfile, const RecordingSettings& settings,
                                              const std::shared_ptr<USBCam>& camera, WorkerCallbacks& callbacks)
{
    RecordingOutcome outcome;
    outcome.file = recfile;
    // The size the camera delivers now; a frame of another size is refused.
    const cv::Size size(static_cast<int>(camera->getCamProp(QStringLiteral("FRAME_WIDTH"))),
                        static_cast<int>(camera->getCamProp(QStringLiteral("FRAME_HEIGHT"))));
    nembra::MjpegAviWriter writer;
    if (!writer.open(QFile::encodeName(recfile).toStdString(), settings.fps, size)) {
        outcome.error = QString::fromStdString(writer.error());
        return outcome;
    }
    outcome.created = true;
    // Slot 0 is now: from here on each slot takes the first frame stored at or after
    // its time (the frame store samples them as they arrive).
    const Clock::time_point start = Clock::now();
    recstart = start;
    recframe.startSampling(start, rectimes, kSampleQueue);
    callbacks.data_callback(QVariant(true));

    int k = 0;
    while (record) {
        // Sleeps until a sample comes; a short time-out so that Stop acts at once.
        const std::optional<LatestFrame::Snapshot> sample = recframe.nextSample(kRecordingPoll);
        if (!sample)
            continue;

        cv::Mat image;
        try {
            image = captureImage(sample->frame, settings.greyscale);
        } catch (const cv::Exception& error) {
            outcome.failed_frame = k + 1;
            outcome.error = QStringLiteral("the frame could not be converted (%1)").arg(QString::fromStdString(error.msg));
            break;
        }
        if (!writer.write(image)) {
            outcome.failed_frame = k + 1;
            outcome.error = QString::fromStdString(writer.error());
            break;
        }
        ++k;
        callbacks.progress_callback(k + 1);
        if (k >= rec_length)
            record = false;
    }
    recframe.stopSampling();
    if (!writer.close() && outcome.error.isEmpty())
        outcome.error = QString::fromStdString(writer.error());
    outcome.frames = writer.frameCount();
    return outcome;
}

void ViewFinderPresenter::cameraProgress(int n)
{
    // Progress that arrives after a stop leaves the reset label alone.
    if (!record || n < 0 || n >= static_cast<int>(rectimes.size()))
        return;
    view->time_label->setText(elapsedText(rectimes[static_cast<std::size_t>(n)]));
}

void ViewFinderPresenter::recordingFinished(const std::optional<RecordingOutcome>& outcome, const QString& failure)
{
    recording_busy = false;
    // A recording that ended on a failure ends here.
    record = false;
    if (!outcome) {
        consoleMessage(QStringLiteral("Recording failed: ") + failure, QStringLiteral("r"));
        Q_EMIT stop_button_signal(false);
        return;
    }
    const QString file = QDir::toNativeSeparators(outcome->file);
    if (outcome->frames > 0) {
        links.set_file_to_analyse(outcome->file);
        if (outcome->error.isEmpty()) {
            recSaved();
            return;
        }
    } else if (outcome->created) {
        // A file without frames is no video; it is not kept.
        QFile::remove(outcome->file);
    }
    QString message;
    if (!outcome->error.isEmpty()) {
        const QString& error = outcome->error;
        message = outcome->failed_frame > 0
            ? QStringLiteral("Recording stopped at frame %1: %2.").arg(outcome->failed_frame).arg(error)
            : QStringLiteral("Recording stopped: %1.").arg(error);
        message += outcome->frames > 0
            ? QStringLiteral(" %1 holds %2.").arg(file, plural(outcome->frames, QStringLiteral("frame"),
                                                                QStringLiteral("frames")))
            : QStringLiteral(" No video was saved.");
    } else {
        message = QStringLiteral("No frames were recorded; no video was saved.");
    }
    consoleMessage(message, QStringLiteral("r"));
    Q_EMIT stop_button_signal(false);
}

void ViewFinderPresenter::stopRecording()
{
    swapRecordingIcon();
    record = false;
    consoleMessage(QStringLiteral("Recording Stopped"), QStringLiteral("g"));
    Q_EMIT stop_button_signal(false);
}

void ViewFinderPresenter::showIdlePicture()
{
    view->main_viewer->setImage(main_frame);
    view->view->resetView();
}
