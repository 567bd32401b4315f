// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/MainWindowPresenter.h"

#include "ContactAngleAnalyser.h"
#include "EdgeAnalyser.h"
#include "EngineError.h"
#include "MediaKinds.h"
#include "NumberFormat.h"
#include "SubpixelEdges.h"
#include "gui/Logging.h"
#include "gui/MainWindow.h"
#include "gui/VelvetStyles.h"
#include "presenters/AnalysisExporter.h"
#include "presenters/PendantDropPresenter.h"
#include "presenters/VideoViewPresenter.h"
#include "presenters/ViewFinderPresenter.h"
#include "presenters/WholeVideoPresenter.h"
#include "session/AnalysisSession.h"
#include "session/ResultsJournal.h"
#include "util/Defaults.h"
#include "util/DialogSeam.h"
#include "util/HelperFunctions.h"
#include "util/VersionFetch.h"
#include "util/VersionNumber.h"
#include "views/AboutView.h"
#include "views/CameraConnectionView.h"
#include "views/CannySliderView.h"
#include "views/Console.h"
#include "views/GraphView.h"
#include "views/NembraUpdaterView.h"
#include "views/PendantDropSettingsView.h"
#include "views/ResultsView.h"
#include "views/VideoView.h"
#include "views/ViewFinderView.h"
#include "views/WholeVideoProgressView.h"
#include "widgets/ImageViewBox.h"
#include "widgets/NotifyUser.h"
#include "widgets/PlotItems.h"
#include "widgets/ROIBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QEventLoop>
#include <QFileInfo>
#include <QInputDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QThreadPool>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <exception>
#include <numbers>
#include <stdexcept>
#include <typeinfo>

