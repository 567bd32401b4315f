// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/GraphView.h"

#include "presenters/GraphViewPresenter.h"
#include "ui_GraphView.h"
#include "widgets/AngleScatter.h"
#include "widgets/WhitePlot.h"

// Shows measurements as two scatter series in one plot and leaves the plotting and theming to a
// presenter. The presenter is built first, while plot_window and both series are still null, so it
// may keep the view's address but must not use them during its own construction. Results and theme
// changes reach it through the view's methods once this constructor has finished.
GraphView::GraphView(AnalysisSession* session, QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::GraphView>())
{
    ui->setupUi(this);
    graph_view_presenter = new GraphViewPresenter(this, session);

    plot_window = new WhitePlot(QStringLiteral("Frame"), QString(), QStringLiteral("Angle"), QStringLiteral("\u00B0"),
                                this);
    plot_window->setMinimumTickInterval(Qt::AlignBottom, 1.0); // frame numbers are whole
    rightscatter = new AngleScatter({}, {}, QStringLiteral("right"), AngleScatter::Symbol::Square, plot_window);
    leftscatter = new AngleScatter({}, {}, QStringLiteral("left"), AngleScatter::Symbol::Circle, plot_window);
    plot_window->addItem(rightscatter);
    plot_window->addItem(leftscatter);
    ui->graph_frame_layout->addWidget(plot_window);
}

// Must stay out of the header, where Ui::GraphView is only declared and the unique_ptr could not
// delete it.
GraphView::~GraphView() = default;

void GraphView::plotContactAngleResults(const nembra::contExperiment& record)
{
    graph_view_presenter->plotContactAngleResults(record);
}

void GraphView::plotPendantDropResults(const nembra::pendExperiment& record)
{
    graph_view_presenter->plotPendantDropResults(record);
}

void GraphView::clearResults() { graph_view_presenter->clearResults(); }
void GraphView::toggleDarkTheme() { graph_view_presenter->toggleDarkTheme(); }
void GraphView::toggleLightTheme() { graph_view_presenter->toggleLightTheme(); }
void GraphView::refreshTheme(bool is_dark_theme) { graph_view_presenter->refreshTheme(is_dark_theme); }
