// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/ViewFinderPresenter.h"

#include "Camera.h"
#include "CameraFinderUtility.h"
#include "CameraSession.h"
#include "CaptureImage.h"
#include "FrameTimeTable.h"
#include "GreyConversion.h"
#include "PngFile.h"
#include "gui/Logging.h"
#include "presenters/CameraPreferencesPresenter.h"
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
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QThread>
#include <QThreadPool>

#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <system_error>

Q_DECLARE_METATYPE(std::shared_ptr<nembra::USBCam>)

using nembra::CameraSession;
using nembra::USBCam;
using nembra::VideoRecorder;

namespace {

constexpr double kDefaultVideoLength = 10.0;
// How long an open waits for a camera left to be released later (the selection dialog's
// preview, a loop still inside a read) to let go of the device, on the open worker;
// start-up waits a moment only.
constexpr auto kReleaseWait = std::chrono::seconds(5);
constexpr auto kBootReleaseWait = std::chrono::milliseconds(100);
// A camera delivering fewer than this share of the frames the increment asks for is
// called slow when the recording starts; one a little below still fills nearly every
// slot, and the slots it misses are reported at the end.
constexpr double kSlowCameraShare = 0.97;

QString plural(qsizetype count, const QString& singular, const QString& several)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? singular : several);
}

// A path as the console shows it (the console takes plain text).
QString shownPath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A number for a sentence: at most one decimal, none when it is whole.
QString shortNumber(double value)
{
    const double tenths = std::round(value * 10.0) / 10.0;
    return QString::number(tenths, 'f', tenths == std::round(tenths) ? 0 : 1);
}

void waitFor(const std::shared_ptr<std::shared_future<void>>& released, std::chrono::milliseconds wait)
{
    if (released && released->valid())
        released->wait_for(wait);
}

} // namespace

ViewFinderPresenter::ViewFinderPresenter(ViewFinderView* view, const CameraLinks& links)
    : QObject(view)
    , links(links)
    , threadpool(links.threadpool)
    , preferences(view->preferences)
    , view(view)
{
    main_frame = readInstalledPicture(QStringLiteral("resources/image/capture-screen.png"));
    if (main_frame.empty()) {
        std::cout << "The idle picture resources/image/capture-screen.png is missing" << std::endl;
        main_frame = cv::Mat(480, 640, CV_8UC3, cv::Scalar(64, 64, 64));
    }
    // Luminance of the overlay (the picture is grey); an alpha channel is dropped.
    snap_image = readInstalledPicture(QStringLiteral("resources/image/snapshot.png"));
    if (!snap_image.empty())
        snap_image = nembra::toGrey(snap_image);
    reconnection_timer.setInterval(1000);
    connect(&reconnection_timer, &QTimer::timeout, this, &ViewFinderPresenter::checkCameraStillConnected);
    connect(this, &ViewFinderPresenter::stop_button_signal, this, &ViewFinderPresenter::handleStopButton);
    showIdlePicture();
}

ViewFinderPresenter::~ViewFinderPresenter()
{
    reconnection_timer.stop();
    record = false;
    if (session)
        session->stop(std::chrono::milliseconds(camera_wait_ms));
    // The recording's file is closed before the program goes on.
    recorder.reset();
}

bool ViewFinderPresenter::workerActive(const std::shared_ptr<Worker>& worker) { return Worker::busy(worker); }

bool ViewFinderPresenter::cameraRunning() const { return session && session->running(); }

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
        waitFor(links.camera_released, kBootReleaseWait);
        QPointer<QProgressBar> bar(boot_progress);
        cam = std::make_shared<USBCam>((*links.camera_address)->first, nullptr, [bar](int step) {
            if (bar)
                bar->setValue(bar->value() + step);
        });
        cameraOpenComplete(true);
    } catch (...) {
        links.print_error();
    }
}

