// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's tool-bar commands on a measured drop (Clear Data, Analyse, the
// analysis type, Reset ROI) and its reporting: status bar through the window, console
// error lines, worker errors and the camera notice.
#include "SyntheticDrop.h"
#include "gui/Logging.h"
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "session/AnalysisSession.h"
#include "support/AnalysisViewHelpers.h"
#include "support/ScriptedDialogs.h"
#include "util/Resources.h"
#include "views/Console.h"
#include "views/GraphView.h"
#include "views/ResultsView.h"
#include "views/VideoView.h"
#include "widgets/AngleScatter.h"
#include "widgets/PlotItems.h"
#include "widgets/ROIBox.h"
#include "widgets/ResultLabel.h"

#include <QComboBox>
#include <QPushButton>
#include <QFile>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace analysis_view_test;

// Drives one main window through its tool-bar actions and reporting calls, then checks the
// session, graph, video overlays, console and status bar. Qt Test runs the private slots in
// declaration order and feeds a case the rows of the _data() slot named after it. The window lasts
// from initTestCase() to cleanupTestCase(), so state left by one case reaches the next unless
// cleanup() or the case undoes it. Cases that need a measurement call loadMeasuredDrop() first and
// read the outcome through the small accessors at the top.
class MainCommandsTest : public QObject, private analysis_view_test::WindowFixture {
    Q_OBJECT
private:

    MainWindowPresenter* presenter() const { return window->main_window_presenter; }
    VideoView* view() const { return window->video_view; }
    // Dereferences the session's contact record without a check, so it may be called only while
    // the session has one.
    nembra::contExperiment& record() const { return *window->session->contactRecord(); }
    // The first entry of "angle1" stands for the whole measurement: an empty optional there means
    // nothing is stored for the first frame.
    bool hasResult() const { return record().numbers("angle1").at(0).has_value(); }
    qsizetype graphPoints() const { return window->graph_view->leftscatter->points().size(); }
    // Counts text blocks. A document without text still has one block, so callers compare two
    // counts and never read one as a number of messages.
    int consoleLines() const { return window->console->console_edit->document()->blockCount(); }
    QStringList resultTexts() const
    {
        QStringList texts;
        // findChildren() searches the whole panel below the view, so a rebuilt layout shows up as
        // a changed list, be it in number, order or text.
        for (ResultLabel* label : window->results_view->findChildren<ResultLabel*>())
            texts << label->text();
        return texts;
    }

    void waitForWorkers()
    {
        // Polls while the event loop keeps running, for at most 20 seconds. On a timeout the macro
        // fails the test and returns from this helper only, not from the case that called it.
        QTRY_VERIFY_WITH_TIMEOUT(window->session->analysisPool()->activeThreadCount() == 0, 20000);
        // An idle pool only says that the work is done. Results posted to the GUI thread may still
        // be queued, and this short wait lets the event loop deliver them before a case looks at
        // the window.
        QTest::qWait(50);
    }

    // Loads a drawn 60-degree sessile drop, places the ROI on it and measures it with
    // "Analyse" switched on, as the user would.
    void loadMeasuredDrop()
    {
        nembra::synth::RenderStyle style;
        style.width = 800;
        style.height = 600;
        nembra::synth::SessileDrop drop;
        drop.contactAngleDeg = 60.0;
        drop.baseWidthPx = 300.0;
        // Filled in by the renderer along with the picture. The region of interest is taken from
        // it, so it follows the drawn drop if the size or angle above is changed.
        nembra::synth::SessileTruth truth;
        const cv::Mat picture = nembra::synth::renderSessile(drop, style, &truth);
        QVERIFY(loadPicture(*window, picture, folder.path(), QStringLiteral("drop.png")));
        view()->roi->setRegion(QPointF(truth.roi.x, truth.roi.y), QSizeF(truth.roi.width, truth.roi.height));
        // trigger() toggles a checkable action, so "Analyse" must be off on entry. If it were
        // still on, this would switch it off, which the next check catches.
        window->analyse_action->trigger();
        QVERIFY(window->analyse_action->isChecked());
        waitForWorkers();
        QVERIFY(hasResult());
        // One picture is one frame and gives one point. Later checks rely on this start: a stored
        // result, one graph point and a drawn edge.
        QCOMPARE(graphPoints(), 1);
        QVERIFY(!view()->edgedata->isEmpty());
    }

private Q_SLOTS:
    // A failure here makes Qt Test skip the cases, so they may use the window without testing the
    // pointer.
    void initTestCase() { QVERIFY(startWindow()); }
    void cleanupTestCase() { stopWindow(); }
    // Runs after each data row as well as after each plain case, also when the case failed.
    void cleanup() { settleWindow(); }

