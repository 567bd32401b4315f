// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/ResultsView.h"

#include "presenters/ResultsViewPresenter.h"
#include "ui_ResultsView.h"

// Passes results and layout changes on to a presenter that works on the form's content layout. The
// form must be set up first, because the presenter is given that layout. The closing
// changeAnalysisMode() goes through results_view_presenter, so it must follow the assignment; it
// gives the panel its first layout.
ResultsView::ResultsView(AnalysisSession* session, GraphView* graph, QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::ResultsView>())
{
    ui->setupUi(this);
    results_view_presenter = new ResultsViewPresenter(this, session, graph, ui->results_content_layout);
    changeAnalysisMode();
}

ResultsView::~ResultsView() = default;

void ResultsView::changeAnalysisMode() { results_view_presenter->changeAnalysisMode(); }
void ResultsView::configureContactAngleResults() { results_view_presenter->configureContactAngleResults(); }
void ResultsView::configurePendantDropResults() { results_view_presenter->configurePendantDropResults(); }

void ResultsView::updateContactAngleResults(const QStringList& values)
{
    results_view_presenter->updateContactAngleResults(values);
}

void ResultsView::updatePendantDropResults(const QStringList& values)
{
    results_view_presenter->updatePendantDropResults(values);
}
