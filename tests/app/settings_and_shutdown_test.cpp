// SPDX-License-Identifier: GPL-3.0-or-later
// What survives a restart (window placement, theme, update option, scale, last folders),
// what a first run and unreadable stored values give, and the close: the "Exit?"
// question while work runs, the logged status messages in order, the live camera
// stopped, every step run even when one fails, the application ending whatever other
// windows are open, and SIGTERM and SIGHUP closing it without questions.
#include "gui/Logging.h"
#include "gui/MainWindow.h"
#include "gui/Startup.h"
#include "Camera.h"
#include "support/LiveCamera.h"
#include "presenters/AnalysisExporter.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/ViewFinderPresenter.h"
#include "session/AnalysisSession.h"
#include "session/ResultsJournal.h"
#include "support/IndexedVideo.h"
#include "support/ScriptedDialogs.h"
#include "support/UserFolders.h"
#include "util/Multithreading.h"
#include "util/Resources.h"
#include "views/CannySliderView.h"
#include "views/PendantDropSettingsView.h"
#include "views/ViewFinderView.h"

#include <QCloseEvent>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <csignal>
#include <chrono>
#include <memory>
#include <thread>

namespace {

const QStringList kNormalClose{
    "Saving configuration...", "Stopping camera...", "Stopping playback and analysis...",
    "Waiting for analysis to finish...", "Waiting for 0 threads to finish...", "All done. Bye!"};

// A task on `pool` that takes `milliseconds` and then sets `done`.
void startSlowTask(QThreadPool& pool, std::atomic<bool>& done, int milliseconds)
{
    done = false;
    pool.start([&done, milliseconds] {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        done = true;
    });
}

} // namespace

class SettingsAndShutdownTest : public QObject {
    Q_OBJECT
private:
    TemporaryUserFolders user;
    std::unique_ptr<ScriptedDialogs> dialogs;
    QString logFile;
    std::unique_ptr<MainWindow> scaleWindow;

