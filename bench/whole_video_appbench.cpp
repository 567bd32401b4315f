// SPDX-License-Identifier: GPL-3.0-or-later
// Tools > "Analyse Whole Video" in the main window, beside nembra-ca on the same video and
// ROI, run one after the other in each iteration:
// - the real drop video Sample.avi (768 x 576, 2301 frames; skipped when the data folder
//   is absent), contact angle: frames per second of both (nembra-ca as a whole process,
//   writing its CSV table) and their ratio, the longest gap between the ticks of a 5 ms
//   timer on the user-interface thread during the run with the thread's own processor
//   time in it, the most processor time the thread spent between two ticks, and resident
//   memory when idle with the video loaded against the peak during the first run;
// - a drawn 1920 x 1080 pendant-drop video: frames per second of both;
// - long drawn 320 x 240 videos of a spreading drop (100,000 and 1,000,000 frames, a few
//   pictures played over and over by the file's index): frames per second of both, the
//   window's resident memory (idle, at the end and at its peak, and per frame measured),
//   the longest gap between the ticks of a 5 ms timer during the run, and after it the
//   time to draw the graph, to zoom it, to plot the whole record again, to step a frame,
//   to jump to the middle, to show the save dialog and to save, and to cancel a run.
//   A run is cancelled once the window holds NEMBRA_BENCH_RSS_LIMIT_MB (4096 unless set)
//   or has taken NEMBRA_BENCH_TIME_LIMIT_S (1200 unless set), so that a build that keeps
//   too much cannot exhaust the machine; the counter "stopped" then says so.
// The main window is shown, so its painting counts as it would at the desk. Runs
// headless (offscreen unless QT_QPA_PLATFORM says otherwise).
#include "session/AnalysisSession.h"
#include "support/ScriptedDialogs.h"
#include "support/SpreadingDropVideo.h"
#include "SyntheticDrop.h"
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/WholeVideoPresenter.h"
#include "util/Resources.h"
#include "views/GraphView.h"
#include "views/PendantDropSettingsView.h"
#include "views/VideoControlsView.h"
#include "views/VideoView.h"
#include "views/WholeVideoProgressView.h"
#include "widgets/ROIBox.h"
#include "widgets/WhitePlot.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QValueAxis>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <time.h>

namespace {

MainWindow* window = nullptr;
const QString kRealData = QStringLiteral(NEMBRA_REAL_DATA_DIR);
QString pendantVideo;
QRectF pendantRoi;
constexpr double kMmPerPixel = 0.01;
QString scratchFolder;

// The dialog seam of the benchmark: answers as closing would, and notes when the save
// dialog was asked for.
class BenchDialogs : public ScriptedDialogs {
public:
    QElapsedTimer sinceSaveAsked;
    QString savePath;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter,
                         QString* selectedFilter) override
    {
        sinceSaveAsked.start();
        if (!savePath.isEmpty())
            answerPath(savePath);
        return ScriptedDialogs::saveFileName(parent, caption, directory, filter, selectedFilter);
    }
};
BenchDialogs* dialogs = nullptr;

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
    double peakBeforeMb = 0; // the process' peak before the run (the load included)
    double peakMb = 0;       // during the run
    double endMb = 0;
    double recordPointsMb = 0;
    // Cancelled by the memory or time limit.
    bool stopped = false;
};

// Limits of a run, from the environment.
double limitFromEnvironment(const char* name, double fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atof(value) : fallback;
}

void loadInWindow(const QString& video, const QRectF& roi)
{
    window->main_window_presenter->vidfile = video;
    window->main_window_presenter->loadFile();
    window->video_view->roi->setRegion(roi.topLeft(), roi.size());
    settle(300);
}

