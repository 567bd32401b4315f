// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/GraphViewPresenter.h"

#include "session/AnalysisSession.h"
#include "views/GraphView.h"
#include "widgets/AngleScatter.h"
#include "widgets/WhitePlot.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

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
    if (!session)
        return;
    throttle = new QTimer(this);
    throttle->setSingleShot(true);
    throttle->setInterval(250);
    connect(throttle, &QTimer::timeout, this, &GraphViewPresenter::plotChanges);
    connect(session, &AnalysisSession::measured, this, &GraphViewPresenter::plotMeasurement);
    connect(session, &AnalysisSession::resultsStored, this,
            [this](nembra::AnalysisType type, int first, int last) {
                resultsChanged(type, first, last);
                plotSoon();
            });
    connect(session, &AnalysisSession::resultsCleared, this, [this] {
        forgetChanges();
        clearResults();
    });
    connect(session, &AnalysisSession::fileLoaded, this, [this] {
        forgetChanges();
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
    const int frame = measurement.result.frame;
    if (measurement.result.contact) {
        resultsChanged(nembra::AnalysisType::Contact, frame, frame);
        if (session->playing())
            plotSoon();
        else
            plotChanges();
    } else if (measurement.result.pendant) {
        resultsChanged(nembra::AnalysisType::Pendant, frame, frame);
        plotChanges();
    }
}

void GraphViewPresenter::resultsChanged(nembra::AnalysisType type, int first, int last)
{
    if (changes && changes->type == type) {
        changes->first = std::min(changes->first, first);
        changes->last = std::max(changes->last, last);
    } else {
        // Results of the other type: the series are drawn again from its columns.
        if (changes)
            plotted.reset();
        changes = Changes{type, first, last};
    }
}

void GraphViewPresenter::plotSoon()
{
    if (!throttle->isActive())
        throttle->start();
}

void GraphViewPresenter::plotDue()
{
    if (throttle->isActive())
        plotChanges();
}

void GraphViewPresenter::forgetChanges()
{
    throttle->stop();
    changes.reset();
    plotted.reset();
}

void GraphViewPresenter::plotChanges()
{
    throttle->stop();
    if (!changes)
        return;
    const Changes changed = *changes;
    changes.reset();
    const bool contact = changed.type == nembra::AnalysisType::Contact;
    const nembra::contExperiment* contact_record = session->contactRecord();
    const nembra::pendExperiment* pendant_record = session->pendantRecord();
    // Records never filled (a refused load) have no frames to show.
    if (!contact_record || contact_record->alldata().empty()
        || (!contact && (!pendant_record || pendant_record->alldata().empty())))
        return;
    const std::size_t frames = contact ? contact_record->numbers("framenum").size()
                                       : pendant_record->column("framenum").size();
    if (frames == 0)
        return;
    // The record grows as frames are read; its new frames hold no results but the changed
    // ones, so a grown record is plotted by its changes too.
    const bool whole = plotted != changed.type || graph_view->leftscatter->data().slotCount() > frames
                       || !graph_view->leftscatter->data().isFrameSeries();
    if (whole) {
        if (contact)
            plotContactAngleResults(*contact_record);
        else
            plotPendantDropResults(*pendant_record);
        plotted = changed.type;
        return;
    }
    // Only the frames whose results changed are read again.
    const std::size_t first = static_cast<std::size_t>(std::clamp<int>(changed.first, 0, int(frames) - 1));
    const std::size_t last = static_cast<std::size_t>(std::clamp<int>(changed.last, int(first), int(frames) - 1));
    std::vector<WhitePlot::FrameValues> values;
    if (contact) {
        values.push_back({graph_view->leftscatter, frames, first,
                          columnValues(contact_record->numbers("angle1"), first, last)});
        values.push_back({graph_view->rightscatter, frames, first,
                          columnValues(contact_record->numbers("angle2"), first, last)});
    } else {
        values.push_back({graph_view->leftscatter, frames, first,
                          columnValues(pendant_record->column("surface tension"), first, last)});
    }
    graph_view->plot_window->setFrameValues(values);
}

std::vector<double> GraphViewPresenter::columnValues(const nembra::NumberColumn& column, std::size_t first,
                                                     std::size_t last)
{
    std::vector<double> values;
    if (first > last)
        return values;
    values.assign(last - first + 1, std::numeric_limits<double>::quiet_NaN());
    if (first >= column.size())
        return values;
    // Walked in order: a step of the column's iterator is cheaper than an index.
    auto entry = column.begin() + static_cast<std::ptrdiff_t>(first);
    const std::size_t end = std::min(last + 1, column.size());
    for (std::size_t i = first; i < end; ++i, ++entry)
        if (*entry) {
            const double value = nembra::toDouble(**entry);
            if (std::isfinite(value))
                values[i - first] = value;
        }
    return values;
}

void GraphViewPresenter::plotContactAngleResults(const nembra::contExperiment& record)
{
    plotted.reset();
    // A record that was never filled has no frames, so nothing to show.
    if (record.alldata().empty()) {
        clearResults();
        return;
    }
    const std::size_t frames = record.numbers("framenum").size();
    if (frames == 0) {
        clearResults();
        return;
    }
    graph_view->plot_window->setFrameValues(
        {{graph_view->leftscatter, frames, 0, columnValues(record.numbers("angle1"), 0, frames - 1)},
         {graph_view->rightscatter, frames, 0, columnValues(record.numbers("angle2"), 0, frames - 1)}});
}

void GraphViewPresenter::plotPendantDropResults(const nembra::pendExperiment& record)
{
    plotted.reset();
    const std::size_t frames = record.alldata().empty() ? 0 : record.column("framenum").size();
    if (frames == 0) {
        clearResults();
        return;
    }
    graph_view->plot_window->setFrameValues(
        {{graph_view->leftscatter, frames, 0, columnValues(record.column("surface tension"), 0, frames - 1)},
         {graph_view->rightscatter, frames, 0, std::vector<double>(frames, std::numeric_limits<double>::quiet_NaN())}});
}

void GraphViewPresenter::clearResults()
{
    graph_view->leftscatter->clearData();
    graph_view->rightscatter->clearData();
    graph_view->plot_window->resetZoom();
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