    // A start of the application's main window, as main() builds it.
    static std::unique_ptr<MainWindow> startWindow() { return std::make_unique<MainWindow>(nullptr, nullptr); }
    static QDoubleSpinBox* scaleField(MainWindow& window)
    {
        return window.pendant_settings_view->mm_per_pixel_spinbox;
    }
    static void storeRaw(const QString& key, const QVariant& value)
    {
        QSettings settings;
        settings.setValue("Last Used/" + key, value);
        settings.sync();
    }
    // The folders the load and the save-folder choosers start in (both cancelled).
    QStringList chooserFolders(MainWindow& window)
    {
        window.main_window_presenter->loadData();
        window.main_window_presenter->setDefaultSaveDirectory();
        const QList<ScriptedDialogs::Shown>& shown = dialogs->shown();
        return {shown.at(shown.size() - 2).directory, shown.last().directory};
    }
    // The log's records as "LEVEL: message".
    QStringList logRecords() const
    {
        QFile file(logFile);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList records;
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
            const qsizetype open = line.indexOf('['), close = line.indexOf("]: ");
            records << line.mid(open + 1, close - open - 1).trimmed() + ": " + line.mid(close + 3);
        }
        return records;
    }
    // A picture loaded with one unsaved result stored for it.
    void loadPictureWithAResult(MainWindow& window)
    {
        const QString picture = user.path() + "/picture.png";
        QVERIFY(cv::imwrite(picture.toStdString(), cv::Mat(120, 160, CV_8UC1, cv::Scalar(90))));
        window.main_window_presenter->openFile(picture);
        nembra::FrameResult result;
        nembra::ContactAngleResult contact;
        contact.angle1 = contact.angle2 = contact.averageAngle = 90.0;
        result.contact = contact;
        window.session->storeResults({result});
        QCOMPARE(window.session->unsavedResults(), 1);
    }
    // The journal of one unsaved result a close kept, then removed.
    static void verifyJournalKept()
    {
        const QList<ResultsJournal::LeftOver> left = ResultsJournal::leftOver();
        QCOMPARE(left.size(), qsizetype(1));
        QCOMPARE(left.first().unsaved, 1);
        ResultsJournal::remove(left.first());
    }
    static QStringList info(const QStringList& messages)
    {
        QStringList records;
        for (const QString& message : messages)
            records << "INFO: " + message;
        return records;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(user.activate());
        registerResources();
        dialogs = std::make_unique<ScriptedDialogs>();
        logFile = user.path() + "/test.log";
        Logging::configure(logFile);
    }
    void cleanupTestCase()
    {
        scaleWindow.reset();
        Logging::configure(QString());
        dialogs.reset();
    }
    void init()
    {
        TemporaryUserFolders::clearSettings();
        QFile::remove(logFile);
    }

    void firstRunDefaults()
    {
        auto window = startWindow();
        QVERIFY(window->isMaximized());
        QVERIFY(!window->is_dark_theme);
        QVERIFY(!window->toggle_dark_mode_action->isChecked());
        QVERIFY(window->update_on_startup_action->isChecked());
        QVERIFY(!window->refine_action->isChecked());
        QCOMPARE(scaleField(*window)->value(), 1.0);
        QCOMPARE(chooserFolders(*window), QStringList({QDir::homePath(), QDir::homePath()}));
    }

    void restartRestores_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("normal window") << false;
        QTest::newRow("maximised") << true;
    }
    void restartRestores()
    {
        QFETCH(bool, maximised);
        const QString loadFolder = user.path() + "/pictures", saveFolder = user.path() + "/results";
        QVERIFY(QDir().mkpath(loadFolder));
        const QRect geometry(60, 40, 1000, 760); // above the window's minimum size
        {
            auto window = startWindow();
            if (maximised) {
                window->showMaximized();
            } else {
                window->showNormal();
                window->setGeometry(geometry);
            }
            window->toggle_dark_mode_action->setChecked(true);
            window->update_on_startup_action->setChecked(false);
            window->refine_action->setChecked(true);
            scaleField(*window)->setValue(0.0125);
            dialogs->answerPath(loadFolder + "/drop.png");
            QVERIFY(window->main_window_presenter->selectLoadData());
            dialogs->answerPath(saveFolder);
            window->main_window_presenter->setDefaultSaveDirectory();
            QVERIFY(window->close());
        }
        auto window = startWindow();
        QCOMPARE(window->isMaximized(), maximised);
        if (!maximised)
            QCOMPARE(window->geometry(), geometry);
        QVERIFY(window->is_dark_theme);
        QVERIFY(window->toggle_dark_mode_action->isChecked());
        QVERIFY(!window->update_on_startup_action->isChecked());
        QVERIFY(window->refine_action->isChecked());
        QVERIFY(QSettings().contains("Last Used/Refine Measurements"));
        QCOMPARE(scaleField(*window)->value(), 0.0125);
        QCOMPARE(chooserFolders(*window), QStringList({loadFolder, saveFolder}));
    }

    // Values a plain conversion would turn against the default ("0" into false, "1" into
    // true, "abc" into 0) leave the defaults in force.
    void unreadableValuesGiveTheDefaults()
    {
        storeRaw("maximised", "0");
        storeRaw("Dark Theme", "1");
        storeRaw("Check for update", "0");
        storeRaw("Refine Measurements", "1");
        storeRaw("mm_per_pixel", "abc");
        storeRaw("Save Dir", QPoint(1, 2));
        storeRaw("Load Dir", "");
        auto window = startWindow();
        QVERIFY(window->isMaximized());
        QVERIFY(!window->is_dark_theme);
        QVERIFY(window->update_on_startup_action->isChecked());
        QVERIFY(!window->refine_action->isChecked());
        QCOMPARE(scaleField(*window)->value(), 1.0);
        QCOMPARE(chooserFolders(*window), QStringList({QDir::homePath(), QDir::homePath()}));
    }

    // The scale is stored as text and read as a real number; text that is not one leaves 1.
    void storedScale_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("expected");
        QTest::newRow("real") << QVariant(0.0125) << 0.0125;
        QTest::newRow("text with blanks") << QVariant(" 0.0033 ") << 0.0033;
        QTest::newRow("comma decimal") << QVariant("0,005") << 1.0;
        QTest::newRow("not a number") << QVariant("nan") << 1.0;
        QTest::newRow("a point") << QVariant(QPoint(1, 2)) << 1.0;
    }
    void storedScale()
    {
        if (!scaleWindow)
            scaleWindow = startWindow();
        QFETCH(QVariant, stored);
        storeRaw("mm_per_pixel", stored);
        scaleField(*scaleWindow)->setValue(0.5);
        scaleWindow->main_window_presenter->readWindowConfig();
        QTEST(scaleField(*scaleWindow)->value(), "expected");
    }

    // A window stored as not maximised, but whose position and geometry are no point and
    // no rectangle, opens centred (the size hint in the available area) at its built size.
    void unreadablePlacementIsIgnored()
    {
        storeRaw("maximised", "false");
        storeRaw("pos", "here");
        storeRaw("geometry", QRect(10, 10, -5, 100));
        auto window = startWindow();
        QVERIFY(!window->isMaximized());
        QVERIFY(window->isVisible());
        const QSize hint = window->sizeHint();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(window->pos(), QPoint(int((screen.width() - hint.width()) / 2.0),
                                       int((screen.height() - hint.height()) / 2.0)));
        QCOMPARE(window->size(), QSize(1075, 788));
    }

    void normalCloseIsLoggedInOrder()
    {
        auto window = startWindow();
        const qsizetype shown = dialogs->shown().size();
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
        QCOMPARE(dialogs->shown().size(), shown); // nothing asked
        QCOMPARE(logRecords(), info(kNormalClose));
        QVERIFY(QSettings().contains("Last Used/mm_per_pixel"));
    }

    void analyseMerelyCheckedAsksNothing()
    {
        auto window = startWindow();
        window->analyse_action->trigger(); // measures the start-up picture once
        QVERIFY(window->analyse_action->isChecked());
        QVERIFY(window->session->analysisPool()->waitForDone(20000));
        const qsizetype shown = dialogs->shown().size();
        QVERIFY(window->close());
        QCOMPARE(dialogs->shown().size(), shown);
        QVERIFY(!window->analyse_action->isChecked());
    }

    void closeWhileWorkRuns_data()
    {
        QTest::addColumn<bool>("recording"); // else an analysis worker is in flight
        QTest::addColumn<int>("answer");     // 0: the box is closed without a choice
        QTest::addColumn<bool>("closes");
        QTest::newRow("analysis, Yes") << false << int(QMessageBox::Yes) << true;
        QTest::newRow("analysis, No") << false << int(QMessageBox::No) << false;
        QTest::newRow("analysis, closed") << false << 0 << false;
        QTest::newRow("recording, Yes") << true << int(QMessageBox::Yes) << true;
        QTest::newRow("recording, No") << true << int(QMessageBox::No) << false;
    }
    // While an analysis worker runs or a video is recorded, closing asks first; Yes stops
    // the recording, waits for the worker and closes; anything else keeps everything
    // running and saves nothing.
    void closeWhileWorkRuns()
    {
        QFETCH(bool, recording);
        QFETCH(int, answer);
        QFETCH(bool, closes);
        auto window = startWindow();
        std::atomic<bool> workerDone{false};
        if (recording)
            window->view_finder->presenter->record = true;
        else
            startSlowTask(*window->session->analysisPool(), workerDone, 1500);
        bool defaultIsNo = false;
        if (answer != 0)
            dialogs->answerWith([&](QDialog& dialog) {
                auto* box = qobject_cast<QMessageBox*>(&dialog);
                defaultIsNo = box && static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::No);
                return answer;
            });
        const qsizetype shown = dialogs->shown().size();

        QCOMPARE(window->close(), closes);

        QCOMPARE(dialogs->shown().size(), shown + 1);
        const ScriptedDialogs::Shown& box = dialogs->shown().last();
        QCOMPARE(box.title, QStringLiteral("Exit?"));
        QCOMPARE(box.text, QStringLiteral("There is playback, recording or analysis still in progress.\n"
                                          "Are you sure you want to exit?"));
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
        if (answer != 0)
            QVERIFY(defaultIsNo);
        QCOMPARE(window->isVisible(), !closes);
        if (recording)
            QCOMPARE(window->view_finder->presenter->record, !closes);
        else
            QCOMPARE(workerDone.load(), closes); // Yes waited for the worker; No left it running
        QCOMPARE(logRecords(), closes ? info(kNormalClose) : QStringList());
        QCOMPARE(QSettings().contains("Last Used/maximised"), closes);
        window->view_finder->presenter->record = false;
        window->session->analysisPool()->waitForDone();
    }

    // SIGTERM and SIGHUP close the window as its close button does, without a question:
    // the close's steps logged, the settings saved, the unsaved results kept in their
    // journal for the next start.
    void signalClosesWithoutQuestions_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void signalClosesWithoutQuestions()
    {
        QFETCH(int, signal);
        {
            auto window = startWindow();
            window->update_on_startup_action->setChecked(false);
            finishStartup(*window, std::nullopt);
            loadPictureWithAResult(*window);
            QFile::remove(logFile);
            const qsizetype shown = dialogs->shown().size();
            QVERIFY(std::raise(signal) == 0);
            QTRY_VERIFY(!window->isVisible());
            QCOMPARE(dialogs->shown().size(), shown);
            QCOMPARE(logRecords(), info(kNormalClose));
            QVERIFY(QSettings().contains("Last Used/maximised"));
        }
        verifyJournalKept();
        TemporaryUserFolders::clearSettings();
    }

    // A signal that comes while the close asks its question closes without the answer.
    void signalDuringTheCloseQuestion()
    {
        {
            auto window = startWindow();
            window->update_on_startup_action->setChecked(false);
            finishStartup(*window, std::nullopt);
            loadPictureWithAResult(*window);
            QString asked;
            dialogs->answerWith([&asked](QDialog& dialog) {
                asked = dialog.windowTitle();
                std::raise(SIGTERM);
                QCoreApplication::processEvents();
                return int(QMessageBox::No); // what closing the question gives
            });
            QVERIFY(window->close());
            QCOMPARE(asked, QStringLiteral("Discard Results?"));
            QVERIFY(!window->isVisible());
            QVERIFY(QSettings().contains("Last Used/maximised"));
        }
        verifyJournalKept();
        TemporaryUserFolders::clearSettings();
    }

    // A live camera is stopped and let go before the waits, so no camera worker is left
    // to wait for.
    void closeStopsTheLiveCamera()
    {
        const QString video = user.path() + "/camera.avi";
        QVERIFY(indexed_video::writeIndexedVideo(video, {320, 240}, 30.0, 30));
        SimulatedCameras cameras(video);
        auto window = startWindow();
        window->camera_address = simulatedCamera();
        window->main_window_presenter->openCamera();
        ViewFinderPresenter* finder = window->view_finder->presenter;
        QVERIFY(QTest::qWaitFor([finder] { return framesDelivered(finder) > 0; }, 10000));
        QVERIFY(window->view_finder->isVisible());
        const std::shared_ptr<nembra::USBCam> camera = finder->cam;
        const qsizetype shown = dialogs->shown().size();

        const bool closed = window->close();

        QVERIFY(closed);
        QCOMPARE(dialogs->shown().size(), shown); // a running camera alone asks nothing
        QCOMPARE(logRecords(), info(kNormalClose));
        QVERIFY(!finder->cameraRunning());
        QVERIFY(!camera->getOpen());
        QCOMPARE(window->threadpool->activeThreadCount(), 0);
        QVERIFY(!window->view_finder->isVisible());
    }

    // The settings store cannot be written (a file stands where its folder should be): the
    // failure is logged and the later steps still run, the waits for both pools included.
    void failingStepDoesNotSkipTheWaits()
    {
        const QString blocked = user.path() + "/blocked";
        QFile block(blocked);
        QVERIFY(block.open(QIODevice::WriteOnly));
        block.close();
        auto window = startWindow();
        std::atomic<bool> analysisDone{false}, otherDone{false};
        startSlowTask(*window->session->analysisPool(), analysisDone, 1500);
        startSlowTask(*window->threadpool, otherDone, 1500);
        dialogs->answer(QMessageBox::Yes);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocked);

        const bool closed = window->close();

        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, user.path() + "/.config");
        QVERIFY(closed);
        QVERIFY(analysisDone);
        QVERIFY(otherDone);
        const QStringList records = logRecords();
        QCOMPARE(records.size(), kNormalClose.size() + 1);
        QCOMPARE(records.at(0), "INFO: Saving configuration...");
        QVERIFY2(records.at(1).startsWith("WARNING: Could not save the settings: "), qPrintable(records.at(1)));
        QCOMPARE(records.mid(2, 3), info(kNormalClose.mid(1, 3)));
        QVERIFY2(records.at(5).startsWith("INFO: Waiting for "), qPrintable(records.at(5)));
        QCOMPARE(records.last(), "INFO: All done. Bye!");
    }

    void closingEndsTheApplication_data()
    {
        QTest::addColumn<int>("open"); // 0: edge threshold window, 1: camera window, 2: a window the close does not know
        QTest::newRow("edge threshold window open") << 0;
        QTest::newRow("camera window open") << 1;
        QTest::newRow("another top-level window open") << 2;
    }
    // The event loop ends when the main window closes, whatever else is open.
    void closingEndsTheApplication()
    {
        QFETCH(int, open);
        auto window = startWindow();
        QWidget other;
        other.setWindowTitle("Other");
        QWidget* const windows[] = {window->canny_view, window->view_finder, &other};
        windows[open]->show();
        QVERIFY(QTest::qWaitForWindowExposed(windows[open]));

        QTimer::singleShot(0, window.get(), [&window] { window->close(); });
        bool stillRunning = false;
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [&stillRunning] {
            stillRunning = true;
            QCoreApplication::exit(1);
        });
        guard.start(10000);
        const int code = QCoreApplication::exec();

        QVERIFY(!stillRunning);
        QCOMPARE(code, 0);
        QVERIFY(!window->isVisible());
    }
};

QTEST_MAIN(SettingsAndShutdownTest)
#include "settings_and_shutdown_test.moc"
