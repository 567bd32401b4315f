// SPDX-License-Identifier: GPL-3.0-or-later
// nembra-screenshot: builds the application's main window as the program does, runs a
// list of steps on it (the commands a user would give) and saves windows as PNG
// pictures, so the pictures of the README can be made again when a window changes.
// tools/screenshot runs it on a virtual screen; see its usage there.
#include "LocalHttpsServer.h"
#include "gui/ErrorHandler.h"
#include "gui/MainWindow.h"
#include "gui/Startup.h"
#include "gui/VelvetStyles.h"
#include "presenters/MainWindowPresenter.h"
#include "session/AnalysisSession.h"
#include "util/Defaults.h"
#include "util/DialogSeam.h"
#include "util/Resources.h"
#include "util/VersionFetch.h"
#include "views/VideoView.h"
#include "widgets/ROIBox.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QQueue>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

// Runs command-line steps in order against a live main window, with the event loop turning between
// them so the program can react. Driver::run splits each step into verb and argument and acts on
// widgets and actions found by object name. Modal questions do not block the run: the program asks
// them through DialogSeam, where DriverSeam answers from queues, so answer: and dialog: must come
// before the step that raises the question. A dialog's queued steps go back through Driver::run
// while that dialog is open. A step that cannot be carried out throws, and main ends the run with
// code 1.
const char* const USAGE = R"(usage: nembra-screenshot STEP...
Steps, run in order on the main window once it is built:
  dark                      View > Toggle Dark Mode
  size:WxH                  resize the main window
  open:FILE                 load a picture or video, as Load does
  trigger:ACTION            trigger an action (menu or tool bar) by object name
  click:BUTTON              click a button by object name, in any window
  close:WINDOW              close a window as its title bar's close button does
  check:NAME, uncheck:NAME  set a checkable action or button
  set:NAME=VALUE            set a spin box, slider, combo box (item text) or line edit
  roi:X,Y,W,H               place the region of interest (frame pixels)
  wait:MS                   let the program run for MS milliseconds
  wait-idle                 wait until the analyses and the update check have ended
                            (the camera's frame loop runs on)
  answer:PATH               the next file or folder chooser returns PATH ("" cancels)
  dialog:STEP;STEP...       steps run inside the next dialog while it is shown (the
                            dialog is closed afterwards unless a step closed it)
  update-server:TEXT        serve TEXT as the published version (a local HTTPS server
                            the update check is pointed at and trusts)
  startup-update-check      the update check as run at start-up (Help > Check for
                            Updates... is trigger:check_for_updates_action)
  shot:WINDOW=OUT.png       save a window: "main", or a shown window's object name
                            (NembraUpdaterView, AboutView, LicenseView, ViewFinderView,
                            CameraConnectionView ...) or title
Message boxes are answered as their Escape key would answer them. answer: and dialog:
steps placed first answer the questions asked while the window is built.
)";

// Marked noreturn because callers such as findWindow rely on it to end a path that has no value to
// return.
[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// Runs a nested event loop for the given time, so timers, repaints and queued signals are handled
// while the calling step waits; a plain sleep would freeze them.
void pump(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Hidden windows do not match, so a window has to be open already. A name that fits neither an
// object name nor a title ends in fail, never in a null pointer.
QWidget* findWindow(const QString& name, MainWindow& main_window)
{
    if (name == QLatin1String("main"))
        return &main_window;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && (widget->objectName() == name || widget->windowTitle() == name))
            return widget;
    fail(QStringLiteral("no open window named \"%1\"").arg(name));
}

// Tries each visible top-level window itself before its children, and returns null when nothing
// fits. Only the window's visibility is tested, so a child on a hidden page of a visible window is
// found as well. When several windows hold the same name, the first in Qt's list wins.
template <typename T>
T* findVisible(const QString& name)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (auto* match = qobject_cast<T*>(window); match && window->objectName() == name)
            return match;
        if (T* child = window->findChild<T*>(name))
            return child;
    }
    return nullptr;
}

// Unlike findVisible, this also searches hidden windows, since an action can be triggered without
// its window being shown.
QAction* findAction(const QString& name)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (QAction* action = window->findChild<QAction*>(name))
            return action;
    return nullptr;
}

