// SPDX-License-Identifier: GPL-3.0-or-later
// The window while its camera stops answering: the simulated camera (640 x 480 at 30
// frames a second) delivers 30 frames, then its next read takes 5 s. A 10 ms timer on the
// user-interface thread measures the longest gap between its ticks, over 3 s of the stall
// (the once-a-second check says "Camera not responding" meanwhile) and over the close of
// the main window that follows, still inside the stall; and how long that close takes.
// Runs headless (offscreen) unless QT_QPA_PLATFORM says otherwise.
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/ViewFinderPresenter.h"
#include "support/IndexedVideo.h"
#include "support/LiveCamera.h"
#include "support/Spin.h"
#include "util/DialogSeam.h"
#include "util/Resources.h"
#include "views/ViewFinderView.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kFramesBeforeStall = 30;
constexpr auto kStall = std::chrono::milliseconds(5000);

// Every dialog answered as if it had been closed.
class ClosingDialogs : public DialogSeam {
public:
    int exec(QDialog&) override { return QDialog::Rejected; }
    QString existingDirectory(QWidget*, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, QString*) override { return {}; }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, QString*) override { return {}; }
};


void BM_StalledCamera(benchmark::State& state)
{
    for (auto _ : state) {
        auto window = std::make_unique<MainWindow>(nullptr, nullptr);
        ViewFinderPresenter* finder = window->view_finder->presenter;
        window->camera_address = simulatedCamera();
        window->main_window_presenter->openCamera();
        if (!spinUntil([finder] { return framesDelivered(finder) >= kFramesBeforeStall; }, 20000)
            || !spinUntil([finder] { return finder->session->readWaiting() > std::chrono::milliseconds(50); }, 5000)) {
            state.SkipWithError("the camera did not deliver or did not stall");
            return;
        }

        // The 10 ms ticks and the longest gap between two of them.
        QElapsedTimer clock;
        clock.start();
        qint64 last_tick = 0;
        qint64 longest_gap = 0;
        QTimer ticks;
        ticks.setInterval(10);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest_gap = std::max(longest_gap, now - last_tick);
            last_tick = now;
        });
        ticks.start();
        spinUntil([] { return false; }, 3000);
        const qint64 stall_gap = longest_gap;

        const qint64 close_start = clock.elapsed();
        window->close();
        const double close_ms = double(clock.elapsed() - close_start);
        spinUntil([] { return false; }, 200);
        ticks.stop();
        state.SetIterationTime((clock.elapsed()) / 1000.0);
        state.counters["longest_tick_gap_ms_stalled"] = double(stall_gap);
        state.counters["longest_tick_gap_ms_with_close"] = double(longest_gap);
        state.counters["close_ms"] = close_ms;
        state.counters["read_still_waiting_at_close"] = nembra::CameraSession::abandonedLoops();
        window.reset();
        // The stalled read ends on its own; the camera is released after it.
        spinUntil([] { return nembra::CameraSession::abandonedLoops() == 0; }, 10000);
    }
}
BENCHMARK(BM_StalledCamera)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    registerResources();

    QTemporaryDir folder;
    const QString video = folder.filePath(QStringLiteral("camera.avi"));
    if (!folder.isValid() || !indexed_video::writeIndexedVideo(video, cv::Size(640, 480), 30.0, 300)) {
        std::fprintf(stderr, "cannot write the camera video\n");
        return 1;
    }
    SimulatedCameras::set(video);
    nembra::CameraFinderUtility::setBackends({std::make_shared<camera_test::StallingBackend>(
        std::make_shared<nembra::SimulatedBackend>(), kFramesBeforeStall, kStall)});
    ClosingDialogs dialogs;
    DialogSeam::install(&dialogs);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DialogSeam::install(nullptr);
    nembra::CameraFinderUtility::setBackends({});
    return 0;
}
