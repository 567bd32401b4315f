// SPDX-License-Identifier: GPL-3.0-or-later
// Tools > "Analyse Whole Video" in the main window, beside nembra-ca on the same video and
// ROI, run one after the other in each iteration:
// - the real drop video Sample.avi (768 x 576, 2301 frames; skipped when the data folder
//   is absent), contact angle: frames per second of both (nembra-ca as a whole process,
//   writing its CSV table) and their ratio, the longest gap between the ticks of a 5 ms
//   timer on the user-interface thread during the run with the thread's own processor
//   time in it, the most processor time the thread spent between two ticks, and resident
//   memory when idle with the video loaded against the peak during the first run;
// - a drawn 1920 x 1080 pendant-drop video: frames per second of both.
// The main window is shown, so its painting counts as it would at the desk. Runs
// headless (offscreen unless QT_QPA_PLATFORM says otherwise).
#include "session/AnalysisSession.h"
#include "support/ScriptedDialogs.h"
#include "SyntheticDrop.h"
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/WholeVideoPresenter.h"
#include "util/Resources.h"
#include "views/PendantDropSettingsView.h"
#include "views/VideoView.h"
#include "views/WholeVideoProgressView.h"
#include "widgets/ROIBox.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <time.h>

namespace {

MainWindow* window = nullptr;
const QString kRealData = QStringLiteral(NEMBRA_REAL_DATA_DIR);
QString pendantVideo;
QRectF pendantRoi;
constexpr double kMmPerPixel = 0.01;

// Resident and peak resident memory of this process, megabytes.
std::pair<double, double> residentMemory()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    double rss = 0, peak = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            rss = std::stod(line.substr(6)) / 1024.0;
        else if (line.rfind("VmHWM:", 0) == 0)
            peak = std::stod(line.substr(6)) / 1024.0;
    }
    return {rss, peak};
}

// Starts the peak (VmHWM) afresh from the current resident size.
bool resetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

void waitBriefly()
{
    QEventLoop loop;
    QTimer::singleShot(2, &loop, &QEventLoop::quit);
    loop.exec();
}

void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        waitBriefly();
}

WholeVideoPresenter* presenter() { return window->whole_video_view->whole_video_presenter; }

// nembra-ca analyse over the video with the given ROI; seconds of the whole process, or a
// negative number when it failed.
double commandLineSeconds(const QString& video, const QRectF& roi, const QStringList& extra)
{
    QStringList arguments{QStringLiteral("analyse"), video, QStringLiteral("--roi"),
                          QStringLiteral("%1,%2,%3,%4").arg(roi.x()).arg(roi.y()).arg(roi.width()).arg(roi.height())};
    arguments << extra;
    QProcess cli;
    cli.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    cli.start(QStringLiteral(NEMBRA_CLI_PATH), arguments);
    if (!cli.waitForFinished(600000) || cli.exitCode() != 0)
        return -1.0;
    return timer.nsecsElapsed() / 1e9;
}

struct WindowRun {
    double seconds = 0;
    int frames = 0;
    double longestGapMs = 0;
    // User-interface thread time spent between the two ticks of the longest gap: busy,
    // as against waiting for a processor.
    double longestGapBusyMs = 0;
    // The most user-interface thread time between two ticks, in whichever gap.
    double mostBusyMs = 0;
    double idleMb = 0;
    double peakMb = 0;
    double recordPointsMb = 0;
};

// Loads the video, places the ROI, and runs "Analyse Whole Video" from frame 0.
WindowRun analyseInWindow(const QString& video, const QRectF& roi)
{
    window->main_window_presenter->vidfile = video;
    window->main_window_presenter->loadFile();
    window->video_view->roi->setRegion(roi.topLeft(), roi.size());
    settle(300);

    WindowRun run;
    run.idleMb = residentMemory().first;
    resetPeakMemory();
    // Ticks of a 5 ms timer: the longest time between two is the longest the
    // user-interface thread was kept from its events.
    QElapsedTimer sinceTick;
    const auto threadCpuMs = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
    };
    double cpuAtTick = threadCpuMs();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double gap = sinceTick.nsecsElapsed() / 1e6;
        const double cpu = threadCpuMs();
        if (gap > run.longestGapMs) {
            run.longestGapMs = gap;
            run.longestGapBusyMs = cpu - cpuAtTick;
        }
        run.mostBusyMs = std::max(run.mostBusyMs, cpu - cpuAtTick);
        cpuAtTick = cpu;
        sinceTick.restart();
    });
    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    ticker.start();
    window->analyse_whole_video_action->trigger();
    while (presenter()->running())
        waitBriefly();
    run.seconds = timer.nsecsElapsed() / 1e9;
    ticker.stop();
    run.peakMb = residentMemory().second;
    run.frames = presenter()->framesStored();
    // What the contact-angle record's point columns hold.
    std::size_t bytes = 0;
    for (const char* key : {"edge", "left fit", "right fit", "left line", "right line", "baseintercepts"})
        for (const auto& entry : window->session->contactRecord()->points(key))
            bytes += entry ? entry->storedBytes() : 0;
    run.recordPointsMb = bytes / (1024.0 * 1024.0);
    return run;
}

