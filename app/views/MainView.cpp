// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/MainView.h"

#include "gui/MainWindow.h"
#include "ui_MainView.h"
#include "util/HelperFunctions.h"
#include "widgets/PanelPlaceholder.h"

MainView::MainView(MainWindow* main_window)
    : QWidget(main_window)
    , ui(std::make_unique<Ui::MainView>())
{
    ui->setupUi(this);

    // Every panel is registered in the main window before any is placed, so panels
    // may look one another up while they are built.
    main_window->pendant_settings_view = new PanelPlaceholder(QStringLiteral("Pendant drop settings"), this);
    main_window->console = new PanelPlaceholder(QStringLiteral("Message console"), this);
    main_window->console->hide();
    main_window->graph_view = new PanelPlaceholder(QStringLiteral("Results graph"), this);
    main_window->results_view = new PanelPlaceholder(QStringLiteral("Results"), this);
    main_window->video_view = new PanelPlaceholder(QStringLiteral("Analysis view"), this);

    // The right column keeps a width that suits its panels; the analysis view takes the rest.
    for (QWidget* panel : {main_window->pendant_settings_view, main_window->results_view, main_window->graph_view}) {
        panel->setFixedWidth(300);
        panel->setMinimumHeight(120);
    }

    main_window->video_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->left_vertical_layout->insertWidget(0, main_window->video_view);
    ui->columns_layout->setStretch(0, 1);
    ui->right_vertical_layout->addWidget(main_window->pendant_settings_view);
    ui->right_vertical_layout->addWidget(main_window->results_view);
    ui->right_vertical_layout->addWidget(main_window->graph_view);
    for (QWidget* filler : createDummy(1, false, true))
        ui->right_vertical_layout->addWidget(filler);
}

MainView::~MainView() = default;
