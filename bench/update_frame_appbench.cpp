// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the analysis view's frame pipeline on the user-interface thread: updateFrame
// of the main window on a 1920 x 1080 drop picture with the default 960 x 540 ROI,
// without and with the edge overlay, against the engine's image work alone. Painting
// is not included (it happens later, in the event loop). Runs headless.
#include "ImageProcessing.h"
#include "session/AnalysisSession.h"
#include "support/ScriptedDialogs.h"
#include "SyntheticDrop.h"
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "util/Resources.h"
#include "views/VideoView.h"

#include <QApplication>
#include <QDialog>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

MainWindow* window = nullptr;

void BM_UpdateFrame(benchmark::State& state)
{
    const bool edges = state.range(0) != 0;
    window->main_window_presenter->showCanny(edges);
    VideoView* view = window->video_view;
    for (auto _ : state)
        view->updateFrame();
    window->main_window_presenter->showCanny(false);
    state.SetLabel(edges ? "edge overlay on" : "edge overlay off");
}
BENCHMARK(BM_UpdateFrame)->ArgName("edges")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrepareFrameAlone(benchmark::State& state)
{
    const AnalysisSession* session = window->session;
    nembra::PrepareOptions options;
    options.roi = session->roi();
    for (auto _ : state) {
        const nembra::PreparedFrame prepared = nembra::prepareFrame(session->frame(), options);
        benchmark::DoNotOptimize(prepared.roiImage.data);
    }
}
BENCHMARK(BM_PrepareFrameAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    registerResources();
    ScriptedDialogs dialogs; // answers every notice and chooser as if it had been closed

    // A 60 degree drop on a full-HD frame, loaded as the user's Load would.
    QTemporaryDir folder;
    nembra::synth::SessileDrop drop;
    drop.contactAngleDeg = 60.0;
    drop.baseWidthPx = 600.0;
    const QString path = folder.filePath(QStringLiteral("drop.png"));
    if (!folder.isValid() || !cv::imwrite(path.toStdString(), nembra::synth::renderSessile(drop, {}))) {
        std::fprintf(stderr, "cannot write the drop picture\n");
        return 1;
    }
    auto main_window = std::make_unique<MainWindow>(nullptr, nullptr);
    window = main_window.get();
    window->main_window_presenter->vidfile = path;
    window->main_window_presenter->loadFile();
    if (window->session->frame().size() != cv::Size(1920, 1080)) {
        std::fprintf(stderr, "the drop picture did not load\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    main_window.reset();
    return 0;
}