namespace {

// Waits without freezing the window: paints and timers go on, user input waits, so
// nothing can start a second load meanwhile.
void pause(int milliseconds)
{
    // The timer's quit ends this local loop. Input events that arrive meanwhile are held back, not
    // lost; they are delivered when an ordinary event loop runs again.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void printToStdout(const QString& text)
{
    // Flushed at once, since stdout is often fully buffered when it leads to a file or pipe and
    // the line would then appear late.
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

// The settings group of the window state and the user's last choices.
const QString kLastUsed = QStringLiteral("Last Used");

// Only the texts "true" and "false" are booleans; anything else leaves the default.
std::optional<bool> storedBool(const QVariant& value)
{
    // A store may give back a real boolean or its text; toString() turns both into "true" or
    // "false", so one comparison serves both.
    const QString text = value.toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

// A real number stored as text; an unreadable or infinite one gives the default.
double storedReal(const QVariant& value, double fallback)
{
    bool ok = false;
    const double number = value.toString().toDouble(&ok);
    return ok && std::isfinite(number) ? number : fallback;
}

std::optional<QString> storedText(const QVariant& value)
{
    // A missing key yields an invalid variant, whose type is not string, so it ends as nullopt
    // just like an empty text.
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

} // namespace

// The pendant settings view and its presenter must exist before this object is built, because
// their messages are connected here. They and the exporter's messages share one path to the
// console.
MainWindowPresenter::MainWindowPresenter(MainWindow* main_window)
    : QObject(main_window)
    , default_load_dir(QDir::homePath())
    , style_sheet_path(velvet::styles::themeStyleSheetPath())
    , main_window(main_window)
{
    const auto toConsole = [this](const QString& message, const QString& colour) { updateConsole(message, colour); };
    connect(main_window->pendant_settings_view->pendant_drop_presenter, &PendantDropPresenter::consoleMessage, this,
            toConsole);
    analysis_exporter = new AnalysisExporter(this);
    connect(analysis_exporter, &AnalysisExporter::consoleMessage, this, toConsole);
}

MainWindowPresenter::~MainWindowPresenter() = default;

// ---------------------------------------------------------------- media loading

void MainWindowPresenter::loadData()
{
    // Without a chosen file nothing is loaded, and vidfile keeps its earlier value.
    if (selectLoadData())
        loadFile();
}

void MainWindowPresenter::openFile(const QString& path, Siblings siblings)
{
    vidfile = path;
    load_dir = path.left(path.lastIndexOf(QLatin1Char('/')));
    loadFile(siblings);
}

bool MainWindowPresenter::selectLoadData()
{
    try {
        const QString start = load_dir.value_or(default_load_dir);
        // A play-through reads from the open video; it ends before another file is chosen.
        main_window->session->stop();
        QString selected_filter;
        const QString chosen = DialogSeam::instance().openFileName(
            main_window, QStringLiteral("Select Video or Image File"), start,
            QString::fromStdString(nembra::openDialogFilter()), &selected_filter);
        if (chosen.isEmpty()) {
            updateConsole(QStringLiteral("Load cancelled"), QStringLiteral("r"));
            return false;
        }
        vidfile = chosen;
        load_dir = chosen.left(chosen.lastIndexOf(QLatin1Char('/')));
        return true;
    } catch (...) {
        printError();
        return false;
    }
}

void MainWindowPresenter::loadFile(Siblings siblings)
{
    const QString file_name = QFileInfo(vidfile).fileName();
    // The whole-video run fills the records of the loaded file; Load is off meanwhile,
    // and so is every other way in (the camera's "Analyse Data", a file to open).
    if (main_window->session->runActive()) {
        updateConsole(QStringLiteral("Could not load %1: Analyse Whole Video is running (cancel it first)")
                          .arg(file_name),
                      QStringLiteral("r"));
        return;
    }
    const std::optional<nembra::FileType> type = nembra::fileTypeOf(vidfile.toStdString());
    // A file that will be loaded drops the results of this one: the user decides first.
    if (type && (!confirmDiscard() || close_without_questions)) {
        updateConsole(QStringLiteral("Load cancelled"), QStringLiteral("r"));
        return;
    }

    // The session takes the new file only once it has read it completely; a file that is
    // refused leaves the loaded one as it was: frame, position, records, Analyse.
    main_window->load_action->setEnabled(false);
    updateConsole(QStringLiteral("Loading File"), QStringLiteral("g"));
    if (!type) {
        updateConsole(QStringLiteral("Not acceptable file type"), QStringLiteral("r"));
        main_window->load_action->setEnabled(true);
        return;
    }
    // A video gets a moment before it is read, and two after (a file the camera has
    // just written).
    const bool video = type->family == nembra::FileFamily::Video;
    if (video)
        pause(100);
    const auto refuse = [&](const QString& reason) {
        printToStdout(reason);
        updateConsole(QStringLiteral("Could not load ") + file_name + QStringLiteral(": ") + reason,
                      QStringLiteral("r"));
        main_window->load_action->setEnabled(true);
    };
    OpenedFile opened;
    try {
        opened = main_window->session->open(vidfile, siblings == Siblings::Sequence);
    } catch (const LoadError& error) {
        refuse(QString::fromLocal8Bit(error.what()));
        return;
    }
    if (opened.needsFrameRate()) {
        const std::optional<double> rate = askFrameRate(file_name, opened.kind());
        if (!rate) {
            updateConsole(QStringLiteral("Load cancelled"), QStringLiteral("r"));
            main_window->load_action->setEnabled(true);
            return;
        }
        frame_rate = *rate;
        opened.setFrameRate(*rate);
    }
    try {
        main_window->session->load(std::move(opened),
                                   main_window->pendant_settings_view->mm_per_pixel_spinbox->value());
    } catch (const std::exception& error) {
        // Loaded, but showing it failed.
        printToStdout(QString::fromLocal8Bit(error.what()));
        printError();
    }
    loadComplete();
    if (video)
        pause(200);
}

std::optional<double> MainWindowPresenter::askFrameRate(const QString& file_name, nembra::MediaKind kind)
{
    QInputDialog dialog(main_window);
    dialog.setWindowTitle(QStringLiteral("Frame Rate"));
    dialog.setInputMode(QInputDialog::DoubleInput);
    dialog.setLabelText(QStringLiteral("%1 is %2 without a time table beside it.\nFrames per second "
                                       "(0: no times, every time is 0):")
                            .arg(file_name, kind == nembra::MediaKind::TiffStack ? QStringLiteral("a TIFF stack")
                                                                                  : QStringLiteral("in an image sequence")));
    dialog.setDoubleRange(0.0, 10'000'000.0);
    dialog.setDoubleDecimals(3);
    dialog.setDoubleValue(frame_rate);
    if (DialogSeam::instance().exec(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.doubleValue();
}

void MainWindowPresenter::loadComplete()
{
    // Brings the window's controls in line with a newly loaded file. It reads the contact record
    // without a null test, so it may be called only once the session has taken a file.
    toggle_canny = false;
    main_window->show_edges_action->setChecked(false);
    {
        // The session has set the rotation to 0 already.
        const QSignalBlocker blocker(main_window->baseline_spinbox);
        main_window->baseline_spinbox->setValue(0.0);
    }
    main_window->load_action->setEnabled(true);
    updateConsole(QStringLiteral("Load Complete"), QStringLiteral("g"));
    const QString name = QString::fromStdString(main_window->session->contactRecord()->file_name);
    // Only the part after the last slash is sent: "/data/drop.avi" gives "drop.avi". Without a
    // slash lastIndexOf returns -1, so mid(0) keeps the whole name.
    Q_EMIT main_window->update_file_in_title_signal(name.mid(name.lastIndexOf(QLatin1Char('/')) + 1));
}

void MainWindowPresenter::clearPlots()
{
    // The graph is not touched here, because GraphViewPresenter listens to the session's
    // resultsCleared signal.
    main_window->session->clearResults();
}

// ---------------------------------------------------------------- commands

void MainWindowPresenter::analyse()
{
    // The old results go before the refresh, not after it, or the new measurement of the current
    // frame would be wiped as well.
    AnalysisSession* session = main_window->session;
    // The session follows the action's state already.
    clearPlots();
    // During a play-through the next frame is measured instead.
    if (!session->playing())
        session->refresh();
}

void MainWindowPresenter::clearFits()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Clear Data?"),
                    QStringLiteral("Clear all previous fitting data?"), QMessageBox::Yes | QMessageBox::Cancel,
                    main_window);
    // Cancel is the default, so pressing Enter without reading keeps the data. The box runs
    // through DialogSeam like the file dialog, not through its own exec().
    box.setDefaultButton(QMessageBox::Cancel);
    if (DialogSeam::instance().exec(box) == QMessageBox::Yes)
        stopAndClear();
}

void MainWindowPresenter::stopAndClear()
{
    // The order matters: Analyse goes off first, so that the refresh inside toggleAnalysis runs
    // without it, and the stored results are cleared last.
    main_window->session->setAnalysing(false);
    toggleAnalysis();
    clearPlots();
}

void MainWindowPresenter::toggleAnalysis()
{
    // The video view's plots are emptied before the frame is refreshed, so nothing from the
    // earlier state stays over it. As in analyse(), no refresh is asked for during a play-through.
    main_window->video_view->clearPlots();
    if (!main_window->session->playing())
        main_window->session->refresh();
}

void MainWindowPresenter::resetROI()
{
    // The default region is worked out from the picture's width and height. An empty file name
    // marks a record without a loaded file, whose size would give no usable region.
    const nembra::contExperiment* record = main_window->session->contactRecord();
    if (!record || record->file_name.empty())
        return;
    main_window->session->setRoi(nembra::defaultRoi(record->width, record->height));
}

void MainWindowPresenter::resetView()
{
    main_window->video_view->view->resetView();
}

void MainWindowPresenter::showCanny(bool checked)
{
    // The flag and the video view's presenter are set together; loadComplete puts the flag and the
    // action back to off for a new file.
    toggle_canny = checked;
    main_window->video_view->video_view_presenter->setShowEdges(checked);
}

void MainWindowPresenter::changeAnalysisType(int index)
{
    // Qt's combo boxes report -1 for no selection, which is ignored like an index past the list.
    // Index 0 is contact angle and any other valid index is pendant drop, so a third entry in
    // ANALYSIS_TYPES would need its own case here.
    if (index < 0 || index >= ANALYSIS_TYPES.size())
        return;
    // The results panel and the graph follow the session's type.
    main_window->session->setType(index == 0 ? nembra::AnalysisType::Contact : nembra::AnalysisType::Pendant);
}

void MainWindowPresenter::openCannyDialogue()
{
    // show() does nothing for a window that is already open, so raise() and activateWindow() bring
    // it forward when it lies behind the main window.
    main_window->canny_view->show();
    main_window->canny_view->raise();
    main_window->canny_view->activateWindow();
}

void MainWindowPresenter::selectCamera()
{
    ViewFinderView* view_finder = main_window->view_finder;
    // The live camera stops and lets go of its device before the dialog's preview may
    // open it.
    view_finder->presenter->endFrameLoop();
    CameraConnectionView dialog(view_finder->presenter->links, false);
    // The outcome is read from the main window's camera_address, not from the dialog, so an
    // address set earlier also counts. The view finder is the parent if it is on screen, otherwise
    // the main window is.
    if (main_window->camera_address)
        view_finder->initialiseCamera(view_finder->isVisible() ? static_cast<QWidget*>(view_finder) : main_window,
                                      true);
}

void MainWindowPresenter::openCamera()
{
    cameraConnectionNotification();
    ViewFinderPresenter* finder = main_window->view_finder->presenter;
    if (!finder->cameraRunning() && !ViewFinderPresenter::workerActive(finder->init_worker))
        main_window->start_camera_action->setEnabled(false);
    main_window->view_finder->initialiseCamera();
}

void MainWindowPresenter::loadSolvents()
{
    main_window->pendant_settings_view->loadSolvents();
}

void MainWindowPresenter::saveAnalysis()
{
    AnalysisSession* session = main_window->session;
    if (analysis_exporter->saveAnalysis(main_window, session->type(), session->contactRecord(),
                                        session->pendantRecord()))
        session->markResultsSaved();
}

bool MainWindowPresenter::confirmDiscard()
{
    const int unsaved = main_window->session->unsavedResults();
    if (unsaved == 0)
        return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Discard Results?"),
                    QStringLiteral("Discard %1 unsaved results?").arg(unsaved), QMessageBox::Yes | QMessageBox::No,
                    main_window);
    box.setDefaultButton(QMessageBox::No);
    return DialogSeam::instance().exec(box) == QMessageBox::Yes;
}

void MainWindowPresenter::offerRestore()
{
    for (const ResultsJournal::LeftOver& journal : ResultsJournal::leftOver()) {
        // Nothing left unsaved: the journal has done its work.
        if (journal.unsaved == 0) {
            ResultsJournal::remove(journal);
            continue;
        }
        const QString name = QFileInfo(journal.file).fileName();
        if (!journal.file_unchanged) {
            updateConsole(QStringLiteral("The unsaved analysis of %1 cannot be restored: the file is missing or has "
                                         "changed since. Its journal stays in %2.")
                              .arg(name, QDir::toNativeSeparators(journal.path)),
                          QStringLiteral("r"));
            continue;
        }
        QMessageBox box(QMessageBox::Question, QStringLiteral("Restore Analysis?"),
                        QStringLiteral("Restore the unsaved analysis of %1 (%2 frames)?")
                            .arg(QFileInfo(journal.file).fileName())
                            .arg(journal.frames),
                        QMessageBox::Yes | QMessageBox::No, main_window);
        box.setInformativeText(QDir::toNativeSeparators(journal.file));
        box.setDefaultButton(QMessageBox::Yes);
        const int answer = DialogSeam::instance().exec(box);
        // Ended meanwhile (a signal): the journal waits for the next start.
        if (close_without_questions)
            return;
        if (answer != QMessageBox::Yes) {
            ResultsJournal::remove(journal);
            continue;
        }
        restore(journal);
        // Older journals wait for the next start.
        return;
    }
}

void MainWindowPresenter::restore(const ResultsJournal::LeftOver& journal)
{
    AnalysisSession* session = main_window->session;
    // Loaded as it was: a journal of one frame is a picture's, loaded alone (a photo the
    // camera wrote beside numbered ones would otherwise open as their sequence).
    openFile(journal.file, journal.frame_count == 1 ? Siblings::Ignored : Siblings::Sequence);
    if (QString::fromStdString(session->contactRecord() ? session->contactRecord()->file_name : std::string())
        != journal.file) {
        updateConsole(QStringLiteral("The unsaved analysis of %1 could not be restored; its journal stays in %2.")
                          .arg(QFileInfo(journal.file).fileName(), QDir::toNativeSeparators(journal.path)),
                      QStringLiteral("r"));
        return;
    }
    // The analysis type of the last result, as the user left it.
    const nembra::FrameResult& last = journal.results.back();
    const int type = last.pendant && !last.contact ? 1 : 0;
    main_window->analysis_types->setCurrentIndex(type);
    changeAnalysisType(type);
    try {
        session->storeResults(journal.results);
    } catch (const nembra::EngineError& error) {
        // A journal of more frames than the file has now: what fits is kept.
        updateConsole(QString::fromStdString(error.what()), QStringLiteral("r"));
    }
    // The new journal holds the results now.
    session->flushJournal();
    ResultsJournal::remove(journal);
    if (session->isVideo() && last.frame != session->frameNumber())
        session->goToFrame(last.frame);
    main_window->video_view->video_view_presenter->showStoredResults(last.frame);
    updateConsole(QStringLiteral("Restored the unsaved analysis of %1 (%2 frames)")
                      .arg(QFileInfo(journal.file).fileName())
                      .arg(journal.frames),
                  QStringLiteral("g"));
}

void MainWindowPresenter::closeWithoutQuestions()
{
    close_without_questions = true;
    // A close that waits for the answer to one of its questions goes on as if it were
    // Yes: the question goes, and the close sees the signal when its dialog returns.
    if (closing) {
        if (QWidget* question = QApplication::activeModalWidget())
            question->close();
        return;
    }
    main_window->close();
}

void MainWindowPresenter::setDefaultSaveDirectory()
{
    analysis_exporter->setDefaultSaveDirectory(main_window);
}

// ---------------------------------------------------------------- reporting

void MainWindowPresenter::updateConsole(const QString& message, const QString& colour)
{
    main_window->console->updateConsole(message, colour);
}

void MainWindowPresenter::printMessage(const QString& message)
{
    // current_exception() is set only while an exception is being handled. Called from a catch
    // block, this method therefore adds a report of the error; called from elsewhere, it just
    // writes the message to the console.
    if (const std::exception_ptr current = std::current_exception()) {
        QString report;
        // An exception_ptr cannot be looked into directly, so it is thrown again to reach its type
        // and text. The last handler takes what is not a std::exception, so nothing escapes from
        // here.
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            // typeid on the reference gives the actual derived class, not std::exception. The
            // spelling of name() depends on the compiler.
            report = QString::fromLocal8Bit(typeid(error).name()) + QStringLiteral(": ")
                + QString::fromLocal8Bit(error.what());
        } catch (...) {
            report = QStringLiteral("unknown error");
        }
        std::fprintf(stderr, "%s\n", report.toLocal8Bit().constData());
        printToStdout(report);
    }
    // The console gets just the short message; the details went to stderr and stdout above.
    updateConsole(message);
}

void MainWindowPresenter::printError() { printMessage(QStringLiteral("Program Error Occurred")); }
void MainWindowPresenter::printFitError() { printMessage(QStringLiteral("Unable to fit")); }

void MainWindowPresenter::updateStatusBar(const QString& message, bool is_error, bool output)
{
    QStatusBar* bar = main_window->statusbar;
    // The colour is set anew for each message, so an error's red does not carry over to the next
    // one. With output set, the message also goes to the log, as a warning or as information.
    bar->setStyleSheet(is_error ? QStringLiteral("QStatusBar{color:red; font-weight:bold;}")
                                : QStringLiteral("QStatusBar{color:green; font-weight:bold;}"));
    bar->showMessage(message);
    if (output)
        Logging::write(is_error ? Logging::Level::Warning : Logging::Level::Info, message);
}

void MainWindowPresenter::threadError(const QString& type, const QString& message, const QString& trace)
{
    printToStdout(type + QStringLiteral(": ") + message + QLatin1Char('\n') + trace);
}

void MainWindowPresenter::changeTitle(const QString& file_name)
{
    // "ana-screen.png" counts as no file, so the title then ends after the dash.
    const QString name = file_name == QLatin1String("ana-screen.png") ? QString() : file_name;
    // The literals are joined at compile time, so NEMBRA_VERSION has to be defined as a string
    // literal.
    main_window->setWindowTitle(QStringLiteral("Nembra Contact Angle v" NEMBRA_VERSION " - ") + name);
}

void MainWindowPresenter::cameraConnectionNotification()
{
    // This only reports: the selected camera's text goes to the status bar, and without one a
    // notice asks for a choice.
    if (main_window->camera_address) {
        updateStatusBar(QStringLiteral("Status: ") + main_window->camera_address->second + QStringLiteral(" selected."),
                        false);
        return;
    }
    NotifyUser(main_window, QStringLiteral("No Camera Selected"),
               QStringLiteral("Select a camera in the \"Tools\" menu."))
        .show();
}

// ---------------------------------------------------------------- themes

void MainWindowPresenter::toggleTheme(bool checked)
{
    if (checked)
        toggleDarkStylesheet();
    else
        toggleLightStylesheet();
}

void MainWindowPresenter::toggleDarkStylesheet()
{
    const QString problem = velvet::styles::dark(qApp, style_sheet_path);
    if (!problem.isEmpty())
        updateConsole(problem, QStringLiteral("r"));
    changeTheme(QStringLiteral("white"), true);
}

void MainWindowPresenter::toggleLightStylesheet()
{
    const QString problem = velvet::styles::light(qApp, style_sheet_path);
    if (!problem.isEmpty())
        updateConsole(problem, QStringLiteral("r"));
    changeTheme(QStringLiteral("black"), false);
}

void MainWindowPresenter::changeTheme(const QString& color, bool is_dark_theme)
{
    // The colour is that of the icons, so it contrasts with the theme: white on dark, black on
    // light. The flag set here is what writeWindowConfig stores.
    main_window->configureQActions(color);
    main_window->setViewIcons(color);
    main_window->is_dark_theme = is_dark_theme;
    if (is_dark_theme)
        main_window->graph_view->toggleDarkTheme();
    else
        main_window->graph_view->toggleLightTheme();
    if (about)
        about->updateTheme(is_dark_theme);
}

// ---------------------------------------------------------------- update check, About

void MainWindowPresenter::checkForUpdates(bool startup)
{
    // The option governs just the automatic check at startup; a check the user asks for goes ahead
    // either way.
    if (startup && !main_window->update_on_startup_action->isChecked())
        return;
    updateConsole(QStringLiteral("Checking for updates..."));
    // A check still waiting for its answer gives way to the new one.
    delete version_fetch;
    // The network manager is created at the first check and used again for later ones; as a child
    // of this object it is deleted with it.
    if (!network)
        network = new QNetworkAccessManager(this);
    version_fetch = new VersionFetch(network, remoteUpdateUrl(), update_timeout_ms, update_ssl_configuration, this);
    // The startup flag travels with the request, since the answer arrives later and has to know
    // who asked. deleteLater() is used because the object is still in the middle of sending this
    // signal.
    connect(version_fetch, &VersionFetch::fetched, this, [this, startup](const QByteArray& body) {
        version_fetch->deleteLater();
        versionFetched(body, startup);
    });
    connect(version_fetch, &VersionFetch::failed, this, [this](const QString& reason) {
        version_fetch->deleteLater();
        updateFailed(reason);
    });
}

void MainWindowPresenter::versionFetched(const QByteArray& body, bool startup)
{
    PublishedVersion latest;
    try {
        // A body that cannot be read as a version file throws, and ends in the same report as a
        // failed download.
        latest = readVersionFile(body);
    } catch (const std::exception& error) {
        updateFailed(QString::fromStdString(error.what()));
        return;
    }
    // Parsed once, at the first answer. The result is dereferenced without a test, so
    // NEMBRA_VERSION must be a text that VersionNumber can parse.
    static const VersionNumber running = *VersionNumber::parse(QStringLiteral(NEMBRA_VERSION));
    const bool newer = compareVersions(latest.number, running) > 0;
    // An equal version compares as 0 and is not newer. At startup that passes silently; after a
    // request by the user the window says so.
    if (!newer && startup)
        return;
    // The window of an earlier check goes first, so they do not pile up; deleting a null pointer
    // does nothing.
    delete update_view;
    update_view = new NembraUpdaterView(main_window, main_window->update_on_startup_action);
    if (newer)
        update_view->softwareFound(latest.text, startup);
    else
        update_view->softwareNotFound();
}

void MainWindowPresenter::updateFailed(const QString& reason)
{
    // The reason goes to stdout only, while the console shows a fixed short text.
    printToStdout(QStringLiteral("Update check: ") + reason);
    updateConsole(QStringLiteral("Update Error."), QStringLiteral("r"));
}

void MainWindowPresenter::showAbout()
{
    // An About window from an earlier call is replaced, so changeTheme has just one to update.
    delete about;
    about = new AboutView(QStringLiteral(NEMBRA_VERSION), main_window);
    about->show();
}

// ---------------------------------------------------------------- calibration

void MainWindowPresenter::calibrate()
{
    const AnalysisSession* session = main_window->session;
    thresh_1 = session->settings().threshold1;
    thresh_2 = session->settings().threshold2;

    const VideoView* view = main_window->video_view;
    const auto fail = [this](const QString& message) { updateConsole(message, QStringLiteral("r")); };
    const nembra::contExperiment* loaded = session->contactRecord();
    if (!loaded || loaded->file_name.empty())
        return fail(QStringLiteral("Calibration needs a loaded picture"));
    const cv::Mat roi_image = loaded->roiImage(session->frameNumber());
    if (roi_image.empty())
        return fail(QStringLiteral("No ROI image of the current frame: place the ROI on the picture"));

    nembra::DropFeatures features;
    std::optional<nembra::CalibrationWidth> refined_width;
    try {
        const nembra::EdgePoints edges = nembra::getEdges(roi_image, thresh_1, thresh_2);
        features = nembra::getDropFeatures(edges);
        // Refined measurements place the drop's edges to a fraction of a pixel; the object's
        // edges are placed the same way, so that the scale and the drop are measured alike:
        // a round object's diameter from a circle, a needle's from its rows.
        if (session->settings().method == nembra::MeasurementMethod::Refined)
            refined_width = nembra::calibrationWidth(roi_image, edges);
    } catch (const nembra::EngineError&) {
        return fail(QStringLiteral("No edge found in the ROI: place it around the needle"));
    }
    // Edges in one column only would make the scale infinite.
    double r = features.halfWidth;
    if (!(r > 0.0))
        return fail(QStringLiteral("The edge in the ROI has no width: place the ROI around the needle"));
    cv::Point2d centre(features.middleX, features.middleY);
    if (refined_width) {
        r = refined_width->width / 2.0;
        if (refined_width->round)
            centre = refined_width->centre;
    }

    // The features are in ROI pixels; the circle is drawn over the frame.
    const cv::Point2d origin = nembra::roiCutOrigin(session->roi());
    const auto [xs, ys] = createCircleData(centre.x + origin.x, centre.y + origin.y, r);
    view->needledataright->setData(xs, ys);

    const double diameter = main_window->pendant_settings_view->diameter_spinbox->value();
    // The field keeps four decimals of the scale rounded to five, within its range.
    main_window->pendant_settings_view->mm_per_pixel_spinbox->setValue(
        nembra::roundHalfEven(diameter / (2.0 * r), 5));
    saveCalibration();
}

std::pair<std::vector<double>, std::vector<double>> MainWindowPresenter::createCircleData(double cx, double cy,
                                                                                          double r)
{
    constexpr int count = 3600;
    std::vector<double> xs(count), ys(count);
    for (int k = 0; k < count; ++k) {
        // Dividing by count - 1 puts the last angle at a full turn, so the last point falls on the
        // first, up to rounding, and the outline closes.
        const double theta = 2.0 * std::numbers::pi * k / (count - 1);
        // Both coordinates are shifted by half a pixel: with cx = 140 and r = 60 the first point
        // lies at x = 200.5.
        xs[k] = cx + 0.5 + r * std::cos(theta);
        ys[k] = cy + 0.5 + r * std::sin(theta);
    }
    return {xs, ys};
}

bool MainWindowPresenter::saveCalibration()
{
    const double diameter = main_window->pendant_settings_view->diameter_spinbox->value();
    // One line with the key and the diameter, in the two-field form that loadCalibration looks
    // for.
    const std::string content = "Calibration," + nembra::formatCsvReal(diameter) + "\r\n";
    QString failure;
    try {
        // Failures can arrive in two ways, as a returned text or as a runtime_error. Both end up
        // in failure, so there is one place that reports them; an empty text means success.
        failure = writeWholeFile(getPathTo(QStringLiteral("/calibration.csv")), content, true);
    } catch (const std::runtime_error& error) {
        failure = QString::fromStdString(error.what());
    }
    if (failure.isEmpty())
        return true;
    updateConsole(failure, QStringLiteral("r"));
    return false;
}

void MainWindowPresenter::loadCalibration()
{
    QFile file(dataFolder() + QStringLiteral("/calibration.csv"));
    // Without a readable file the diameter field keeps the value it has.
    if (!file.open(QIODevice::ReadOnly))
        return;
    // At most 256 bytes of the first line are read, however large the file is; trimmed() takes off
    // the line end.
    const QList<QByteArray> fields = file.readLine(256).trimmed().split(',');
    bool ok = false;
    // ok becomes true only for exactly two fields with the right key and a readable number. In
    // every other case the field is left alone, and the 0.0 is never used.
    const double diameter = fields.size() == 2 && fields[0] == "Calibration" ? fields[1].toDouble(&ok) : 0.0;
    if (ok && std::isfinite(diameter))
        main_window->pendant_settings_view->diameter_spinbox->setValue(diameter);
}

// ---------------------------------------------------------------- settings

void MainWindowPresenter::readWindowConfig()
{
    QSettings settings;
    settings.beginGroup(kLastUsed);
    analysis_exporter->save_dir = storedText(settings.value(QStringLiteral("Save Dir")));
    load_dir = storedText(settings.value(QStringLiteral("Load Dir")));
    main_window->pendant_settings_view->mm_per_pixel_spinbox->setValue(
        storedReal(settings.value(QStringLiteral("mm_per_pixel")), 1.0));
    frame_rate = std::max(0.0, storedReal(settings.value(QStringLiteral("Frame Rate")), frame_rate));
    if (const std::optional<bool> check = storedBool(settings.value(QStringLiteral("Check for update"))))
        main_window->update_on_startup_action->setChecked(*check);
    if (const std::optional<bool> refine = storedBool(settings.value(QStringLiteral("Refine Measurements"))))
        main_window->refine_action->setChecked(*refine);
    if (const std::optional<bool> dark = storedBool(settings.value(QStringLiteral("Dark Theme"))))
        main_window->is_dark_theme = *dark;
    settings.endGroup();
}

void MainWindowPresenter::showWindow()
{
    QSettings settings;
    settings.beginGroup(kLastUsed);
    // Without a stored choice, as on a first start, the window opens maximised, and the stored
    // position and size are not looked at.
    if (storedBool(settings.value(QStringLiteral("maximised"))).value_or(true)) {
        main_window->showMaximized();
        return;
    }
    const QVariant pos = settings.value(QStringLiteral("pos"));
    // Values are used only if they come back with the expected type; a missing or damaged position
    // gives the centred one.
    main_window->move(pos.typeId() == QMetaType::QPoint ? pos.toPoint() : centreWindow());
    const QVariant geometry = settings.value(QStringLiteral("geometry"));
    // A valid rectangle sets position and size, so it overrides the move above, which decides only
    // when no such rectangle is stored.
    if (geometry.typeId() == QMetaType::QRect && geometry.toRect().isValid())
        main_window->setGeometry(geometry.toRect());
    main_window->show();
}

QPoint MainWindowPresenter::centreWindow() const
{
    // The size hint stands in for the window's size, which is not settled before it is shown. A
    // 1000 x 700 window on a 1920 x 1040 area gives (460, 170); fractions are cut off.
    const QSize window = main_window->sizeHint();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    return {static_cast<int>(screen.width() / 2.0 - window.width() / 2.0),
            static_cast<int>(screen.height() / 2.0 - window.height() / 2.0)};
}

void MainWindowPresenter::writeWindowConfig()
{
    QSettings settings;
    settings.beginGroup(kLastUsed);
    settings.setValue(QStringLiteral("maximised"), main_window->isMaximized());
    settings.setValue(QStringLiteral("pos"), main_window->pos());
    settings.setValue(QStringLiteral("geometry"), main_window->geometry());
    settings.setValue(QStringLiteral("Dark Theme"), main_window->is_dark_theme);
    settings.setValue(QStringLiteral("Check for update"), main_window->update_on_startup_action->isChecked());
    settings.setValue(QStringLiteral("Refine Measurements"), main_window->refine_action->isChecked());
    settings.setValue(QStringLiteral("mm_per_pixel"), main_window->pendant_settings_view->mm_per_pixel_spinbox->value());
    settings.setValue(QStringLiteral("Frame Rate"), frame_rate);
    if (analysis_exporter->save_dir)
        settings.setValue(QStringLiteral("Save Dir"), *analysis_exporter->save_dir);
    if (load_dir)
        settings.setValue(QStringLiteral("Load Dir"), *load_dir);
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("the settings store " + QDir::toNativeSeparators(settings.fileName()).toStdString()
                                 + " could not be written");
}

// ---------------------------------------------------------------- shutdown

bool MainWindowPresenter::workInProgress() const
{
    // Only the analysis pool is counted. Camera workers in the other pool do not raise the
    // question by themselves; a recording does.
    return main_window->session->analysisPool()->activeThreadCount() > 0 || recording()
        || main_window->session->playing();
}

void MainWindowPresenter::closeEvent(QCloseEvent* event)
{
    closing = true;
    const auto closed = qScopeGuard([this] { closing = false; });
    // A signal that came while a question was open closes without its answer.
    const bool refused = !close_without_questions && !confirmClose();
    if (refused && !close_without_questions) {
        event->ignore();
        return;
    }
    if (close_without_questions) {
        // A signal to end (a logout, kill): what a close would ask is taken as Yes, and
        // unsaved results stay in their journal for the next start.
        if (main_window->session->unsavedResults() == 0)
            main_window->session->discardJournal();
    }
    runEveryStep(closeSteps(event));
    updateStatusBar(QStringLiteral("All done. Bye!"), false, true);
    event->accept();
    // The edge threshold window and the camera windows are top-level windows of their
    // own and would keep the event loop running.
    QCoreApplication::exit(0);
}

bool MainWindowPresenter::confirmClose()
{
    if (workInProgress()) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Exit?"),
                        QStringLiteral("There is playback, recording or analysis still in progress.\n"
                                       "Are you sure you want to exit?"),
                        QMessageBox::Yes | QMessageBox::No, main_window);
        box.setDefaultButton(QMessageBox::No);
        if (DialogSeam::instance().exec(box) != QMessageBox::Yes)
            return false;
    }
    if (!confirmDiscard() || close_without_questions)
        return false;
    main_window->session->discardJournal();
    return true;
}