void ViewFinderPresenter::initialiseCamera(QWidget* parent, bool ignore_workers)
{
    QWidget* over = parent == view ? static_cast<QWidget*>(view) : links.main_window;
    if (!ignore_workers && (cameraRunning() || workerActive(init_worker) || recorder)) {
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
            const std::shared_ptr<std::shared_future<void>> released = links.camera_released;
            init_worker = Worker::create([address, current, released] {
                waitFor(released, kReleaseWait);
                return QVariant::fromValue(std::make_shared<USBCam>(address, current.get()));
            });
            const unsigned number = ++open_number;
            connect(init_worker->signals, &WorkerSignals::result, this, [this, number](const QVariant& value) {
                if (number == open_number)
                    cam = value.value<std::shared_ptr<USBCam>>();
            });
            connect(init_worker->signals, &WorkerSignals::finished, this, [this, number] {
                if (number == open_number)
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
    // frameHandler shows a frame only while this flag is set, so it is raised here for the first
    // frame after start-up.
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
                // The camera stays stopped, so the camera command can try again.
                consoleMessage(QStringLiteral("Error: Unable to open camera."), QStringLiteral("r"));
                return;
            }
            QThread::msleep(100);
        }
        consoleMessage(QStringLiteral("Starting camera..."));
        stopSession();
        const unsigned number = ++session_number;
        // The session's news arrives here queued; news of a session replaced since is
        // dropped. The session is stopped (and its callbacks disarmed) before this
        // presenter goes.
        CameraSession::Callbacks callbacks;
        callbacks.frame_waiting = [this, number] {
            QMetaObject::invokeMethod(
                this, [this, number] { if (number == session_number) frameArrived(); }, Qt::QueuedConnection);
        };
        callbacks.ended = [this, number](bool camera_lost) {
            QMetaObject::invokeMethod(
                this, [this, number, camera_lost] { if (number == session_number) cameraEnded(camera_lost); },
                Qt::QueuedConnection);
        };
        session = std::make_unique<CameraSession>(cam, std::move(callbacks));
        display_pending = false;
        stall_reported = false;
        session->start();
        reconnection_timer.start();

        view->view->resetView();
        consoleMessage(QStringLiteral("Connected"), QStringLiteral("g"));
    } catch (...) {
        links.print_error();
    }
}

// ---------------------------------------------------------------- frames

void ViewFinderPresenter::frameArrived()
{
    if (!session)
        return;
    // The view paints still: the newest frame waits in the session until it is done.
    if (!cap_image_changed) {
        display_pending = true;
        return;
    }
    display_pending = false;
    std::optional<nembra::TimedFrame> frame = session->takeDisplayFrame();
    if (!frame)
        return;
    stall_reported = false;
    frameHandler(frame->image);
}

void ViewFinderPresenter::frameHandler(const cv::Mat& frame)
{
    if (!cap_image_changed)
        return;
    cv::Mat shown = frame;
    if (photo_taken) {
        photo_taken = false;
        shown = snapshotFrame(frame);
    }
    cap_image_changed = false;
    updateDisplay(shown);
}

void ViewFinderPresenter::handleImageChanged()
{
    cap_image_changed = true;
    if (display_pending)
        frameArrived();
}

void ViewFinderPresenter::updateDisplay(const cv::Mat& frame)
{
    try {
        view->main_viewer->setImage(nembra::captureImage(frame, true));
        view->view->resetView();
    } catch (...) {
        links.print_error();
        // Nothing will be painted, so the next frame may be shown.
        cap_image_changed = true;
    }
}