// Runs "Analyse Whole Video" on the loaded video from its current frame; cancels it at
// `limitMb` resident or after `limitSeconds`.
WindowRun analyseLoaded(double limitMb = 1e12, double limitSeconds = 1e12)
{
    WindowRun run;
    std::tie(run.idleMb, run.peakBeforeMb) = residentMemory();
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
    QTimer watch;
    watch.setInterval(200);
    QElapsedTimer timer;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!run.stopped && (residentMemory().first > limitMb || timer.elapsed() / 1000.0 > limitSeconds)) {
            run.stopped = true;
            presenter()->cancelAnalysis();
        }
    });
    timer.start();
    sinceTick.start();
    ticker.start();
    watch.start();
    window->analyse_whole_video_action->trigger();
    while (presenter()->running())
        waitBriefly();
    run.seconds = timer.nsecsElapsed() / 1e9;
    ticker.stop();
    watch.stop();
    const auto [rss, peak] = residentMemory();
    run.endMb = rss;
    run.peakMb = peak;
    run.frames = presenter()->framesStored();
    // What the contact-angle record's point columns hold.
    std::size_t bytes = 0;
    for (const char* key : {"edge", "left fit", "right fit", "left line", "right line", "baseintercepts"})
        for (const auto& entry : window->session->contactRecord()->points(key))
            bytes += entry ? entry->storedBytes() : 0;
    run.recordPointsMb = bytes / (1024.0 * 1024.0);
    return run;
}

