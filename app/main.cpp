// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ErrorHandler.h"
#include "gui/Logging.h"
#include "gui/MainWindow.h"
#include "gui/Startup.h"
#include "util/Resources.h"
#include "widgets/SplashProgress.h"

#include <QSplashScreen>

#include <cstdio>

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
    QApplication::setApplicationName(QStringLiteral("Contact Angle"));

    try {
        applyStartupStyleSheet();
        auto [splash, bar] = splashScreen();
        runLoadingStages(bar);
        MainWindow window(splash, bar);
        bar->setValue(bar->value() + 1);
        splash->finish(&window);
        const int code = QApplication::exec();
        delete splash;
        return code;
    } catch (...) {
        // An error before the event loop runs ends the program after its report.
        ErrorHandler::handleCurrentException();
        return 1;
    }
}