// The pause after raise lets pending layout and paint events finish before the widget is drawn
// into the picture. The image format follows the suffix of the path.
void save(QWidget* window, const QString& path)
{
    window->raise();
    pump(300);
    if (!window->grab().save(path))
        fail(QStringLiteral("cannot write %1").arg(path));
    std::printf("Saved %s\n", qPrintable(path));
}

// Tries the widget kinds in turn and stops at the first that has this name. Text that is not a
// number reads as 0 for spin boxes and sliders, which then clamp it to their range.
void setValue(const QString& name, const QString& value)
{
    if (auto* box = findVisible<QDoubleSpinBox>(name))
        return box->setValue(value.toDouble());
    if (auto* box = findVisible<QSpinBox>(name))
        return box->setValue(value.toInt());
    if (auto* slider = findVisible<QAbstractSlider>(name))
        return slider->setValue(value.toInt());
    if (auto* combo = findVisible<QComboBox>(name)) {
        int index = combo->findText(value);
        if (index < 0) {
            // Some boxes fill their list when it is opened, as a user's click does.
            combo->showPopup();
            combo->hidePopup();
            // Searched again because opening the popup may have filled or reordered the list.
            index = combo->findText(value);
        }
        if (index < 0) {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << QLatin1Char('"') + combo->itemText(i) + QLatin1Char('"');
            fail(QStringLiteral("%1 has no item \"%2\" (it has %3)").arg(name, value, items.join(QStringLiteral(", "))));
        }
        combo->setCurrentIndex(index);
        // setCurrentIndex does not emit the activated signals, which Qt keeps for a user's choice,
        // so handlers connected to them would not run without these two lines.
        Q_EMIT combo->activated(index);
        Q_EMIT combo->textActivated(value);
        return;
    }
    if (auto* line = findVisible<QLineEdit>(name)) {
        line->setText(value);
        // setText alone does not emit this signal; it stands for the user pressing Enter or
        // leaving the field.
        Q_EMIT line->editingFinished();
        return;
    }
    fail(QStringLiteral("no spin box, slider, combo box or line edit named %1").arg(name));
}

class Driver;

// Answers the program's modal questions for the steps: queued paths for the choosers,
// queued steps for the next dialog, Escape for message boxes.
class DriverSeam : public DialogSeam {
public:
    explicit DriverSeam(Driver& driver) : driver(driver) {}
    // Returns the result the caller would get from QDialog::exec, without waiting for a user.
    int exec(QDialog& dialog) override;
    QString existingDirectory(QWidget*, const QString&, const QString&) override { return nextPath(); }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, QString*) override
    {
        return nextPath();
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, QString*) override
    {
        return nextPath();
    }

    // Taken first in, first out, one per chooser of whichever kind. An empty queue gives an empty
    // string, the same as a cancelled chooser.
    QQueue<QString> paths;
    // One list for each dialog that is not a message box; such a dialog takes the front list even
    // if it was meant for a later one.
    QQueue<QStringList> dialog_steps;

private:
    QString nextPath() { return paths.isEmpty() ? QString() : paths.dequeue(); }
    Driver& driver;
};

class Driver {
public:
    // Installed before main builds the window, so questions asked by its constructor already reach
    // the queues.
    Driver() : seam(*this) { DialogSeam::install(&seam); }
    ~Driver() { DialogSeam::install(nullptr); }

    // Steps that answer questions may come before the window exists: its start-up
    // asks them.
    static bool answersQuestions(const QString& step)
    {
        return step.startsWith(QLatin1String("answer:")) || step.startsWith(QLatin1String("dialog:"));
    }

    // Null until main has finished building it. Steps that go through it, such as size, open or
    // roi, need it set; answer: and dialog: only fill the seam's queues.
    std::unique_ptr<MainWindow> window;