    // "Clear Data?" asks first; only Yes stops the analysis and drops the results.
    void clearData_data()
    {
        QTest::addColumn<int>("answer"); // 0: the box is closed without a choice
        QTest::addColumn<bool>("cleared");
        QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false;
        QTest::newRow("closed") << 0 << false;
    }
    void clearData()
    {
        QFETCH(int, answer);
        QFETCH(bool, cleared);
        loadMeasuredDrop();
        // A failed QVERIFY in the helper returns from the helper alone. Without this check the
        // case would go on with a drop that was never measured and report misleading follow-up
        // failures.
        if (QTest::currentTestFailed())
            return;
        // Written by the handler below while the box is open and read after the trigger, so it has
        // to live in this scope. It stays false if the dialog is not a message box.
        bool defaultIsCancel = false;
        if (answer != 0)
            dialogs->answerWith([&](QDialog& dialog) {
                auto* box = qobject_cast<QMessageBox*>(&dialog);
                // defaultButton() and button() return different pointer types, hence the cast to
                // their common base before comparing.
                defaultIsCancel = box && static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::Cancel);
                return answer;
            });
        // The list also holds dialogs from earlier steps, so the count is taken right before the
        // trigger. One more afterwards means that exactly one box was opened.
        const qsizetype shown = dialogs->shown().size();

        window->clear_data_action->trigger();
        waitForWorkers();

