// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/GraphViewPresenter.h"

#include "session/AnalysisSession.h"
#include "views/GraphView.h"
#include "widgets/AngleScatter.h"
#include "widgets/WhitePlot.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

// Feeds the results graph from the session's records and colours it for the theme. Session signals
// lead either straight to plotRecord or, while results arrive quickly, through plotSoon and one
// single-shot timer. plotRecord picks the record by analysis type and hands it to a plot method,
// which turns number columns into points with columnPoints. The end of a play-through or run plots
// whatever is still waiting, so the last results are not left out.
const QColor GraphViewPresenter::DARK_BACKGROUND(66, 66, 66);
const QColor GraphViewPresenter::LIGHT_BACKGROUND(231, 233, 241);

GraphViewPresenter::GraphViewPresenter(GraphView* graph_view, AnalysisSession* session)
    : QObject(graph_view)
    , graph_view(graph_view)
    , session(session)
{
    // Without a session the timer stays null, so only the methods that touch neither session nor
    // timer may be used, such as the theme ones.
    if (!session)
        return;
    throttle = new QTimer(this);
    throttle->setSingleShot(true);
    throttle->setInterval(250);
    // The type is read from due when the timer fires, not when it starts, so the latest request
    // decides.
    connect(throttle, &QTimer::timeout, this, [this] { plotRecord(due); });
    connect(session, &AnalysisSession::measured, this, &GraphViewPresenter::plotMeasurement);
    connect(session, &AnalysisSession::resultsStored, this, &GraphViewPresenter::plotSoon);
    connect(session, &AnalysisSession::resultsCleared, this, [this] {
        // A plot still waiting is dropped first; it would otherwise fire after the clearing.
        throttle->stop();
        clearResults();
    });
    connect(session, &AnalysisSession::fileLoaded, this, [this] {
        throttle->stop();
        clearResults();
    });
    connect(session, &AnalysisSession::playThroughEnded, this, &GraphViewPresenter::plotDue);
    connect(session, &AnalysisSession::runActiveChanged, this, [this](bool active) {
        if (!active)
            plotDue();
    });
}

void GraphViewPresenter::plotMeasurement(const Measurement& measurement)
{
    if (measurement.result.contact) {
        if (session->playing())
            plotSoon(nembra::AnalysisType::Contact);
        else
            plotRecord(nembra::AnalysisType::Contact);
    } else if (measurement.result.pendant) {
        plotRecord(nembra::AnalysisType::Pendant);
    }
}

void GraphViewPresenter::plotSoon(nembra::AnalysisType type)
{
    // A running timer is not restarted: results every 40 ms would keep pushing a 250 ms timer back
    // and the graph would stand still until they stopped.
    due = type;
    if (!throttle->isActive())
        throttle->start();
}

void GraphViewPresenter::plotDue()
{
    if (throttle->isActive()) {
        throttle->stop();
        plotRecord(due);
    }
}

void GraphViewPresenter::plotRecord(nembra::AnalysisType type)
{
    // This plot covers any request still waiting, so the timer need not fire again.
    throttle->stop();
    if (type == nembra::AnalysisType::Contact) {
        if (const nembra::contExperiment* record = session->contactRecord())
            plotContactAngleResults(*record);
    } else if (const nembra::pendExperiment* record = session->pendantRecord()) {
        plotPendantDropResults(*record);
    }
}

QList<QPointF> GraphViewPresenter::columnPoints(const nembra::NumberColumn& x, const nembra::NumberColumn& y)
{
    QList<QPointF> points;
    // The shorter column sets the count, so columns of 5 and 3 entries are read up to index 2.
    const std::size_t count = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < count; ++i) {
        // An entry may be empty, so it is tested before it is dereferenced.
        if (!x[i] || !y[i])
            continue;
        const double xValue = nembra::toDouble(*x[i]);
        const double yValue = nembra::toDouble(*y[i]);
        if (std::isfinite(xValue) && std::isfinite(yValue))
            points << QPointF(xValue, yValue);
    }
    return points;
}

void GraphViewPresenter::plotContactAngleResults(const nembra::contExperiment& record)
{
    // A record that was never filled has no frames, so nothing to show.
    if (record.alldata().empty()) {
        clearResults();
        return;
    }
    const nembra::NumberColumn& frames = record.numbers("framenum");
    graph_view->plot_window->setSeriesData({{graph_view->leftscatter, columnPoints(frames, record.numbers("angle1"))},
                                            {graph_view->rightscatter, columnPoints(frames, record.numbers("angle2"))}});
}

void GraphViewPresenter::plotPendantDropResults(const nembra::pendExperiment& record)
{
    if (record.alldata().empty()) {
        clearResults();
        return;
    }
    // Both series go in one call; the empty list removes right angles left from a contact angle
    // plot.
    graph_view->plot_window->setSeriesData(
        {{graph_view->leftscatter, columnPoints(record.column("framenum"), record.column("surface tension"))},
         {graph_view->rightscatter, {}}});
}

void GraphViewPresenter::clearResults()
{
    graph_view->leftscatter->clear();
    graph_view->rightscatter->clear();
}

void GraphViewPresenter::toggleDarkTheme() { swapFgBgColours(Qt::white, DARK_BACKGROUND); }
void GraphViewPresenter::toggleLightTheme() { swapFgBgColours(Qt::black, LIGHT_BACKGROUND); }

void GraphViewPresenter::refreshTheme(bool is_dark_theme)
{
    if (is_dark_theme)
        toggleDarkTheme();
    else
        toggleLightTheme();
}

void GraphViewPresenter::swapFgBgColours(const QColor& front, const QColor& back)
{
    WhitePlot* plot = graph_view->plot_window;
    for (Qt::AlignmentFlag side : {Qt::AlignLeft, Qt::AlignRight, Qt::AlignTop, Qt::AlignBottom})
        plot->setAxisColour(side, front);
    plot->setBackground(back);
    graph_view->rightscatter->setOutline(front);
    graph_view->leftscatter->setOutline(front);
    // Entries added later (the analysis type switched back) take this colour too,
    // so a legend label is never black on the dark background.
    plot->legend->setTextColour(front);
}
