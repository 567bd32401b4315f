// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the live camera with the simulated camera playing a 1920 x 1080 Motion-JPEG
// video at 30 frames per second:
//  - BM_ShowFrame: the user-interface thread's cost of one shown frame (the frame
//    handler's two colour conversions and the view fit, then a synchronous paint);
//  - BM_LiveViewFinder: the view finder running live for a few seconds: frames shown
//    per second, frames the camera delivered per second, processor time of the
//    user-interface thread per shown frame, and how many camera frames the shown frame
//    lags behind the newest one the camera delivered;
//  - BM_StartupWithSimulatedCamera: the splash screen's loading stages and the main
//    window's construction with the simulated camera chosen in the start-up dialog,
//    up to the main window shown with the camera live.
// Runs headless (offscreen) unless QT_QPA_PLATFORM says otherwise; under Xvfb with
// QT_QPA_PLATFORM=xcb the paints also go to an X server.
#include "gui/MainWindow.h"
#include "gui/Startup.h"
#include "gui/VelvetStyles.h"
#include "presenters/CameraConnectionPresenter.h"
#include "presenters/ViewFinderPresenter.h"
#include "support/IndexedVideo.h"
#include "support/LiveCamera.h"
#include "util/DialogSeam.h"
#include "util/Resources.h"
#include "views/CameraConnectionView.h"
#include "views/ViewFinderView.h"
#include "widgets/ImageViewBox.h"
#include "widgets/SignalImageItem.h"
#include "widgets/SplashProgress.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QSplashScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <opencv2/videoio.hpp>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

constexpr int kFrames = 120; // the video loops every 4 s
const cv::Size kSize(1920, 1080);
// Every frame the simulated camera delivers, with its index.
const std::shared_ptr<camera_test::CaptureLog> kDelivered = std::make_shared<camera_test::CaptureLog>();

// Chooses the first camera in the start-up dialog, as a user's click would; answers
// every other dialog as if it had been closed.
class ChoosingDialogs : public DialogSeam {
public:
    int exec(QDialog& dialog) override
    {
        if (auto* selection = qobject_cast<CameraConnectionView*>(&dialog)) {
            selection->presenter->populateCameraCombo();
            selection->camera_combobox->setCurrentIndex(0);
            selection->presenter->getCameraAddress();
            return dialog.result();
        }
        return QDialog::Rejected;
    }
    QString existingDirectory(QWidget*, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, QString*) override { return {}; }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, QString*) override { return {}; }
};

// Processor time of the calling thread, in seconds.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Runs the event loop for `ms` milliseconds.
void spin(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::unique_ptr<MainWindow> startWindow()
{
    auto window = std::make_unique<MainWindow>(nullptr, nullptr);
    window->view_finder->showCamera();
    window->view_finder->resize(1024, 768);
    return window;
}

void BM_ShowFrame(benchmark::State& state)
{
    auto window = startWindow();
    ViewFinderPresenter* presenter = window->view_finder->presenter;
    presenter->endFrameLoop();
    spin(200);
    const cv::Mat frames[2] = {indexed_video::indexedFrame(kSize, 1, cv::Scalar(200, 100, 50)),
                               indexed_video::indexedFrame(kSize, 2, cv::Scalar(60, 120, 180))};
    QWidget* viewport = window->view_finder->view->viewport();
    int shown = 0;
    for (auto _ : state) {
        presenter->cap_image_changed = true;
        presenter->frameHandler(frames[shown++ % 2]);
        viewport->repaint();
    }
    if (!presenter->cap_image_changed)
        state.SkipWithError("the frame was not painted");
}
BENCHMARK(BM_ShowFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LiveViewFinder(benchmark::State& state)
{
    const int seconds = static_cast<int>(state.range(0));
    auto window = startWindow();
    SignalImageItem* item = window->view_finder->main_viewer;
    spin(500);

    for (auto _ : state) {
        kDelivered->clear();
        // The index of the newest frame the camera delivered.
        const auto newest = [] {
            const std::vector<camera_test::CaptureLog::Entry> entries = kDelivered->all();
            return entries.empty() ? -1 : entries.back().index;
        };

        int shown = 0;
        int unreadable = 0;
        long lag_sum = 0;
        int lag_max = 0;
        const auto paints = QObject::connect(item, &SignalImageItem::sigImageActuallyChanged, item, [&] {
            const QImage image = item->image();
            const cv::Mat pixels(image.height(), image.width(), CV_8UC3, const_cast<uchar*>(image.constBits()),
                                 static_cast<std::size_t>(image.bytesPerLine()));
            const int index = indexed_video::frameIndex(pixels);
            const int camera = newest();
            if (index < 0 || camera < 0) {
                ++unreadable;
                return;
            }
            // The video loops; the newest index may also be recorded a moment after
            // its frame was handed on, which reads as a lag below zero: none.
            int lag = (camera - index + kFrames) % kFrames;
            if (lag > kFrames / 2)
                lag = 0;
            lag_sum += lag;
            lag_max = std::max(lag_max, lag);
            ++shown;
        });

        // The user-interface thread's processor time (this thread runs the event loop).
        const double ui_cpu_start = threadCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double elapsed = clock.nsecsElapsed() / 1e9;
        const double ui_cpu = threadCpuSeconds() - ui_cpu_start;

        QObject::disconnect(paints);
        const auto sent = static_cast<int>(kDelivered->all().size());
        state.SetIterationTime(elapsed);
        state.counters["shown_fps"] = shown / elapsed;
        state.counters["camera_fps"] = sent / elapsed;
        state.counters["ui_cpu_ms_per_shown"] = shown ? ui_cpu * 1e3 / shown : 0.0;
        state.counters["lag_mean_frames"] = shown ? double(lag_sum) / shown : 0.0;
        state.counters["lag_max_frames"] = lag_max;
        state.counters["camera_frames_not_shown"] = sent - shown;
        state.counters["unreadable_paints"] = unreadable;
    }
}
BENCHMARK(BM_LiveViewFinder)->Arg(5)->ArgName("seconds")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_StartupWithSimulatedCamera(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto [splash, bar] = splashScreen();
        runLoadingStages(bar);
        auto window = std::make_unique<MainWindow>(splash, bar);
        bar->setValue(bar->value() + 1);
        splash->finish(window.get());
        const double to_window = clock.nsecsElapsed() / 1e9;
        const bool live = window->view_finder->presenter->cameraRunning();
        state.SetIterationTime(to_window);
        state.PauseTiming();
        if (!live)
            state.SkipWithError("the simulated camera did not start");
        window.reset();
        delete splash;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupWithSimulatedCamera)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    registerResources();
    applyStartupStyleSheet();

    QTemporaryDir folder;
    const QString video = folder.filePath(QStringLiteral("camera.avi"));
    if (!folder.isValid() || !indexed_video::writeIndexedVideo(video, kSize, 30.0, kFrames)) {
        std::fprintf(stderr, "cannot write the camera video\n");
        return 1;
    }
    // Only the simulated camera: the machine's own cameras stay out of the figures.
    SimulatedCameras cameras(video, kDelivered);
    ChoosingDialogs dialogs;
    DialogSeam::install(&dialogs);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DialogSeam::install(nullptr);
    return 0;
}