        QCOMPARE(dialogs->shown().size(), shown + 1);
        const ScriptedDialogs::Shown& box = dialogs->shown().last();
        QCOMPARE(box.title, QStringLiteral("Clear Data?"));
        QCOMPARE(box.text, QStringLiteral("Clear all previous fitting data?"));
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::Cancel);
        QCOMPARE(box.parent, static_cast<QWidget*>(window.get()));
        // In the "closed" row no handler is installed, so the flag was never set and says nothing
        // about the default button.
        if (answer != 0)
            QVERIFY(defaultIsCancel);

        // The same five places are checked for both outcomes. With Yes, cleared is true: "Analyse"
        // is off, no angle is stored, the graph has 0 points and both overlays are empty. With the
        // other answers the start state of loadMeasuredDrop() must still hold, including the 1
        // point.
        QCOMPARE(window->analyse_action->isChecked(), !cleared);
        QCOMPARE(hasResult(), !cleared);
        QCOMPARE(graphPoints(), cleared ? 0 : 1);
        QCOMPARE(view()->edgedata->isEmpty(), cleared);
        QCOMPARE(view()->fitdataleft->isEmpty(), cleared);
    }

    // Every switch of "Analyse" drops the stored results; switching it on measures the
    // current frame again.
    void analyseOffAndOn()
    {
        loadMeasuredDrop();
        if (QTest::currentTestFailed())
            return;

        window->analyse_action->trigger();
        waitForWorkers();
        QVERIFY(!window->analyse_action->isChecked());
        QVERIFY(!hasResult());
        QCOMPARE(graphPoints(), 0);
        QVERIFY(view()->edgedata->isEmpty());

        // No picture is loaded and no region is set in between, so the new result can only come
        // from the frame and the region already in the window.
        window->analyse_action->trigger();
        waitForWorkers();
        QVERIFY(window->analyse_action->isChecked());
        QVERIFY(hasResult());
        QCOMPARE(graphPoints(), 1);
        QVERIFY(!view()->edgedata->isEmpty());
    }

    // Choosing the type in force leaves the results panel as it is; another type lays
    // it out anew. Stored results and "Analyse" are untouched either way.
    void changeAnalysisType_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("panelRebuilt");
        QTest::newRow("same type") << 0 << "Contact Angle" << false;
        QTest::newRow("other type") << 1 << "Pendant Drop" << true;
    }
    void changeAnalysisType()
    {
        QFETCH(int, index);
        QFETCH(QString, type);
        QFETCH(bool, panelRebuilt);
        loadMeasuredDrop();
        if (QTest::currentTestFailed())
            return;
        const QStringList texts = resultTexts();
        // The prefix is 15 characters long, so a longer text has a value behind it. This makes
        // sure that the panel shows a measurement before the switch; otherwise the "same type" row
        // could compare two blank panels and pass.
        QVERIFY(std::any_of(texts.begin(), texts.end(), [](const QString& text) {
            return text.startsWith(QStringLiteral("Average Angle: ")) && text.size() > 15;
        }));

        window->analysis_types->setCurrentIndex(index);
        // Qt emits activated() only for a choice made by the user, not for setCurrentIndex(), so
        // the signal is sent by hand after the index is set.
        Q_EMIT window->analysis_types->activated(index);

        QVERIFY(window->session->type()
                == (type == QLatin1String("Pendant Drop") ? nembra::AnalysisType::Pendant : nembra::AnalysisType::Contact));
        QCOMPARE(resultTexts() != texts, panelRebuilt);
        QVERIFY(window->analyse_action->isChecked());
        // hasResult() reads the contact record whatever type is in force, so in the "Pendant Drop"
        // row this shows that the contact angle outlives the switch.
        QVERIFY(hasResult());
        QCOMPARE(graphPoints(), 1);

        // The type is part of the shared window, so it goes back to "Contact Angle", the type that
        // the next row and the later cases start from.
        window->analysis_types->setCurrentIndex(0);
        Q_EMIT window->analysis_types->activated(0);
    }

    // "Reset ROI" with no loaded file does nothing and raises nothing.
    void resetRoiWithoutFile()
    {
        // A region unlike the one a reset would give, set before the unload, so that any movement
        // by the command shows.
        view()->roi->setRegion(QPointF(10, 20), QSizeF(30, 40));
        window->session->unload();

        window->reset_roi_action->trigger();
        QCOMPARE(view()->roi->region(), QRectF(10, 20, 30, 40));

        // The next load brings the window back into use.
        QVERIFY(loadPicture(*window, cv::Mat(60, 80, CV_8UC1, cv::Scalar(128)), folder.path()));
        window->reset_roi_action->trigger();
        // cv::Mat takes rows first, so the picture is 80 wide and 60 high. The reset region is its
        // middle half: it starts at a quarter, 80/4 = 20 and 60/4 = 15, and measures 40 by 30.
        QCOMPARE(view()->roi->region(), QRectF(20, 15, 40, 30));
    }

    // The window's own status bar slot styles the message and never logs it.
    void statusBarThroughTheWindow_data()
    {
        QTest::addColumn<bool>("isError");
        QTest::addColumn<QString>("style");
        QTest::newRow("error") << true << "QStatusBar{color:red; font-weight:bold;}";
        QTest::newRow("success") << false << "QStatusBar{color:green; font-weight:bold;}";
    }
    void statusBarThroughTheWindow()
    {
        QFETCH(bool, isError);
        QTemporaryDir logFolder;
        const QString logFile = logFolder.filePath(QStringLiteral("test.log"));
        // The log points into a new temporary folder, so a file found there afterwards could only
        // have come from the call under test.
        Logging::configure(logFile);
        window->updateStatusBar(QStringLiteral("y"), isError);
        Logging::configure(QString());
        QCOMPARE(window->statusbar->currentMessage(), QStringLiteral("y"));
        QTEST(window->statusbar->styleSheet(), "style");
        QVERIFY(!QFile::exists(logFile));
    }

    // Errors a part of the program caught: the fixed console line in the default colour,
    // also while the error is being handled; a worker's hidden error reaches no one.
    void errorReports_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("whileHandling");
        QTest::addColumn<QString>("line"); // empty: no console line
        QTest::newRow("printError") << "printError" << false << "Program Error Occurred";
        QTest::newRow("printError in a handler") << "printError" << true << "Program Error Occurred";
        QTest::newRow("printFitError in a handler") << "printFitError" << true << "Unable to fit";
        QTest::newRow("threadError") << "threadError" << false << "";
    }
    void errorReports()
    {
        QFETCH(QString, operation);
        QFETCH(bool, whileHandling);
        QFETCH(QString, line);
        // A marker text: if a report wrote to the status bar, it would replace "before".
        window->updateStatusBar(QStringLiteral("before"), false);
        const int before = consoleLines();
        // The two print calls are handed no error. What they could learn about one is the
        // exception being handled, which is why the rows run them inside and outside a handler.
        auto report = [&] {
            if (operation == QLatin1String("printError"))
                presenter()->printError();
            else if (operation == QLatin1String("printFitError"))
                presenter()->printFitError();
            else
                presenter()->threadError(QStringLiteral("RuntimeError"), QStringLiteral("camera gone"),
                                         QStringLiteral("trace"));
        };
        if (whileHandling) {
            try {
                throw std::runtime_error("disk full");
            } catch (...) {
                // Called within the catch block, while the exception is current. Its text "disk
                // full" must not turn up in the console, where the fixed line is expected.
                report();
            }
        } else {
            report();
        }
        QCOMPARE(window->statusbar->currentMessage(), QStringLiteral("before"));
        if (line.isEmpty()) {
            QCOMPARE(consoleLines(), before);
            return;
        }
        QCOMPARE(consoleLines(), before + 1);
        // An invalid QColor stands for the default colour. The outer parentheses keep the comma
        // inside the braces from splitting the macro's arguments.
        QCOMPARE(lastConsoleLine(*window), (ConsoleLine{line, QColor()}));
    }

    // Whether a camera is chosen: its name in the status bar, else the modal notice.
    void cameraNotification_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::newRow("camera selected") << true;
        QTest::newRow("no camera") << false;
    }
    void cameraNotification()
    {
        QFETCH(bool, selected);
        if (selected)
            window->camera_address = std::make_pair(1, QStringLiteral("Bench Cam"));
        else
            window->camera_address.reset();
        // Set as an error on purpose: the bar starts out red, so the green style expected for a
        // chosen camera must come from the notification.
        window->updateStatusBar(QStringLiteral("before"), true);
        const qsizetype shown = dialogs->shown().size();

        window->cameraConnectionNotification();
        // Cleared before the checks, because a failing check returns at once and would leave the
        // camera chosen for later cases.
        window->camera_address.reset();

        if (selected) {
            QCOMPARE(dialogs->shown().size(), shown);
            QCOMPARE(window->statusbar->currentMessage(), QStringLiteral("Status: Bench Cam selected."));
            QCOMPARE(window->statusbar->styleSheet(), QStringLiteral("QStatusBar{color:green; font-weight:bold;}"));
            return;
        }
        QCOMPARE(dialogs->shown().size(), shown + 1);
        const ScriptedDialogs::Shown& notice = dialogs->shown().last();
        QCOMPARE(notice.className, QStringLiteral("NotifyUser"));
        QCOMPARE(notice.title, QStringLiteral("No Camera Selected"));
        QCOMPARE(notice.text, QStringLiteral("Select a camera in the \"Tools\" menu."));
        QCOMPARE(notice.icon, QMessageBox::Information);
        // QCOMPARE needs the same type on both sides, so the single button is converted to the
        // flags type.
        QCOMPARE(notice.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(notice.parent, static_cast<QWidget*>(window.get()));
        QCOMPARE(window->statusbar->currentMessage(), QStringLiteral("before"));
    }
};

// Supplies main() with an application object and runs the slots. The class is declared in a source
// file, so its moc output has to be included below.
QTEST_MAIN(MainCommandsTest)
#include "main_commands_test.moc"
