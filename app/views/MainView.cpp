// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/MainView.h"

#include "gui/MainWindow.h"
#include "ui_MainView.h"
#include "util/HelperFunctions.h"
#include "views/Console.h"
#include "views/GraphView.h"
#include "views/PendantDropSettingsView.h"
#include "views/ResultsView.h"
#include "views/VideoView.h"

MainView::MainView(MainWindow* main_window)
    : QWidget(main_window)
    , ui(std::make_unique<Ui::MainView>())
{
    ui->setupUi(this);

    // Every panel is registered in the main window before any is placed, so panels
    // may look one another up while they are built.
    main_window->pendant_settings_view = new PendantDropSettingsView(main_window, this);
    main_window->console = new Console(this);
    main_window->graph_view = new GraphView(this);
    main_window->results_view = new ResultsView(main_window, this);
    main_window->video_view = new VideoView(main_window);

    main_window->video_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->left_vertical_layout->insertWidget(0, main_window->video_view);
    ui->columns_layout->setStretch(0, 1);

    // Right column: settings, results and graph at the top, then the console, which
    // many messages reach only there, filling the height that is left.
    ui->right_vertical_layout->addWidget(main_window->pendant_settings_view);
    ui->right_vertical_layout->addWidget(main_window->results_view);
    ui->right_vertical_layout->addWidget(main_window->graph_view);
    main_window->console->setMaximumWidth(300);
    ui->right_vertical_layout->addWidget(main_window->console, 1);
}

MainView::~MainView() = default;
