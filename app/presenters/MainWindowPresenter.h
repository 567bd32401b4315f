// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class MainWindow;

// The main window's logic: its commands and the reporting operations (status bar,
// title, notices) that every part of the program uses.
class MainWindowPresenter : public QObject {
    Q_OBJECT
public:
    explicit MainWindowPresenter(MainWindow* main_window);

    // The analysis type chosen in the tool bar's box; nothing happens when it is the
    // type already in force.
    void changeAnalysisType(int index);
    // "Nembra Contact Angle v4.2.2 - " + the file name; the start-up placeholder
    // picture "ana-screen.png" shows as no name.
    void changeTitle(const QString& file_name = QString());
    // Status bar message in bold red (error) or green, kept until the next one; with
    // `output` also a log record (WARNING for an error, INFO otherwise).
    void updateStatusBar(const QString& message, bool is_error = true, bool output = false);
    // The chosen camera in the status bar, or the "No Camera Selected" notice.
    void cameraConnectionNotification();

    // Icons in the theme colour: black for the light theme, white for the dark one.
    void toggleTheme(bool dark);

    // Saved settings and window placement (read at start-up).
    void readWindowConfig();
    void showWindow();

private:
    MainWindow* main_window;
};
