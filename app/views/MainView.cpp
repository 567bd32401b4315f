// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/MainView.h"

#include "ui_MainView.h"
#include "views/Console.h"
#include "views/GraphView.h"
#include "views/PendantDropSettingsView.h"
#include "views/ResultsView.h"
#include "views/VideoView.h"

MainView::MainView(AnalysisSession* session, QWidget* main_window)
    : QWidget(main_window)
    , ui(std::make_unique<Ui::MainView>())
{
    ui->setupUi(this);

    pendant_settings_view = new PendantDropSettingsView(main_window, this);
    console = new Console(this);
    graph_view = new GraphView(session, this);
    results_view = new ResultsView(session, graph_view, this);
    video_view = new VideoView(session, this);

    video_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->left_vertical_layout->insertWidget(0, video_view);
    ui->columns_layout->setStretch(0, 1);

    // Right column: settings, results and graph at the top, then the console, which
    // many messages reach only there, filling the height that is left.
    ui->right_vertical_layout->addWidget(pendant_settings_view);
    ui->right_vertical_layout->addWidget(results_view);
    ui->right_vertical_layout->addWidget(graph_view);
    console->setMaximumWidth(300);
    ui->right_vertical_layout->addWidget(console, 1);
}

MainView::~MainView() = default;