QList<NamedStep> MainWindowPresenter::closeSteps(QCloseEvent* event)
{
    MainWindow* window = main_window;
    const auto status = [this](const QString& message) {
        return NamedStep{QStringLiteral("report \"%1\"").arg(message),
                         [this, message] { updateStatusBar(message, false, true); }};
    };
    return {
        status(QStringLiteral("Saving configuration...")),
        {QStringLiteral("save the settings"), [this] { writeWindowConfig(); }},
        {QStringLiteral("close the About window"), [this] { if (about) about->close(); }},
        status(QStringLiteral("Stopping camera...")),
        {QStringLiteral("stop the camera"), [this] { stopCamera(); }},
        {QStringLiteral("finish the recording's file"), [this] { finishRecording(); }},
        {QStringLiteral("close the view finder"), [this, event] { closeViewFinder(event); }},
        status(QStringLiteral("Stopping playback and analysis...")),
        {QStringLiteral("stop the play-through"), [this] { stopPlayThrough(); }},
        {QStringLiteral("close the loaded file"), [window] { window->session->unload(); }},
        {QStringLiteral("stop the whole-video analysis"),
         [window] { window->whole_video_view->whole_video_presenter->abandonAnalysis(); }},
        {QStringLiteral("switch Analyse off"), [window] { window->session->setAnalysing(false); }},
        status(QStringLiteral("Waiting for analysis to finish...")),
        {QStringLiteral("wait for the analysis workers"),
         [this, window] { waitForPool(*window->session->analysisPool(), QStringLiteral("analysis")); }},
        {QStringLiteral("report the workers still running"),
         [this, window] {
             updateStatusBar(
                 QStringLiteral("Waiting for %1 threads to finish...").arg(window->threadpool->activeThreadCount()),
                 false, true);
         }},
        {QStringLiteral("wait for the camera and recording workers"),
         [this, window] { waitForPool(*window->threadpool, QStringLiteral("camera and recording")); }},
        {QStringLiteral("close the edge threshold window"), [window] { window->canny_view->close(); }},
    };
}

