// SPDX-License-Identifier: GPL-3.0-or-later
#include "CameraSession.h"
#include "gui/ErrorHandler.h"
#include "gui/Logging.h"
#include "gui/MainWindow.h"
#include "gui/Startup.h"
#include "gui/VelvetStyles.h"
#include "presenters/MainWindowPresenter.h"
#include "util/Defaults.h"
#include "util/Resources.h"
#include "widgets/SplashProgress.h"

#include <QSplashScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    registerResources();
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");

    const QString logPath = Logging::defaultLogPath();
    std::printf("Log path: %s\n", logPath.toLocal8Bit().constData());
    std::fflush(stdout);
    Logging::configure(logPath);

    ErrorHandler::install(argc, argv);

    NembraApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Nembra"));
    QApplication::setOrganizationDomain(QStringLiteral("nembra.example"));
    QApplication::setApplicationName(APPLICATION_NAME);
    // Lets the desktop match the windows with the installed menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.nembra.ContactAngle"));

    try {
        applyStartupStyleSheet();
        auto [splash, bar] = splashScreen();
        runLoadingStages(bar);
        MainWindow window(splash, bar);
        bar->setValue(bar->value() + 1);
        splash->finish(&window);
        // Once the event loop runs: a file named on the command line is loaded as
        // Load would, then the update check runs if the user keeps it on.
        MainWindowPresenter* presenter = window.main_window_presenter;
        const std::optional<QString> file = fileFromArguments(QCoreApplication::arguments());
        QTimer::singleShot(0, &window, [&window, file] { finishStartup(window, file); });
        const int code = QApplication::exec();
        // Workers the close gave up on (a camera read that never returns) would keep the
        // window's destruction waiting: the program ends without it.
        if (presenter->workAbandoned() || nembra::CameraSession::abandonedLoops() > 0) {
            std::fflush(nullptr);
            std::_Exit(code);
        }
        delete splash;
        return code;
    } catch (...) {
        // An error before the event loop runs ends the program after its report.
        ErrorHandler::handleCurrentException();
        return 1;
    }
}
