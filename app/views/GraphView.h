// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class GraphView;
}
namespace nembra {
class contExperiment;
class pendExperiment;
}
class AnalysisSession;
class AngleScatter;
class GraphViewPresenter;
class WhitePlot;

// The results graph in the "Data" group box: the measurements of the loaded file
// against frame number. Contact angle: left angles as blue circles, right angles as
// red squares. Pendant drop: surface tensions as blue circles.
class GraphView : public QWidget {
    Q_OBJECT
public:
    // With a session, the graph plots its records as their results change.
    explicit GraphView(AnalysisSession* session = nullptr, QWidget* parent = nullptr);
    ~GraphView() override;

    WhitePlot* plot_window = nullptr;
    AngleScatter* rightscatter = nullptr; // added first, so drawn below the left series
    AngleScatter* leftscatter = nullptr;
    GraphViewPresenter* graph_view_presenter = nullptr;

    // Every frame of the record that holds a result, against its frame number.
    void plotContactAngleResults(const nembra::contExperiment& record);
    void plotPendantDropResults(const nembra::pendExperiment& record);
    // Empties both series; labels, legend and colours stay.
    void clearResults();

    void toggleDarkTheme();
    void toggleLightTheme();
    void refreshTheme(bool is_dark_theme);

private:
    std::unique_ptr<Ui::GraphView> ui;
};