bool MainWindowPresenter::recording() const { return main_window->view_finder->presenter->record; }

void MainWindowPresenter::stopCamera() { main_window->view_finder->presenter->stopCamera(); }

void MainWindowPresenter::finishRecording()
{
    if (main_window->view_finder->presenter->finishRecording(close_wait_ms))
        return;
    work_abandoned = true;
    updateStatusBar(QStringLiteral("Gave up waiting for the recording's file after %1 s").arg(close_wait_ms / 1000.0),
                    true, true);
}

void MainWindowPresenter::closeViewFinder(QCloseEvent* event) { main_window->view_finder->completeClose(event); }

void MainWindowPresenter::stopPlayThrough() { main_window->session->abandonPlayThrough(); }

void MainWindowPresenter::waitForPool(QThreadPool& pool, const QString& work)
{
    // Returns true as soon as the pool is idle. The limit applies to each call, so the two waits
    // in closeSteps can together take twice close_wait_ms.
    if (pool.waitForDone(close_wait_ms))
        return;
    // The flag records that workers were left running; this method never sets it back.
    work_abandoned = true;
    // The worker count is read again after the wait, so it names those still running. Dividing by
    // 1000.0 keeps fractions: 2500 ms is shown as 2.5 s.
    updateStatusBar(QStringLiteral("Gave up waiting for %1 %2 workers after %3 s; they are abandoned")
                        .arg(pool.activeThreadCount())
                        .arg(work)
                        .arg(close_wait_ms / 1000.0),
                    true, true);
}
