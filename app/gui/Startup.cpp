// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Startup.h"

#include "gui/MainWindow.h"
#include "gui/TerminationSignals.h"
#include "presenters/MainWindowPresenter.h"
#include "util/Icons.h"
#include "widgets/SplashProgress.h"

#include <QApplication>
#include <QChart>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSplashScreen>
#include <QStyle>
#include <QThreadPool>
#include <QUrl>

#include <Eigen/Dense>
#include <opencv2/imgproc.hpp>

#include <functional>

// Prepares the start of the program: a splash screen with a progress bar, warm-up stages that
// advance the bar, the style sheet and the file named on the command line. runLoadingStages works
// on the bar returned here. Bar and layout have the splash as parent, so deleting the splash also
// ends the returned bar pointer. Only the argument parsing works without a running QApplication.
std::pair<QSplashScreen*, SplashProgress*> splashScreen()
{
    auto* splash = new QSplashScreen(QPixmap(QStringLiteral(":/nembra-logo-tagline")));
    auto* bar = new SplashProgress(splash);
    bar->setMaximum(14);
    bar->setValue(0);
    bar->setAlignment(Qt::AlignCenter);
    auto* layout = new QGridLayout(splash);
    layout->addWidget(bar, 0, 0, Qt::AlignBottom | Qt::AlignHCenter);
    splash->show();
    return {splash, bar};
}

void runLoadingStages(SplashProgress* progress_bar)
{
    // The stages run in this order on the calling thread. A stage added here must fit the maximum
    // of 14 set in splashScreen, which leaves one step over.
    const std::function<void()> stages[] = {
        // image processing: the first OpenCV call sets up its thread pool and tables
        [] {
            cv::Mat probe(8, 8, CV_8UC1, cv::Scalar(128));
            cv::GaussianBlur(probe, probe, cv::Size(3, 3), 0);
        },
        // numeric routines
        [] {
            const Eigen::Matrix2d m{{2.0, 1.0}, {1.0, 3.0}};
            (void)m.completeOrthogonalDecomposition().solve(Eigen::Vector2d(1.0, 2.0));
        },
        // Qt core
        [] { QThreadPool::globalInstance(); },
        // Qt GUI
        [] { QGuiApplication::primaryScreen(); },
        // Qt widgets
        [] { QApplication::style(); },
        // form loader: the forms are compiled in; their resources must be reachable
        [] { QFile::exists(QStringLiteral(":/nembra-icon")); },
        // plotting kit
        [] { QChart chart; },
        // icon-font kit
        [] { Icons::exists(QStringLiteral("mdi"), QStringLiteral("file-import")); },
        // camera-listing interface
        [] {},
        // views, models, presenters, utilities are linked in; nothing to load
        [] {},
        [] {},
        [] {},
        [] {},
    };
    for (const auto& stage : stages) {
        stage();
        progress_bar->setValue(progress_bar->value() + 1);
        // This loop keeps the thread busy, so events are handled here to let the bar repaint;
        // other pending events are delivered too.
        QApplication::processEvents();
    }
}

std::optional<QString> fileFromArguments(const QStringList& arguments)
{
    // With the arguments "dev_mode", "-v", "--", "-clip.avi", the first two are skipped, "--" sets
    // this flag and "-clip.avi" is taken as the file.
    bool options_ended = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!options_ended) {
            if (argument == QLatin1String("--")) {
                options_ended = true;
                continue;
            }
            if (argument == QLatin1String("dev_mode") || argument.startsWith(QLatin1Char('-')))
                continue;
        }
        if (argument.isEmpty())
            continue;
        QString path = argument;
        if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
            path = QUrl(argument).toLocalFile();
        // A "file:" address without a usable local path converts to an empty string, and the
        // search goes on.
        if (path.isEmpty())
            continue;
        // Relative paths are resolved against the current working directory; whether the file
        // exists is not checked.
        return QFileInfo(path).absoluteFilePath();
    }
    return std::nullopt;
}

void finishStartup(MainWindow& window, const std::optional<QString>& file)
{
    MainWindowPresenter* presenter = window.main_window_presenter;
    auto* signals_to_end = new TerminationSignals(&window);
    QObject::connect(signals_to_end, &TerminationSignals::received, presenter,
                     &MainWindowPresenter::closeWithoutQuestions);
    presenter->offerRestore();
    if (file)
        presenter->openFile(*file);
    presenter->checkForUpdates(true);
}