cv::Mat ViewFinderPresenter::snapshotFrame(const cv::Mat& frame)
{
    // The blend reads and writes single bytes, so a frame of another depth is copied unchanged, as
    // is any frame when the overlay picture is missing.
    if (snap_image.empty() || frame.empty() || frame.depth() != CV_8U)
        return frame.clone();
    // The scaled overlay is kept, so it is scaled again only when the frame size changes.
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
            // With f = 100 and s = 200 the sum is 5500 + 40000 + 127 = 45627, and division by 255
            // gives 178. An s of 0 leaves f as it was, and 255 gives white.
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

void ViewFinderPresenter::stopSession()
{
    if (!session)
        return;
    ++session_number;
    if (!session->stop(std::chrono::milliseconds(camera_wait_ms))) {
        Logging::write(Logging::Level::Warning,
                       QStringLiteral("The camera did not answer within %1 ms; it is released once its read returns")
                           .arg(camera_wait_ms));
        // Still open and still held by its loop: no later open may adopt it, and the next
        // one waits until the loop has let go of it.
        cam.reset();
        if (links.camera_released)
            *links.camera_released = session->released();
    }
    session.reset();
    display_pending = false;
}

void ViewFinderPresenter::finishCapture()
{
    stopSession();
    showIdlePicture();
}

void ViewFinderPresenter::cameraEnded(bool /*camera_lost*/)
{
    // The session has released the camera; a recording in progress has been ended by it
    // and reports its end itself.
    session->stop(std::chrono::milliseconds(camera_wait_ms));
    session.reset();
    ++session_number;
    display_pending = false;
    showIdlePicture();
}

void ViewFinderPresenter::checkCameraStillConnected()
{
    const auto& address = *links.camera_address;
    if (!address || !nembra::CameraFinderUtility::isListed({address->first, address->second.toStdString()})) {
        reconnection_timer.stop();
        // A recording ends as when the camera stops delivering: it says what it holds.
        if (recorder)
            recorder->cameraLost();
        finishCapture();
        NotifyUser(links.main_window, QStringLiteral("Device Disconnected"), QStringLiteral("Please reconnect camera"))
            .show();
        links.camera_address->reset();
        return;
    }
    if (session && !stall_reported && session->readWaiting() > std::chrono::milliseconds(stall_report_ms)) {
        stall_reported = true;
        consoleMessage(QStringLiteral("Camera not responding"), QStringLiteral("r"));
        links.status(QStringLiteral("Camera not responding"), true);
    }
}

void ViewFinderPresenter::endFrameLoop()
{
    if (record)
        stopRecording();
    reconnection_timer.stop();
    if (init_worker) {
        // An open still under way is dropped: its camera is released when its worker ends.
        ++open_number;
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
    consoleMessage(QStringLiteral("Disconnected"), QStringLiteral("g"));
    endFrameLoop();
}

bool ViewFinderPresenter::finishRecording(int timeout_ms)
{
    if (!recorder)
        return true;
    recorder->stop();
    return recorder->waitFinished(std::chrono::milliseconds(timeout_ms));
}

void ViewFinderPresenter::showCamera()
{
    // A window already open keeps what the user left in its quick settings, stored or
    // not; a window opened again shows what its close stored.
    if (!view->isVisible())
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
    // Writes the two values that loadQuickSettings reads. QSettings saves pending changes when it
    // is destroyed at the end of this method.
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
        view->take_video_action->setEnabled(enable && !recorder);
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
    // Without this, each call would add a connection and one click would run several of them, or
    // both start and stop a recording.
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
        png = nembra::encodePng(image);
    } catch (const std::exception& error) {
        return QStringLiteral("the picture could not be encoded (%1)").arg(QString::fromStdString(error.what()));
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
    if (!cameraRunning())
        return;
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
    const cv::Mat frame = session->newest().frame;
    if (frame.empty())
        return refuse(QStringLiteral("Error capturing image"));

    QString failure;
    try {
        failure = writePhoto(path, nembra::captureImage(frame, greyscaleCapture()));
    } catch (const cv::Exception& error) {
        failure = QStringLiteral("the frame could not be converted (%1)").arg(QString::fromStdString(error.msg));
    }
    if (!failure.isEmpty())
        return refuse(QStringLiteral("Could not save the photo %1: %2").arg(shownPath(path), failure),
                      QStringLiteral("r"));
    // Only a photo taken flashes the shutter on the next frame shown.
    photo_taken = true;
    links.set_file_to_analyse(path);
    recSaved();
}

void ViewFinderPresenter::recSaved()
{
    // Shared by photos and videos as the last step of a successful save.
    consoleMessage(QStringLiteral("Recording Complete"), QStringLiteral("g"));
    Q_EMIT stop_button_signal(false);
}

// ---------------------------------------------------------------- video

std::vector<double> ViewFinderPresenter::slotTimes(double length, double interval)
{
    if (!(interval > 0) || !(length >= 0) || !std::isfinite(length / interval))
        return {0.0};
    // A quotient a rounding error below a whole number (2.3 / 0.1) counts as that number.
    const auto count = static_cast<long long>(std::floor(length / interval * (1.0 + 1e-12) + 1e-9)) + 1;
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(count));
    for (long long j = 0; j < count; ++j)
        times.push_back(static_cast<double>(j) * interval);
    return times;
}

QString ViewFinderPresenter::elapsedText(double seconds)
{
    const long long whole = seconds > 0 ? static_cast<long long>(std::floor(seconds + 1e-9)) : 0;
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg((whole / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

std::optional<QString> ViewFinderPresenter::slowCameraWarning(double rate, double interval, const QString& table)
{
    if (!(rate > 0) || !(interval > 0) || rate >= kSlowCameraShare / interval)
        return std::nullopt;
    return QStringLiteral("The camera delivers %1 frames a second; a frame every %2 s needs %3. Slots without a "
                          "frame are left out, and the recorded frames keep their true times in %4.")
        .arg(shortNumber(rate), QString::number(interval), shortNumber(1.0 / interval), shownPath(table));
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
    // The name of the video's time table must be free as well.
    const QString path = freeFileName(location, savename, QStringLiteral("avi"), [](const QString& video) {
        const QFileInfo table(QFile::decodeName(nembra::FrameTimeTable::pathFor(QFile::encodeName(video).toStdString()).c_str()));
        return table.exists() || table.isSymLink();
    });
    const SaveCheck check = validSaveCheck(location, savename, QStringLiteral("avi"));
    if (!check.valid)
        return refuse(check.error, QString());
    return path;
}

void ViewFinderPresenter::takeVideo()
{
    if (!cameraRunning() || recorder)
        return;
    Q_EMIT stop_button_signal(true);
    view->take_video_action->setEnabled(false);
    view->setRecordingIndicator(true);
    const std::optional<QString> recfile
        = capSaveCheck(preferences->video_save_directory_edit->text(), preferences->video_name_edit->text());
    if (!recfile)
        return;

    CameraPreferencesPresenter* settings = preferences->presenter;
    rec_interval = settings->recordingInterval();
    rectimes = slotTimes(view->camera_tools->video_length_spinbox->value(), rec_interval);
    rec_length = static_cast<int>(rectimes.size());
    // The recorder touches no widget: it gets what it needs of them now.
    nembra::RecordingRequest request;
    request.path = QFile::encodeName(*recfile).toStdString();
    request.increment = rec_interval;
    request.slots = rectimes.size();
    request.fps = settings->fileFrameRate();
    request.greyscale = greyscaleCapture();

    const QString table = QFile::decodeName(nembra::FrameTimeTable::pathFor(request.path).c_str());
    if (const std::optional<QString> slow = slowCameraWarning(session->deliveredRate(), rec_interval, table))
        consoleMessage(*slow, QStringLiteral("r"));

    VideoRecorder::Callbacks callbacks;
    // The recorder's news arrives here queued; it ends (and closes its file) before this
    // presenter goes.
    callbacks.progress = [this](int frames, std::size_t slot) {
        QMetaObject::invokeMethod(this, [this, frames, slot] { recordingProgress(frames, slot); }, Qt::QueuedConnection);
    };
    callbacks.finished = [this](const nembra::RecordingOutcome& outcome) {
        QMetaObject::invokeMethod(this, [this, outcome] { recordingFinished(outcome); }, Qt::QueuedConnection);
    };
    recorder = std::make_shared<VideoRecorder>(std::move(request), std::move(callbacks));
    record = true;
    swapRecordingIcon();
    session->attach(recorder);
    // The Video action now serves as the Stop button.
    view->take_video_action->setEnabled(true);
}

void ViewFinderPresenter::recordingProgress(int frames, std::size_t slot)
{
    // As the elapsed time has always read: after the frame of slot j, slot j + 2's time.
    cameraProgress(static_cast<int>(slot) + 2);
    Q_EMIT recording_progress(frames);
}

void ViewFinderPresenter::cameraProgress(int n)
{
    // Progress that arrives after a stop leaves the reset label alone.
    if (!record || n < 0 || n >= static_cast<int>(rectimes.size()))
        return;
    view->time_label->setText(elapsedText(rectimes[static_cast<std::size_t>(n)]));
}

void ViewFinderPresenter::recordingFinished(const nembra::RecordingOutcome& outcome)
{
    if (session)
        session->attach(nullptr);
    // The recorder's thread has handed over its outcome and ends now.
    recorder.reset();
    const bool was_recording = record;
    record = false;
    if (was_recording)
        swapRecordingIcon();
    const QString path = QFile::decodeName(outcome.file.c_str());
    const QString file = shownPath(path);
    const QString holds = QStringLiteral("%1 holds %2.").arg(file, plural(outcome.frames, QStringLiteral("frame"),
                                                                           QStringLiteral("frames")));
    if (outcome.frames > 0)
        links.set_file_to_analyse(path);
    // A camera lost ends the recording as Stop does.
    if (outcome.camera_lost && was_recording)
        consoleMessage(QStringLiteral("Recording Stopped"), QStringLiteral("g"));
    if (outcome.camera_lost)
        consoleMessage(QStringLiteral("The camera stopped delivering frames during the recording. ")
                           + (outcome.frames > 0 ? holds : QStringLiteral("No video was saved.")),
                       QStringLiteral("r"));
    if (outcome.slots_left_out > 0 && outcome.frames > 0)
        consoleMessage(QStringLiteral("%1 of %2 had no camera frame within %3 s of their time and were left out; the "
                                      "frames' true times are in %4.")
                           .arg(plural(static_cast<qsizetype>(outcome.slots_left_out), QStringLiteral("slot"),
                                       QStringLiteral("slots")))
                           .arg(rec_length)
                           .arg(rec_interval / 2.0)
                           .arg(shownPath(QFile::decodeName(outcome.time_table.c_str()))),
                       QStringLiteral("r"));
    if (outcome.error.empty() && outcome.frames > 0) {
        recSaved();
        Q_EMIT recording_ended();
        return;
    }
    if (!outcome.error.empty()) {
        const QString error = QString::fromStdString(outcome.error);
        QString message = outcome.failed_frame > 0
            ? QStringLiteral("Recording stopped at frame %1: %2.").arg(outcome.failed_frame).arg(error)
            : QStringLiteral("Recording stopped: %1.").arg(error);
        message += outcome.frames > 0 ? QLatin1Char(' ') + holds : QStringLiteral(" No video was saved.");
        consoleMessage(message, QStringLiteral("r"));
    } else if (!outcome.camera_lost) {
        consoleMessage(QStringLiteral("No frames were recorded; no video was saved."), QStringLiteral("r"));
    }
    Q_EMIT stop_button_signal(false);
    Q_EMIT recording_ended();
}

void ViewFinderPresenter::stopRecording()
{
    record = false;
    swapRecordingIcon();
    if (recorder)
        recorder->stop();
    consoleMessage(QStringLiteral("Recording Stopped"), QStringLiteral("g"));
    Q_EMIT stop_button_signal(false);
}

void ViewFinderPresenter::showIdlePicture()
{
    view->main_viewer->setImage(main_frame);
    // The idle picture can differ in size from the camera's frames, so the view is fitted again.
    view->view->resetView();
}
