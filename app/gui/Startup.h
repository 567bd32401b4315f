// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class MainWindow;
class QSplashScreen;
class SplashProgress;

// The splash screen with the maker's logo and a SplashProgress bar (maximum 14) at
// its bottom centre, already shown.
std::pair<QSplashScreen*, SplashProgress*> splashScreen();

// The thirteen loading stages of the start-up, each readying the component it is
// named after; the bar rises by one after each (13 at the end).
void runLoadingStages(SplashProgress* progress_bar);

// The picture or video named on the command line (as a file manager's "Open with"
// passes it), made absolute: the first argument after the program's name that is
// neither "dev_mode" nor an option ("-..."); after "--" the next argument whatever it
// looks like. A "file:" address is turned into its path. Nothing when none is named.
std::optional<QString> fileFromArguments(const QStringList& arguments);

// What the program does once its window is up and the event loop runs: SIGTERM and
// SIGHUP from now on close the window as its close button does (without questions); the
// unsaved analysis a crash left is offered for restoring; `file` (named on the command
// line) is loaded as Load would; the update check runs if the user keeps it on.
void finishStartup(MainWindow& window, const std::optional<QString>& file);
