// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class MainView;
}
class AnalysisSession;
class Console;
class GraphView;
class PendantDropSettingsView;
class ResultsView;
class VideoView;

// The central widget: the analysis view on the left; the pendant-drop settings,
// results panel and results graph stacked at the top of the right column, the message
// console below them. It builds the panels; the main window takes them from here.
class MainView : public QWidget {
    Q_OBJECT
public:
    // `main_window`: the window the panels' questions are shown over.
    MainView(AnalysisSession* session, QWidget* main_window);
    ~MainView() override;

    PendantDropSettingsView* pendant_settings_view = nullptr;
    Console* console = nullptr;
    GraphView* graph_view = nullptr;
    ResultsView* results_view = nullptr;
    VideoView* video_view = nullptr;

private:
    std::unique_ptr<Ui::MainView> ui;
};
