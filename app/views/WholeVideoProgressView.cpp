// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/WholeVideoProgressView.h"

#include "presenters/WholeVideoPresenter.h"

#include <QCloseEvent>
#include <QIcon>

// Joins a progress window to its presenter, which holds the running state. Start and cancel calls,
// the Cancel button and a close during a run all end in the presenter, so each way of cancelling
// takes the same path.
WholeVideoProgressView::WholeVideoProgressView(AnalysisSession* session, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setupUi(this);
    setObjectName(QStringLiteral("whole_video_view"));
    setWindowIcon(QIcon(QStringLiteral(":/nembra-icon")));
    // Made after setupUi, so the presenter receives a view whose form widgets exist.
    whole_video_presenter = new WholeVideoPresenter(this, session);
    connect(cancel_button, &QPushButton::clicked, this, &WholeVideoProgressView::cancelAnalysis);
}

void WholeVideoProgressView::analyseWholeVideo() { whole_video_presenter->analyseWholeVideo(); }
void WholeVideoProgressView::cancelAnalysis() { whole_video_presenter->cancelAnalysis(); }

void WholeVideoProgressView::closeEvent(QCloseEvent* event)
{
    // The window's close button is the Cancel button; the window itself goes when the
    // run has ended.
    if (whole_video_presenter->running()) {
        whole_video_presenter->cancelAnalysis();
        event->ignore();
        return;
    }
    // Reached only when no run is in progress.
    QWidget::closeEvent(event);
}
