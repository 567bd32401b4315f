// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as built at start-up: actions, menus, tool bar, baseline box,
// title rule, analysis type, status bar and the start-up camera notice.
#include "gui/Logging.h"
#include "gui/MainWindow.h"
#include "gui/Startup.h"
#include "presenters/MainWindowPresenter.h"
#include "session/AnalysisSession.h"
#include "views/Console.h"
#include "views/GraphView.h"
#include "views/MainView.h"
#include "views/PendantDropSettingsView.h"
#include "views/ResultsView.h"
#include "views/VideoView.h"
#include "support/IconColour.h"
#include "support/ScriptedDialogs.h"
#include "support/UserFolders.h"
#include "util/Resources.h"
#include "widgets/SplashProgress.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QSplashScreen>
#include <QMenuBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <memory>

// Builds the main window once, with scripted dialogs and its own user folders, and compares what
// start-up produced with fixed tables and lists. Qt Test runs the slots in declaration order, and
// the first case depends on that: it counts the dialogs opened since the window was built. There
// is no clean-up between cases, so those that change the icon colour, the baseline or the analysis
// type put the value back themselves. The splash screen case uses none of the window's state.
class MainWindowTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<MainWindow> window;
    TemporaryUserFolders user;

    // Looks the action up by object name at any depth below the window. The result is null when no
    // action has that name, so a caller that is unsure must test it.
    QAction* action(const QString& name) const { return window->findChild<QAction*>(name); }