// Loads the video, places the ROI, and runs "Analyse Whole Video" from frame 0.
WindowRun analyseInWindow(const QString& video, const QRectF& roi)
{
    loadInWindow(video, roi);
    return analyseLoaded();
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

// Milliseconds `step` takes with the events it leaves and a full drawing of `widget`.
template <typename Step>
double shownWithinMs(QWidget* widget, Step step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    QCoreApplication::processEvents();
    (void)widget->grab();
    return timer.nsecsElapsed() / 1e6;
}

// The median of five.
template <typename Measure>
double medianMs(Measure measure)
{
    std::vector<double> times;
    for (int i = 0; i < 5; ++i)
        times.push_back(measure(i));
    std::sort(times.begin(), times.end());
    return times[2];
}

// Argument: the frames of the drawn video.
void BM_LongVideoInWindow(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const QString video = QDir(scratchFolder).filePath(QStringLiteral("long-%1.avi").arg(frames));
    const spreading_drop::Video drawn = spreading_drop::write(video.toStdString(), frames);
    if (!drawn.written) {
        state.SkipWithError("cannot write the drawn video");
        return;
    }
    const QRectF roi(drawn.roi.x, drawn.roi.y, drawn.roi.width, drawn.roi.height);
    window->analysis_types->setCurrentIndex(0);
    window->changeAnalysisType(0);
    const double limitMb = limitFromEnvironment("NEMBRA_BENCH_RSS_LIMIT_MB", 4096);
    const double limitSeconds = limitFromEnvironment("NEMBRA_BENCH_TIME_LIMIT_S", 1200);

    WindowRun run;
    double cliSeconds = 0, beforeLoadMb = 0;
    double redrawMs = 0, zoomMs = 0, zoomBackMs = 0, replotMs = 0, stepMs = 0, jumpMs = 0, saveDialogMs = 0,
           saveMs = 0, saveGapMs = 0, cancelMs = 0;
    for (auto _ : state) {
        cliSeconds = commandLineSeconds(video, roi, {});
        if (cliSeconds < 0) {
            state.SkipWithError("nembra-ca failed");
            break;
        }
        beforeLoadMb = residentMemory().first;
        loadInWindow(video, roi);
        run = analyseLoaded(limitMb, limitSeconds);
        state.SetIterationTime(run.seconds);
        settle(500);

        // The graph after the run: drawn again, zoomed into a tenth around the middle and
        // back to the whole run, and the whole record plotted again.
        WhitePlot* plot = window->graph_view->plot_window;
        QValueAxis* bottom = plot->axis(Qt::AlignBottom);
        const double low = bottom->min(), high = bottom->max();
        redrawMs = medianMs([&](int) { return shownWithinMs(plot, [] {}); });
        zoomMs = medianMs([&](int i) {
            const double centre = low + (high - low) * (0.3 + 0.1 * i);
            return shownWithinMs(plot, [&] { bottom->setRange(centre - (high - low) / 20, centre + (high - low) / 20); });
        });
        zoomBackMs = medianMs([&](int) { return shownWithinMs(plot, [&] { bottom->setRange(low, high); }); });
        replotMs = medianMs([&](int) {
            return shownWithinMs(plot, [] {
                window->graph_view->plotContactAngleResults(*window->session->contactRecord());
            });
        });

        // Stepping: the next frame, and a jump to the middle.
        VideoControlsView* controls = window->video_controls();
        controls->frame_spinbox->setValue(frames / 3);
        settle(100);
        stepMs = medianMs([&](int) { return shownWithinMs(window, [&] { controls->next_frame_button->click(); }); });
        jumpMs = medianMs([&](int i) {
            return shownWithinMs(window, [&] { controls->frame_spinbox->setValue(frames / 2 + 1000 * i); });
        });

        // Save Analysis: until the dialog is asked for, until the file is in place, and the
        // longest the user-interface thread was kept from its events meanwhile.
        dialogs->savePath = QDir(scratchFolder).filePath(QStringLiteral("long-%1.csv").arg(frames));
        QFile::remove(dialogs->savePath);
        QElapsedTimer saving, sinceTick;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            saveGapMs = std::max(saveGapMs, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        saving.start();
        sinceTick.start();
        ticker.start();
        window->save_action->trigger();
        saveDialogMs = saving.nsecsElapsed() / 1e6 - dialogs->sinceSaveAsked.nsecsElapsed() / 1e6;
        while (!QFile::exists(dialogs->savePath) && saving.elapsed() < 60000)
            waitBriefly();
        saveMs = saving.nsecsElapsed() / 1e6;
        saveGapMs = std::max(saveGapMs, sinceTick.nsecsElapsed() / 1e6);
        ticker.stop();
        if (!QFile::exists(dialogs->savePath))
            state.SkipWithError("the analysis was not saved");
        settle(200);
        QFile::remove(dialogs->savePath);
        dialogs->savePath.clear();

        // Cancel, two seconds into a run from the start.
        controls->frame_spinbox->setValue(0);
        settle(100);
        window->analyse_whole_video_action->trigger();
        settle(2000);
        QElapsedTimer cancelling;
        cancelling.start();
        window->whole_video_view->cancel_button->click();
        while (presenter()->running())
            waitBriefly();
        cancelMs = cancelling.nsecsElapsed() / 1e6;
    }
    QFile::remove(video);

    state.counters["frames"] = run.frames;
    state.counters["stopped"] = run.stopped ? 1 : 0;
    state.counters["window fps"] = run.frames / run.seconds;
    state.counters["nembra-ca fps"] = frames / cliSeconds;
    state.counters["window/cli %"] = 100.0 * (run.frames / run.seconds) / (frames / cliSeconds);
    // Memory from before the video was loaded: the records it is given count too.
    state.counters["before load MB"] = beforeLoadMb;
    state.counters["idle MB"] = run.idleMb;
    state.counters["end MB"] = run.endMb;
    state.counters["peak MB"] = run.peakMb;
    state.counters["process peak MB"] = std::max(run.peakMb, run.peakBeforeMb);
    state.counters["bytes per frame"] = (run.endMb - beforeLoadMb) * 1024.0 * 1024.0 / std::max(1, run.frames);
    state.counters["peak bytes per frame"] = (run.peakMb - beforeLoadMb) * 1024.0 * 1024.0 / std::max(1, run.frames);
    state.counters["record points MB"] = run.recordPointsMb;
    state.counters["longest UI gap ms"] = run.longestGapMs;
    state.counters["UI busy in it ms"] = run.longestGapBusyMs;
    state.counters["graph redraw ms"] = redrawMs;
    state.counters["graph zoom ms"] = zoomMs;
    state.counters["graph unzoom ms"] = zoomBackMs;
    state.counters["graph replot ms"] = replotMs;
    state.counters["step ms"] = stepMs;
    state.counters["jump ms"] = jumpMs;
    state.counters["save dialog ms"] = saveDialogMs;
    state.counters["save ms"] = saveMs;
    state.counters["longest UI gap saving ms"] = saveGapMs;
    state.counters["cancel ms"] = cancelMs;
    state.SetLabel("drawn 320x240, contact angle");
}
BENCHMARK(BM_LongVideoInWindow)
    ->ArgNames({"frames"})
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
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
    BenchDialogs answers; // answers every notice and chooser as if it had been closed
    dialogs = &answers;
    // Each run loads its video over the results of the run before, which are given up.
    answers.answerAlways(QStringLiteral("Discard Results?"), QMessageBox::Yes);

    QTemporaryDir folder;
    scratchFolder = folder.path();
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
