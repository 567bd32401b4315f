// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class MainView;
}
class MainWindow;

// The central widget: the analysis view on the left; the pendant-drop settings,
// results panel and results graph stacked at the top of the right column.
class MainView : public QWidget {
    Q_OBJECT
public:
    explicit MainView(MainWindow* main_window);
    ~MainView() override;

private:
    std::unique_ptr<Ui::MainView> ui;
};