private Q_SLOTS:
    void initTestCase()
    {
        // A settings store of this program's own: the first run's defaults.
        QVERIFY(user.activate());
        QStandardPaths::setTestModeEnabled(true);
        registerResources();
        // Has to stand before the window is built: construction already opens two dialogs, and
        // without scripted answers they would wait for a user.
        dialogs = std::make_unique<ScriptedDialogs>();
        window = std::make_unique<MainWindow>(nullptr, nullptr);
    }
    void cleanupTestCase()
    {
        // The window goes first, so that the scripted dialogs are still in place while it is torn
        // down.
        window.reset();
        dialogs.reset();
    }

    void startupWithoutCameraShowsNotice()
    {
        QVERIFY(!window->camera_address);
        // The camera selection dialog, closed without a choice, then the notice.
        QCOMPARE(dialogs->shown().size(), 2);
        QCOMPARE(dialogs->shown().first().title, QStringLiteral("Select Camera"));
        const ScriptedDialogs::Shown& notice = dialogs->shown().last();
        QCOMPARE(notice.className, QStringLiteral("NotifyUser"));
        QCOMPARE(notice.title, QStringLiteral("No Camera Selected"));
        QCOMPARE(notice.text, QStringLiteral("Select a camera in the \"Tools\" menu."));
        QCOMPARE(notice.parent, window.get());
        QVERIFY(window->isVisible());
    }

    void actions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<bool>("hasIcon");
        // Builds one row per action. A null tip becomes an empty string, which actions() takes as
        // "no tool tip to check"; the remaining columns are compared for each row.
        auto row = [](const char* name, const char* text, const char* shortcut, bool checkable, bool checked,
                      const char* tip, bool icon) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(text) << QString::fromLatin1(shortcut)
                                << checkable << checked << QString::fromLatin1(tip) << icon;
        };
        row("load_action", "Load", "Ctrl+L", false, false, nullptr, true);
        row("save_action", "Save Analysis", "Ctrl+S", false, false, nullptr, true);
        row("default_save_directory_action", "Default Analysis Save Directory", "", false, false, nullptr, false);
        row("quit_action", "Quit", "", false, false, nullptr, true);
        row("calibration_action", "Calibrate", "", false, false, nullptr, true);
        row("canny_sliders_action", "Image Processing Thresholds", "", false, false, nullptr, true);
        row("select_camera_action", "Select Camera", "", false, false, nullptr, true);
        row("refine_action", "Refine Measurements", "", true, false, nullptr, false);
        row("toggle_dark_mode_action", "Toggle Dark Mode", "", true, false, nullptr, true);
        row("about_action", "About", "", false, false, nullptr, false);
        row("check_for_updates_action", "Check for Updates...", "", false, false, nullptr, false);
        // The only row expected to be checked at start. It holds for a fresh settings store, not
        // for one in which the user has switched it off.
        row("update_on_startup_action", "Check for updates on startup", "", true, true, nullptr, false);
        row("start_camera_action", "Open Camera", "Ctrl+T", false, false, "Open Camera", true);
        row("analyse_action", "Analyse", "", true, false, nullptr, true);
        row("reset_zoom_action", "Reset Zoom", "", false, false, nullptr, true);
        row("reset_roi_action", "Reset ROI", "", false, false, nullptr, true);
        row("clear_data_action", "Clear Data", "", false, false, nullptr, true);
        row("show_edges_action", "Show Edges", "", true, false, nullptr, true);
        row("bin_thresholding_action", "Binary Thresholding", "", true, false, "Binary Thresholding", true);
        // The two baseline actions have their object names as text, so the readable description is
        // in the tool tip and is checked there.
        row("baseline_up_action", "baseline_up_action", "", false, false, "Move the ROI baseline up", true);
        row("baseline_down_action", "baseline_down_action", "", false, false, "Move the ROI baseline down", true);
    }
    void actions()
    {
        QFETCH(QString, name);
        // Tested before use, with the name in the failure message, since the other checks would
        // dereference a null pointer.
        QAction* a = action(name);
        QVERIFY2(a, qPrintable(name));
        QTEST(a->text(), "text");
        // toString() gives the portable form by default, so "Ctrl+L" is the expected text on every
        // platform.
        QTEST(a->shortcut().toString(), "shortcut");
        QTEST(a->isCheckable(), "checkable");
        QTEST(a->isChecked(), "checked");
        QFETCH(QString, toolTip);
        // Qt derives a tool tip from the text when none is set. Only rows that name a tip of their
        // own are compared.
        if (!toolTip.isEmpty())
            QCOMPARE(a->toolTip(), toolTip);
        QTEST(!a->icon().isNull(), "hasIcon");
        // Applies to the three rows with a shortcut: load, save and start camera.
        if (!a->shortcut().isEmpty())
            QVERIFY(a->isShortcutVisibleInContextMenu());
    }

    void actionIconsAreDrawnInTheThemeColour()
    {
        // Light theme at start: black icons; dark theme: white ones.
        QCOMPARE(opaqueColour(action("load_action")->icon()), QColor(Qt::black));
        // Called with a colour name, it redraws the icons of actions that already exist. The later
        // call with "black" restores the light theme's icons for the cases that follow.
        window->configureQActions(QStringLiteral("white"));
        QCOMPARE(opaqueColour(action("load_action")->icon()), QColor(Qt::white));
        window->configureQActions(QStringLiteral("black"));
    }

    void menus()
    {
        const QList<QAction*> top = window->menuBar()->actions();
        QStringList titles;
        for (QAction* a : top)
            titles << a->text();
        // Also guards the indexing below: a failed comparison returns here, so top[0] to top[3]
        // are read only when there are four menus.
        QCOMPARE(titles, (QStringList{"File", "Tools", "View", "Help"}));

        // Turns a menu into a flat list, with "|" for a separator and the object name for an
        // action. One comparison then covers content, order and grouping, and a mismatch names the
        // entry.
        auto names = [](QMenu* menu) {
            QStringList list;
            for (QAction* a : menu->actions())
                list << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
            return list;
        };
        QCOMPARE(names(top[0]->menu()), (QStringList{"load_action", "|", "save_action",
                                                      "default_save_directory_action", "|", "quit_action"}));
        QCOMPARE(names(top[1]->menu()),
                 (QStringList{"calibration_action", "canny_sliders_action", "select_camera_action",
                              "analyse_whole_video_action", "|", "refine_action"}));
        QCOMPARE(names(top[2]->menu()), (QStringList{"toggle_dark_mode_action"}));
        QCOMPARE(names(top[3]->menu()),
                 (QStringList{"about_action", "check_for_updates_action", "update_on_startup_action"}));
    }

    void toolBarOrder()
    {
        QToolBar* bar = window->toolbar;
        QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(window->toolBarArea(bar), Qt::TopToolBarArea);
        QStringList items;
        for (QAction* a : bar->actions()) {
            // Separators are sorted out first, because the tool bar has a widget for them too, and
            // it is not a tool button. They would otherwise land in the next branch.
            if (a->isSeparator())
                items << QStringLiteral("|");
            else if (QWidget* w = bar->widgetForAction(a); w && !qobject_cast<QToolButton*>(w))
                items << (qobject_cast<QLabel*>(w) ? QStringLiteral("label:") + qobject_cast<QLabel*>(w)->text()
                                                   : w->objectName());
            else
                items << a->objectName();
        }
        QCOMPARE(items, (QStringList{"start_camera_action", "|", "label: Analysis Type: ", "analysis_types",
                                     "analyse_action", "|", "reset_zoom_action", "reset_roi_action",
                                     "clear_data_action", "show_edges_action", "bin_thresholding_action",
                                     "baseline_up_action", "baseline_down_action",
                                     QString::fromUtf8("label: Baseline Rotation (\u00B0): "), "baseline_spinbox"}));
    }

    void baselineBox()
    {
        QDoubleSpinBox* box = window->baseline_spinbox;
        QCOMPARE(box->minimum(), -180.0);
        QCOMPARE(box->maximum(), 180.0);
        QCOMPARE(box->singleStep(), 0.1);
        QCOMPARE(box->decimals(), 2);
        QCOMPARE(box->maximumWidth(), 50);
        QVERIFY(box->hasFrame());
        QCOMPARE(box->value(), 0.0);
        // Above the maximum, so the box holds 180.0 instead. One step down from there is 180.0 -
        // 0.1 = 179.9, which shows that the box steps from the limited value and not from 200.
        box->setValue(200.0);
        QCOMPARE(box->value(), 180.0);
        box->stepBy(-1);
        QCOMPARE(box->value(), 179.9);
        // Back to no rotation, the value the box had at start.
        box->setValue(0.0);
    }

    void analysisTypeBox()
    {
        QComboBox* box = window->analysis_types;
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->itemText(0), QStringLiteral("Contact Angle"));
        QCOMPARE(box->itemText(1), QStringLiteral("Pendant Drop"));
        // Checked before anything is chosen, so it covers the type in force at start-up.
        QVERIFY(window->session->type() == nembra::AnalysisType::Contact);
        box->setCurrentIndex(1);
        // Setting the index in code does not emit activated(), so the user's choice is completed
        // by hand. The session is expected to follow at once, without a wait.
        Q_EMIT box->activated(1);
        QVERIFY(window->session->type() == nembra::AnalysisType::Pendant);
        box->setCurrentIndex(0);
        Q_EMIT box->activated(0);
        QVERIFY(window->session->type() == nembra::AnalysisType::Contact);
    }

    void title_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("title");
        // The placeholder's file name is treated like no name at all: the title ends after the
        // dash and its space.
        QTest::newRow("placeholder picture") << "ana-screen.png" << "Nembra Contact Angle v4.2.2 - ";
        QTest::newRow("no name") << "" << "Nembra Contact Angle v4.2.2 - ";
        QTest::newRow("video") << "drop 1.avi" << "Nembra Contact Angle v4.2.2 - drop 1.avi";
        // Differs from the placeholder by one character and must be shown, so the rule has to
        // compare the whole name and not just its beginning.
        QTest::newRow("other png") << "ana-screen2.png" << "Nembra Contact Angle v4.2.2 - ana-screen2.png";
    }
    void title()
    {
        QFETCH(QString, fileName);
        // Sender and receiver share a thread, so the title is already set when emit returns.
        Q_EMIT window->update_file_in_title_signal(fileName);
        QTEST(window->windowTitle(), "title");
    }

    void statusBar_data()
    {
        QTest::addColumn<bool>("isError");
        QTest::addColumn<bool>("output");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("logLevel");
        // isError picks the colour and the log level, while output decides whether anything is
        // logged. An empty level means that no log file may appear.
        QTest::newRow("error, not logged") << true << false << "QStatusBar{color:red; font-weight:bold;}" << "";
        QTest::newRow("success, logged") << false << true << "QStatusBar{color:green; font-weight:bold;}" << "INFO";
        QTest::newRow("error, logged") << true << true << "QStatusBar{color:red; font-weight:bold;}" << "WARNING";
    }
    void statusBar()
    {
        QFETCH(bool, isError);
        QFETCH(bool, output);
        QFETCH(QString, logLevel);
        QTemporaryDir dir;
        const QString logFile = dir.filePath(QStringLiteral("test.log"));
        Logging::configure(logFile);
        // Goes to the presenter directly, because this call has the third argument that asks for
        // logging.
        window->main_window_presenter->updateStatusBar(QStringLiteral("x"), isError, output);
        Logging::configure(QString());
        QCOMPARE(window->statusbar->currentMessage(), QStringLiteral("x"));
        QTEST(window->statusbar->styleSheet(), "style");
        QFile file(logFile);
        if (logLevel.isEmpty()) {
            // Not even an empty file may exist, so a message that is not logged must not create
            // the log.
            QVERIFY(!file.exists());
            return;
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(file.readAll());
        // The level is padded on the left to 8 characters, so "INFO" gets four spaces and
        // "WARNING" one: the file must end in "[    INFO]: x" and a line break. What stands before
        // the level is left unchecked.
        QVERIFY2(content.endsWith(QStringLiteral("[") + logLevel.rightJustified(8) + QStringLiteral("]: x\n")),
                 qPrintable(content));
    }

    void splashBarCountsTheStages()
    {
        auto [splash, bar] = splashScreen();
        // Takes ownership of the splash screen, so it is deleted at the end of the case even when
        // a check returns early.
        std::unique_ptr<QSplashScreen> owner(splash);
        QCOMPARE(QString::fromLatin1(bar->metaObject()->className()), QStringLiteral("SplashProgress"));
        QCOMPARE(bar->maximum(), 14);
        // Masked, because the alignment may carry a vertical flag as well.
        QCOMPARE(bar->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        QVERIFY(splash->isVisible());
        QCOMPARE(bar->value(), 0);
        runLoadingStages(bar);
        // The stages advance the bar by 13 of its 14 steps and leave one for the end of start-up.
        // A stage added to or taken from runLoadingStages() changes this number and the maximum
        // with it.
        QCOMPARE(bar->value(), 13);
        // The camera boot's steps go past the maximum and are ignored; the last step ends at 14.
        bar->setValue(bar->value() + 2);
        QCOMPARE(bar->value(), 13);
        bar->setValue(bar->value() + 1);
        QCOMPARE(bar->value(), 14);
    }

    void mainViewHoldsThePanels()
    {
        QCOMPARE(window->centralWidget(), static_cast<QWidget*>(window->main_view));
        // The element type is spelled out because the panels are of different classes and the list
        // needs one common pointer type.
        for (QWidget* panel : std::initializer_list<QWidget*>{window->video_view, window->pendant_settings_view,
                                                              window->results_view, window->graph_view,
                                                              window->console})
            QVERIFY(panel && window->main_view->isAncestorOf(panel));
        QCOMPARE(window->windowIcon().availableSizes().size(), 7);
    }
};

// Generates main() with an application object, which the widgets need, and runs this class in a
// program of its own.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
