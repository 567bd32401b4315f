// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/ResultsViewPresenter.h"

#include "session/AnalysisSession.h"
#include "views/GraphView.h"
#include "views/ResultsView.h"
#include "widgets/ResultLabel.h"
#include "widgets/WhitePlot.h"

#include <QVBoxLayout>

#include <algorithm>

const QStringList ResultsViewPresenter::CONTACT_ANGLE_CAPTIONS{
    QStringLiteral("Left Angle: "),  QStringLiteral("Left RMS Error: "), QStringLiteral("Right Angle: "),
    QStringLiteral("Right RMS Error: "), QStringLiteral("Average Angle: "), QStringLiteral("Baseline: "),
    QStringLiteral("Volume, Base: ")};
const QStringList ResultsViewPresenter::PENDANT_DROP_CAPTIONS{
    QStringLiteral("Surface Tension: "), QStringLiteral("RMS Error: "), QStringLiteral("Radius: "),
    QStringLiteral("Bond Number: ")};

ResultsViewPresenter::ResultsViewPresenter(ResultsView* results_view, AnalysisSession* session, GraphView* graph,
                                           QVBoxLayout* results_content_layout)
    : QObject(results_view)
    , results_view(results_view)
    , session(session)
    , graph(graph)
    , results_content_layout(results_content_layout)
{
    connect(session, &AnalysisSession::typeChanged, this, &ResultsViewPresenter::changeAnalysisMode);
}

void ResultsViewPresenter::changeAnalysisMode()
{
    // Without a graph or its plot only the panel is switched; the axis and legend steps are
    // skipped.
    WhitePlot* plot = graph ? graph->plot_window : nullptr;
    if (session->type() == nembra::AnalysisType::Contact) {
        configureContactAngleResults();
        if (plot) {
            plot->setLabel(Qt::AlignLeft, QStringLiteral("Angle"), QStringLiteral("\u00B0"));
            plot->legend->addItem(graph->leftscatter, QStringLiteral("Left"));
            plot->legend->addItem(graph->rightscatter, QStringLiteral("Right"));
        }
    } else {
        configurePendantDropResults();
        if (plot) {
            plot->setLabel(Qt::AlignLeft, QStringLiteral("Surface Tension"), QStringLiteral("mN/m"));
            plot->legend->removeItem(QStringLiteral("Right"));
            plot->legend->removeItem(QStringLiteral("Left"));
        }
    }
}

void ResultsViewPresenter::configureContactAngleResults()
{
    discardSet(pendant_drop_set);
    // Its own set is discarded as well, so a repeated call replaces the labels instead of adding a
    // second group below the first.
    discardSet(contact_angle_set);
    contact_angle_set = buildSet(CONTACT_ANGLE_CAPTIONS);
    results_content_layout->addLayout(contact_angle_set.layout);
}

void ResultsViewPresenter::configurePendantDropResults()
{
    discardSet(contact_angle_set);
    discardSet(pendant_drop_set);
    pendant_drop_set = buildSet(PENDANT_DROP_CAPTIONS);
    results_content_layout->addLayout(pendant_drop_set.layout);
}

void ResultsViewPresenter::updateContactAngleResults(const QStringList& values)
{
    showValues(contact_angle_set, CONTACT_ANGLE_CAPTIONS, values);
}

void ResultsViewPresenter::updatePendantDropResults(const QStringList& values)
{
    showValues(pendant_drop_set, PENDANT_DROP_CAPTIONS, values);
}

ResultsViewPresenter::LabelSet ResultsViewPresenter::buildSet(const QStringList& captions)
{
    LabelSet set;
    set.layout = new QVBoxLayout();
    for (const QString& caption : captions) {
        // The label is a child of the results view from the start, while the new layout has no
        // parent until the caller adds it to the content layout.
        auto* label = new ResultLabel(caption, results_view);
        set.labels << label;
        set.layout->addWidget(label);
    }
    return set;
}

void ResultsViewPresenter::discardSet(LabelSet& set)
{
    // Last to first; deleting a label takes it out of its layout, and deleting the
    // layout takes it out of the panel's content layout.
    for (auto label = set.labels.crbegin(); label != set.labels.crend(); ++label)
        delete *label;
    delete set.layout;
    // A fresh set leaves no pointers to deleted labels, so a later discard or showValues finds an
    // empty list.
    set = LabelSet();
}

void ResultsViewPresenter::showValues(const LabelSet& set, const QStringList& captions, const QStringList& values)
{
    // The shortest list sets the limit. Values for the mode not on display meet an empty set and
    // change nothing; three values for five labels update the first three and leave the others as
    // they were.
    const qsizetype count = std::min({set.labels.size(), captions.size(), values.size()});
    // setText gets the caption again each time, so a new value replaces the old one instead of
    // following it.
    for (qsizetype i = 0; i < count; ++i)
        set.labels.at(i)->setText(captions.at(i) + values.at(i));
}