    void run(const QString& step)
    {
        // Only the first colon separates, so dialog:set:a=1;click:b gives the verb dialog and the
        // argument set:a=1;click:b, whose parts are split again when they run.
        const qsizetype colon = step.indexOf(QLatin1Char(':'));
        const QString verb = colon < 0 ? step : step.left(colon);
        const QString argument = colon < 0 ? QString() : step.mid(colon + 1);
        std::printf("- %s\n", qPrintable(step));
        // Flushed so that the log shows the current step even if it hangs or ends the program,
        // also when the output goes to a file.
        std::fflush(stdout);
        if (verb == QLatin1String("dark")) {
            window->toggle_dark_mode_action->setChecked(true);
        } else if (verb == QLatin1String("size")) {
            const QStringList parts = argument.split(QLatin1Char('x'));
            if (parts.size() != 2)
                fail(QStringLiteral("size:WxH expected"));
            // Leaves a maximised or full-screen state first, in which the new size would not take
            // effect.
            window->showNormal();
            window->resize(parts[0].toInt(), parts[1].toInt());
        } else if (verb == QLatin1String("open")) {
            window->main_window_presenter->openFile(QFileInfo(argument).absoluteFilePath());
        } else if (verb == QLatin1String("trigger")) {
            QAction* action = findAction(argument);
            if (!action)
                fail(QStringLiteral("no action named %1").arg(argument));
            action->trigger();
        } else if (verb == QLatin1String("click")) {
            QAbstractButton* button = findVisible<QAbstractButton>(argument);
            if (!button)
                fail(QStringLiteral("no button named %1").arg(argument));
            button->click();
        } else if (verb == QLatin1String("close")) {
            findWindow(argument, *window)->close();
        } else if (verb == QLatin1String("check") || verb == QLatin1String("uncheck")) {
            // Triggering or clicking toggles the state, so it is done only when the state differs.
            // Going through trigger and click, not setChecked, also runs handlers connected to
            // triggered or clicked.
            const bool on = verb == QLatin1String("check");
            if (QAction* action = findAction(argument)) {
                if (action->isChecked() != on)
                    action->trigger();
            } else if (QAbstractButton* button = findVisible<QAbstractButton>(argument)) {
                if (button->isChecked() != on)
                    button->click();
            } else {
                fail(QStringLiteral("no action or button named %1").arg(argument));
            }
        } else if (verb == QLatin1String("set")) {
            // Split at the first equals sign, so the value may hold more of them; shot: splits at
            // the last one, so there the window title may.
            const qsizetype equals = argument.indexOf(QLatin1Char('='));
            if (equals < 0)
                fail(QStringLiteral("set:NAME=VALUE expected"));
            setValue(argument.left(equals), argument.mid(equals + 1));
        } else if (verb == QLatin1String("roi")) {
            const QStringList parts = argument.split(QLatin1Char(','));
            if (parts.size() != 4)
                fail(QStringLiteral("roi:X,Y,W,H expected"));
            window->video_view->roi->setRegion(QPointF(parts[0].toDouble(), parts[1].toDouble()),
                                              QSizeF(parts[2].toDouble(), parts[3].toDouble()));
        } else if (verb == QLatin1String("wait")) {
            pump(argument.toInt());
        } else if (verb == QLatin1String("wait-idle")) {
            waitIdle();
        } else if (verb == QLatin1String("answer")) {
            seam.paths.enqueue(argument);
        } else if (verb == QLatin1String("dialog")) {
            // Each part becomes one step, so a step inside a dialog cannot itself contain a
            // semicolon; empty parts are dropped.
            seam.dialog_steps.enqueue(argument.split(QLatin1Char(';'), Qt::SkipEmptyParts));
        } else if (verb == QLatin1String("update-server")) {
            serveVersion(argument);
        } else if (verb == QLatin1String("startup-update-check")) {
            window->main_window_presenter->checkForUpdates(true);
        } else if (verb == QLatin1String("shot")) {
            const qsizetype equals = argument.lastIndexOf(QLatin1Char('='));
            if (equals < 0)
                fail(QStringLiteral("shot:WINDOW=OUT.png expected"));
            // Gives a window opened by the previous step time to appear before it is looked up.
            pump(200);
            save(findWindow(argument.left(equals), *window), argument.mid(equals + 1));
        } else {
            fail(QStringLiteral("unknown step \"%1\"").arg(step));
        }
        QApplication::processEvents();
    }