// Argument: 0 the real contact-angle video, 1 the drawn pendant video.
void BM_WholeVideoBesideCommandLine(benchmark::State& state)
{
    const bool pendant = state.range(0) == 1;
    const QString video = pendant ? pendantVideo : kRealData + QStringLiteral("/sessile-drop-analysis/Sample.avi");
    if (!QFile::exists(video)) {
        state.SkipWithError("no video (the real data folder is absent)");
        return;
    }
    const QRectF roi = pendant ? pendantRoi : QRectF(80, 100, 530, 285);
    QStringList extra;
    const int type = pendant ? 1 : 0;
    window->analysis_types->setCurrentIndex(type);
    window->changeAnalysisType(type);
    if (pendant) {
        PendantDropSettingsView* settings = window->pendant_settings_view;
        settings->drop_density_spinbox->setValue(0.998);
        settings->air_density_spinbox->setValue(0.00126);
        settings->mm_per_pixel_spinbox->setValue(kMmPerPixel);
        extra << QStringLiteral("--type") << QStringLiteral("pendant") << QStringLiteral("--drop-density")
              << QString::number(settings->drop_density_spinbox->value(), 'g', 17) << QStringLiteral("--air-density")
              << QString::number(settings->air_density_spinbox->value(), 'g', 17) << QStringLiteral("--mm-per-pixel")
              << QString::number(settings->mm_per_pixel_spinbox->value(), 'g', 17);
    }

    double windowSeconds = 0, cliSeconds = 0, longestGap = 0, longestGapBusy = 0, mostBusy = 0, idle = 0, peak = 0;
    double recordPoints = 0;
    int frames = 0;
    for (auto _ : state) {
        const double cli = commandLineSeconds(video, roi, extra);
        if (cli < 0) {
            state.SkipWithError("nembra-ca failed");
            break;
        }
        const WindowRun run = analyseInWindow(video, roi);
        state.SetIterationTime(run.seconds);
        windowSeconds += run.seconds;
        cliSeconds += cli;
        frames = run.frames;
        if (run.longestGapMs > longestGap) {
            longestGap = run.longestGapMs;
            longestGapBusy = run.longestGapBusyMs;
        }
        mostBusy = std::max(mostBusy, run.mostBusyMs);
        // Memory from the first run: later ones start with the heap the earlier left.
        if (idle == 0) {
            idle = run.idleMb;
            peak = run.peakMb;
        }
        recordPoints = run.recordPointsMb;
    }
    const double iterations = static_cast<double>(state.iterations());
    const double windowRate = frames / (windowSeconds / iterations);
    const double cliRate = frames / (cliSeconds / iterations);
    state.counters["frames"] = frames;
    state.counters["window fps"] = windowRate;
    state.counters["nembra-ca fps"] = cliRate;
    state.counters["window/cli %"] = 100.0 * windowRate / cliRate;
    state.counters["longest UI gap ms"] = longestGap;
    state.counters["UI busy in it ms"] = longestGapBusy;
    state.counters["most UI busy ms"] = mostBusy;
    state.counters["idle MB"] = idle;
    state.counters["peak MB"] = peak;
    state.counters["peak-idle MB"] = peak - idle;
    state.counters["record points MB"] = recordPoints;
    state.SetLabel(pendant ? "drawn pendant 1920x1080" : "Sample.avi 768x576, contact angle");
    window->analysis_types->setCurrentIndex(0);
    window->changeAnalysisType(0);
}
BENCHMARK(BM_WholeVideoBesideCommandLine)
    ->ArgNames({"pendant"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// A drawn 1920 x 1080 video of a pendant drop whose shape factor changes frame by frame.
bool writePendantVideo(const QString& path, int frames)
{
    cv::VideoWriter writer(path.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0,
                           cv::Size(1920, 1080), true);
    if (!writer.isOpened())
        return false;
    nembra::synth::RenderStyle style;
    style.supersample = 2;
    nembra::synth::PendantDrop drop;
    drop.apexRadiusPx = 220.0;
    drop.needleFraction = 0.5;
    double left = 1920, top = 1080, right = 0, bottom = 0;
    for (int i = 0; i < frames; ++i) {
        drop.b = 0.20 + 0.1 * i / std::max(1, frames - 1);
        nembra::synth::PendantTruth truth;
        cv::Mat colour;
        cv::cvtColor(nembra::synth::renderPendant(drop, style, &truth), colour, cv::COLOR_GRAY2BGR);
        writer.write(colour);
        left = std::min(left, truth.roi.x);
        right = std::max(right, truth.roi.x + truth.roi.width);
        top = std::min(top, std::floor(truth.needleY) - 40.0);
        bottom = std::max(bottom, truth.roi.y + truth.roi.height);
    }
    pendantRoi = QRectF(left, top, right - left, bottom - top);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    registerResources();
    ScriptedDialogs dialogs; // answers every notice and chooser as if it had been closed

    QTemporaryDir folder;
    pendantVideo = folder.filePath(QStringLiteral("pendant.avi"));
    if (!folder.isValid() || !writePendantVideo(pendantVideo, 40)) {
        std::fprintf(stderr, "cannot write the drawn video\n");
        return 1;
    }
    auto main_window = std::make_unique<MainWindow>(nullptr, nullptr);
    window = main_window.get();
    window->show();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    main_window.reset();
    return 0;
}
