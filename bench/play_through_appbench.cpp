// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-video play-through in the main window, as the user runs it: load, (Analyse on,)
// Play, until the last frame has been shown. Frames per second with Analyse off and on,
// over the real drop video (768 x 576, skipped when the data folder is absent) and a
// drawn 1920 x 1080 video; resident memory at frame 100 and at the end. Then the pendant
// run on the real pendant picture: time from Analyse to "Successful Fit".
// Runs headless (offscreen unless QT_QPA_PLATFORM says otherwise); each play-through is
// one iteration.
#include "../tests/engine/real_pendant_picture.h"

#include "session/AnalysisSession.h"
#include "support/ScriptedDialogs.h"
#include "SyntheticDrop.h"
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/VideoControlsPresenter.h"
#include "util/Resources.h"
#include "views/Console.h"
#include "views/PendantDropSettingsView.h"
#include "views/VideoControlsView.h"
#include "views/VideoView.h"
#include "widgets/ROIBox.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

MainWindow* window = nullptr;
const QString kRealData = QStringLiteral(NEMBRA_REAL_DATA_DIR);
QString drawnVideo;
QRectF drawnRoi;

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

// Runs the event loop for a few milliseconds, as the window does between events.
void waitBriefly()
{
    QEventLoop loop;
    QTimer::singleShot(2, &loop, &QEventLoop::quit);
    loop.exec();
}

void load(const QString& path)
{
    window->main_window_presenter->vidfile = path;
    window->main_window_presenter->loadFile();
}

// Arguments: video (0 the real 768 x 576 one, 1 the drawn 1920 x 1080 one), Analyse (0 off, 1 on).
void BM_PlayThrough(benchmark::State& state)
{
    const bool real = state.range(0) == 0;
    const bool analyse = state.range(1) != 0;
    const QString path = real ? kRealData + QStringLiteral("/sessile-drop-analysis/Sample.avi") : drawnVideo;
    if (!QFile::exists(path)) {
        state.SkipWithError("no video (the real data folder is absent)");
        return;
    }
    VideoControlsView* controls = window->video_controls();
    VideoControlsPresenter* presenter = controls->video_controls_presenter;
    std::pair<double, double> atFrame100{0, 0};
    const QMetaObject::Connection probe = QObject::connect(controls->frame_spinbox, &QSpinBox::valueChanged,
                                                           [&atFrame100](int value) {
                                                               if (value == 100)
                                                                   atFrame100 = residentMemory();
                                                           });
    int frames = 0;
    int measured = 0;
    double seconds = 0;
    for (auto _ : state) {
        load(path);
        const QRectF roi = real ? QRectF(80, 100, 530, 285) : drawnRoi;
        window->video_view->roi->setRegion(roi.topLeft(), roi.size());
        if (analyse)
            window->analyse_action->trigger();
        QElapsedTimer timer;
        timer.start();
        controls->play_button->click();
        while (presenter->playThroughRunning())
            waitBriefly();
        seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        frames = window->session->frameNumber();
        if (frames != controls->frame_slider->maximum()) {
            // Ended early: say why (the console's last lines).
            const QStringList lines = window->console->console_edit->toPlainText().split(QLatin1Char('\n'));
            std::fprintf(stderr, "play-through ended at frame %d: %s\n", frames,
                         qPrintable(lines.mid(std::max<qsizetype>(0, lines.size() - 4)).join(QStringLiteral(" | "))));
        }
        measured = 0;
        for (const auto& angle : window->session->contactRecord()->numbers("angle1"))
            measured += angle.has_value();
    }
    QObject::disconnect(probe);
    const auto atEnd = residentMemory();
    state.counters["frames"] = frames;
    state.counters["fps"] = seconds > 0 ? frames / seconds : 0.0;
    state.counters["measured"] = measured;
    state.counters["MB at frame 100"] = atFrame100.first;
    state.counters["peak MB at frame 100"] = atFrame100.second;
    state.counters["MB at end"] = atEnd.first;
    state.counters["peak MB at end"] = atEnd.second;
    state.SetLabel(std::string(real ? "Sample.avi 768x576" : "drawn 1920x1080") + (analyse ? ", Analyse on" : ", Analyse off"));
}
BENCHMARK(BM_PlayThrough)
    ->ArgNames({"video", "analyse"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The pendant run on the real water drop: ROI, scale and densities from its data set.
void BM_PendantRunInWindow(benchmark::State& state)
{
    const auto real = nembra::testing::loadRealPendantPicture(NEMBRA_REAL_DATA_DIR);
    if (!real) {
        state.SkipWithError("no pendant picture (the real data folder is absent)");
        return;
    }
    load(QString::fromStdString(real->path));
    const cv::Rect& region = real->dropRegion;
    window->video_view->roi->setRegion(QPointF(region.x, region.y), QSizeF(region.width, region.height));
    window->analysis_types->setCurrentIndex(1);
    window->changeAnalysisType(1);
    PendantDropSettingsView* settings = window->pendant_settings_view;
    settings->drop_density_spinbox->setValue(real->dropDensity);
    settings->air_density_spinbox->setValue(real->airDensity);
    settings->mm_per_pixel_spinbox->setValue(real->mmPerPixel);
    for (auto _ : state) {
        window->statusbar->clearMessage();
        QElapsedTimer timer;
        timer.start();
        window->analyse_action->trigger();
        while (window->statusbar->currentMessage().isEmpty())
            waitBriefly();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (window->statusbar->currentMessage() != QLatin1String("Successful Fit")) {
            state.SkipWithError(qPrintable(window->statusbar->currentMessage()));
            break;
        }
    }
    const auto result = window->session->pendantRecord()->resultAt(0);
    if (result)
        state.counters["mN/m"] = result->surface_tension;
    window->analysis_types->setCurrentIndex(0);
    window->changeAnalysisType(0);
}
BENCHMARK(BM_PendantRunInWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// A drawn 1920 x 1080 video of a drop whose angle changes, frame by frame.
bool writeDrawnVideo(const QString& path, int frames)
{
    cv::VideoWriter writer(path.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0,
                           cv::Size(1920, 1080), true);
    if (!writer.isOpened())
        return false;
    nembra::synth::RenderStyle style;
    style.supersample = 2;
    nembra::synth::SessileDrop drop;
    drop.baseWidthPx = 700.0;
    constexpr int kDistinct = 12;
    std::vector<cv::Mat> pictures;
    for (int i = 0; i < kDistinct; ++i) {
        drop.contactAngleDeg = 50.0 + 3.0 * i;
        nembra::synth::SessileTruth truth;
        cv::Mat colour;
        cv::cvtColor(nembra::synth::renderSessile(drop, style, &truth), colour, cv::COLOR_GRAY2BGR);
        pictures.push_back(colour);
        drawnRoi = QRectF(truth.roi.x, truth.roi.y, truth.roi.width, truth.roi.height);
    }
    for (int i = 0; i < frames; ++i)
        writer.write(pictures[static_cast<std::size_t>(i % kDistinct)]);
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
    // Each run loads its video over the results of the run before, which are given up.
    dialogs.answerAlways(QStringLiteral("Discard Results?"), QMessageBox::Yes);

    QTemporaryDir folder;
    drawnVideo = folder.filePath(QStringLiteral("drawn.avi"));
    if (!folder.isValid() || !writeDrawnVideo(drawnVideo, 300)) {
        std::fprintf(stderr, "cannot write the drawn video\n");
        return 1;
    }
    auto main_window = std::make_unique<MainWindow>(nullptr, nullptr);
    window = main_window.get();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    main_window.reset();
    return 0;
}
