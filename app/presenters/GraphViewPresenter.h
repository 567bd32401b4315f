// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ExperimentClass.h"
#include "FrameAnalysis.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>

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
    // loaded. During a play-through or a whole-video run it follows at most every 250 ms,
    // since every update redraws all its points.
    GraphViewPresenter(GraphView* graph_view, AnalysisSession* session);

    // The (x, y) pairs of the frames where both columns hold a finite value.
    static QList<QPointF> columnPoints(const nembra::NumberColumn& x, const nembra::NumberColumn& y);

    // Left series: left angles ("angle1"), right series: right angles ("angle2").
    void plotContactAngleResults(const nembra::contExperiment& record);
    // Left series: surface tensions; the right series is emptied.
    void plotPendantDropResults(const nembra::pendExperiment& record);
    void clearResults();

    void toggleDarkTheme();
    void toggleLightTheme();
    void refreshTheme(bool is_dark_theme);
    // Axes, tick labels, axis labels, point outlines and legend labels in `front`;
    // the plot in `back`.
    void swapFgBgColours(const QColor& front, const QColor& back);

private:
    void plotMeasurement(const Measurement& measurement);
    void plotRecord(nembra::AnalysisType type);
    void plotSoon(nembra::AnalysisType type);
    void plotDue();

    GraphView* graph_view;
    AnalysisSession* session = nullptr;
    QTimer* throttle = nullptr;
    nembra::AnalysisType due = nembra::AnalysisType::Contact;
};
