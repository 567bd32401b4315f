// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/MainWindowPresenter.h"

#include "gui/Logging.h"
#include "gui/MainWindow.h"
#include "util/Defaults.h"
#include "widgets/NotifyUser.h"

#include <QStatusBar>

MainWindowPresenter::MainWindowPresenter(MainWindow* main_window)
    : QObject(main_window)
    , main_window(main_window)
{
}

void MainWindowPresenter::changeAnalysisType(int index)
{
    if (index < 0 || index >= ANALYSIS_TYPES.size() || ANALYSIS_TYPES.at(index) == main_window->analysis_type)
        return;
    main_window->analysis_type = ANALYSIS_TYPES.at(index);
    // The results panel switches its layout here once it exists.
}

void MainWindowPresenter::changeTitle(const QString& file_name)
{
    const QString name = file_name == QLatin1String("ana-screen.png") ? QString() : file_name;
    main_window->setWindowTitle(QStringLiteral("Nembra Contact Angle v" NEMBRA_VERSION " - ") + name);
}

void MainWindowPresenter::updateStatusBar(const QString& message, bool is_error, bool output)
{
    QStatusBar* bar = main_window->statusbar;
    bar->setStyleSheet(is_error ? QStringLiteral("QStatusBar{color:red; font-weight:bold;}")
                                : QStringLiteral("QStatusBar{color:green; font-weight:bold;}"));
    bar->showMessage(message);
    if (output)
        Logging::write(is_error ? Logging::Level::Warning : Logging::Level::Info, message);
}

void MainWindowPresenter::cameraConnectionNotification()
{
    if (main_window->camera_address) {
        updateStatusBar(QStringLiteral("Status: ") + main_window->camera_address->second + QStringLiteral(" selected."),
                        false);
        return;
    }
    NotifyUser(main_window, QStringLiteral("No Camera Selected"),
               QStringLiteral("Select a camera in the \"Tools\" menu."))
        .show();
}

void MainWindowPresenter::toggleTheme(bool dark)
{
    // Palette, style and style sheet of the two themes join here with the theme work.
    main_window->is_dark_theme = dark;
    main_window->configureQActions(dark ? QStringLiteral("white") : QStringLiteral("black"));
}

// The settings store is read here once window settings are kept.
void MainWindowPresenter::readWindowConfig() {}

void MainWindowPresenter::showWindow()
{
    main_window->show();
}
