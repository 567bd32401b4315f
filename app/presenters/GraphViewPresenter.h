// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ExperimentClass.h"
#include "FrameAnalysis.h"

#include <QColor>
#include <QObject>

#include <cstddef>
#include <optional>
#include <vector>

class AnalysisSession;
class GraphView;
class QTimer;
struct Measurement;

// The results graph's logic: what the two series show and the theme colours.
// Runs on the user-interface thread only.
class GraphViewPresenter : public QObject {
    Q_OBJECT
public:
    static const QColor DARK_BACKGROUND;  // (66, 66, 66)
    static const QColor LIGHT_BACKGROUND; // (231, 233, 241)

    // With a session, the graph plots its records as results are stored, cleared and
    // loaded: only the frames whose results have changed are read again. During a
    // play-through or a whole-video run it follows at most every 250 ms.
    GraphViewPresenter(GraphView* graph_view, AnalysisSession* session);

    // A column's entries for frames first .. last (inclusive), not a number where a frame
    // has none or it is not finite.
    static std::vector<double> columnValues(const nembra::NumberColumn& column, std::size_t first, std::size_t last);

    // Every frame of the record against its frame number. Left series: left angles
    // ("angle1"), right series: right angles ("angle2").
    void plotContactAngleResults(const nembra::contExperiment& record);
    // Left series: surface tensions; the right series is emptied.
    void plotPendantDropResults(const nembra::pendExperiment& record);
    // Both series empty, the whole range shown.
    void clearResults();

    void toggleDarkTheme();
    void toggleLightTheme();
    void refreshTheme(bool is_dark_theme);
    // Axes, tick labels, axis labels, point outlines and legend labels in `front`;
    // the plot in `back`.
    void swapFgBgColours(const QColor& front, const QColor& back);

private:
    void plotMeasurement(const Measurement& measurement);
    // Frames first .. last of the session's records have new results of `type`.
    void resultsChanged(nembra::AnalysisType type, int first, int last);
    void plotSoon();
    void plotDue();
    // Plots the changed frames of the session's records (all of them after a change of
    // type or file).
    void plotChanges();
    void forgetChanges();

    GraphView* graph_view;
    AnalysisSession* session = nullptr;
    QTimer* throttle = nullptr;
    // What the series hold of the session's records; none when they hold something else.
    std::optional<nembra::AnalysisType> plotted;
    // Frames changed since the last plot, and the type of their results.
    struct Changes {
        nembra::AnalysisType type;
        int first;
        int last;
    };
    std::optional<Changes> changes;
};