    void waitIdle()
    {
        // Pumps before the first test, so work requested by the previous step can start and be
        // counted. There is no time limit: the loop ends only when no analysis thread is active
        // and the update check is gone.
        do {
            pump(100);
        } while (window->session->analysisPool()->activeThreadCount() > 0 || window->main_window_presenter->version_fetch);
        // Lets results that the finished threads queued for the main thread arrive and be painted.
        pump(200);
    }

private:
    void serveVersion(const QString& text)
    {
        // The server is started once; later update-server: steps only replace the text it serves.
        if (!server) {
            server = std::make_unique<LocalHttpsServer>();
            QString error;
            if (!server->start(&error))
                fail(error);
        }
        // The body is UTF-16, low byte first, behind its byte order mark: "1.2" becomes FF FE 31
        // 00 2E 00 32 00.
        QByteArray body("\xFF\xFE", 2);
        for (const QChar c : text) {
            body.append(char(c.unicode() & 0xFF));
            body.append(char(c.unicode() >> 8));
        }
        server->reply.body = body;
        QSettings settings(QStringLiteral("Nembra"), APPLICATION_NAME);
        settings.setValue(WEB_SETTINGS_GROUP + QLatin1Char('/') + UPDATE_HOST_KEY, server->host());
        window->main_window_presenter->update_ssl_configuration = server->clientConfiguration();
    }

    DriverSeam seam;
    std::unique_ptr<LocalHttpsServer> server;
    friend class DriverSeam;
};

int DriverSeam::exec(QDialog& dialog)
{
    // Message boxes are answered without being shown. Without an escape button the last button is
    // used; a button that is not a standard one gives Rejected.
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        std::printf("  (message box \"%s\": %s)\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
        QAbstractButton* escape = box->escapeButton();
        if (!escape && !box->buttons().isEmpty())
            escape = box->buttons().constLast();
        return escape && box->standardButton(escape) != QMessageBox::NoButton ? int(box->standardButton(escape))
                                                                             : int(QDialog::Rejected);
    }
    if (dialog_steps.isEmpty())
        return QDialog::Rejected;
    // Taken off the queue before the steps run, so a dialog opened by one of them gets the next
    // list and not this one again.
    const QStringList steps = dialog_steps.dequeue();
    int result = QDialog::Rejected;
    // The dialog is shown, not executed, so its result has to be caught from the signal. It stays
    // Rejected unless a step finishes the dialog with another code, for example by clicking its OK
    // button.
    QObject::connect(&dialog, &QDialog::finished, &dialog, [&result](int code) { result = code; });
    dialog.show();
    pump(300);
    for (const QString& step : steps) {
        // A step may have closed the dialog; the remaining ones were meant for it and are dropped.
        if (!dialog.isVisible())
            break;
        driver.run(step);
    }
    if (dialog.isVisible())
        dialog.reject();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    // A home of its own: no settings, solvent list or calibration of the user's is read
    // or changed, and photos and videos recorded in a flow go to its folders too.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, QDir(home.path()).filePath(QString::fromLatin1(variable)).toLocal8Bit());

    if (argc < 2 || QByteArray(argv[1]) == "--help") {
        std::fputs(USAGE, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    registerResources();
    NembraApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Nembra"));
    QApplication::setOrganizationDomain(QStringLiteral("nembra.example"));
    QApplication::setApplicationName(APPLICATION_NAME);
    ErrorHandler::setDevMode(true);

    const QStringList steps = QApplication::arguments().mid(1);
    try {
        applyStartupStyleSheet();
        Driver driver;
        qsizetype first = 0;
        while (first < steps.size() && Driver::answersQuestions(steps.at(first)))
            driver.run(steps.at(first++));
        driver.window = std::make_unique<MainWindow>(nullptr, nullptr);
        pump(500);
        for (qsizetype i = first; i < steps.size(); ++i)
            driver.run(steps.at(i));
        driver.waitIdle();
        driver.window.reset();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "nembra-screenshot: %s\n", error.what());
        return 1;
    }
}
