// SPDX-License-Identifier: GPL-3.0-or-later
// A picture or video named on the command line: which argument names it, and loading
// it at start-up exactly as Load would, bad files included.
#include "gui/MainWindow.h"
#include "gui/Startup.h"
#include "presenters/MainWindowPresenter.h"
#include "session/AnalysisSession.h"
#include "views/VideoView.h"
#include "support/AnalysisViewHelpers.h"
#include "support/ConsoleLines.h"
#include "support/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

// Checks which command-line argument is taken as the file to open, and that opening a file by name
// ends as the Load action does. The fileArgument rows call fileFromArguments directly and need no
// window of their own. The other tests drive the one window that initTestCase starts, so its title
// and console carry over from one test to the next, and they write their files into the fixture's
// folder. The metatype declaration lets std::optional<QString> serve as a column type in the data
// table.
Q_DECLARE_METATYPE(std::optional<QString>)

using analysis_view_test::WindowFixture;

class CommandLineFileTest : public QObject {
    Q_OBJECT
private:
    // Members are destroyed in reverse order of declaration, so this has to stay above fixture.
    TemporaryUserFolders user; // outlives the window
    WindowFixture fixture;

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before startWindow so that the window starts with the temporary folders already in
        // place.
        QVERIFY(user.activate());
        QVERIFY(fixture.startWindow());
    }
    void cleanupTestCase() { fixture.stopWindow(); }

    void fileArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::optional<QString>>("file");
        // Relative names are expected to resolve against the working directory, read here so that
        // the rows hold wherever the test is started.
        const QString here = QDir::currentPath();
        const std::optional<QString> none;
        QTest::newRow("no argument") << QStringList{"nembra-contact-angle"} << none;
        QTest::newRow("absolute path") << QStringList{"prog", "/data/drop.avi"} << std::optional<QString>("/data/drop.avi");
        QTest::newRow("relative path") << QStringList{"prog", "drops/a.png"}
                                       << std::optional<QString>(here + "/drops/a.png");
        QTest::newRow("after dev_mode") << QStringList{"prog", "dev_mode", "/d/b.jpg"}
                                        << std::optional<QString>("/d/b.jpg");
        QTest::newRow("dev_mode only") << QStringList{"prog", "dev_mode"} << none;
        QTest::newRow("options skipped") << QStringList{"prog", "-x", "--verbose", "/d/c.png"}
                                         << std::optional<QString>("/d/c.png");
        // After "--" a leading dash no longer marks an option, so "-odd.png" counts as a relative
        // file name, whereas "-x" in the row above is skipped.
        QTest::newRow("after --, a dash name") << QStringList{"prog", "--", "-odd.png"}
                                               << std::optional<QString>(here + "/-odd.png");
        QTest::newRow("first of two") << QStringList{"prog", "/d/one.png", "/d/two.png"}
                                      << std::optional<QString>("/d/one.png");
        // The scheme is dropped and percent codes are decoded, so %20 becomes a space.
        QTest::newRow("file address") << QStringList{"prog", "file:///d/with%20space.avi"}
                                      << std::optional<QString>("/d/with space.avi");
        QTest::newRow("empty argument") << QStringList{"prog", ""} << none;
    }
    void fileArgument()
    {
        QFETCH(QStringList, arguments);
        QTEST(fileFromArguments(arguments), "file");
    }

    void namedPictureLoadsAsLoadWould()
    {
        const QString path = fixture.folder.filePath(QStringLiteral("named drop.png"));
        QVERIFY(cv::imwrite(path.toStdString(), cv::Mat(120, 160, CV_8UC1, cv::Scalar(90))));
        fixture.window->main_window_presenter->openFile(path);

        QCOMPARE(fixture.window->windowTitle(), QStringLiteral("Nembra Contact Angle v4.2.2 - named drop.png"));
        QCOMPARE(QString::fromStdString(fixture.window->session->contactRecord()->file_name), path);
        // An unset load_dir becomes an empty string here, which cannot equal the folder's path, so
        // the check fails instead of reading an empty optional.
        QCOMPARE(fixture.window->main_window_presenter->load_dir.value_or(QString()), fixture.folder.path());
        QCOMPARE(lastConsoleLine(*fixture.window).text, QStringLiteral("Load Complete"));
    }

    void badFileGetsTheSameLineAsLoad_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // empty: no such file
        QTest::newRow("text named .png") << "notes.png" << QByteArray("not a picture\n");
        QTest::newRow("missing video") << "gone.avi" << QByteArray();
        QTest::newRow("other type") << "notes.txt" << QByteArray("text\n");
    }
    void badFileGetsTheSameLineAsLoad()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString path = fixture.folder.filePath(name);
        if (!content.isEmpty()) {
            // The file object ends with this block, which closes it and flushes the content to
            // disk before the window reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        MainWindow& window = *fixture.window;
        // Taken before both attempts, because a file that fails to load must leave the title as it
        // was.
        const QString title = window.windowTitle();

        // The answer has to be waiting before the trigger, since the console line is read as soon
        // as the trigger returns.
        fixture.dialogs->answerPath(path);
        window.load_action->trigger();
        const ConsoleLine byLoad = lastConsoleLine(window);
        window.main_window_presenter->openFile(path);
        const ConsoleLine byName = lastConsoleLine(window);

        QCOMPARE(byLoad.colour, CONSOLE_RED);
        QVERIFY2(byLoad.text.contains(name) || byLoad.text == QLatin1String("Not acceptable file type"),
                 qPrintable(byLoad.text));
        QCOMPARE(byName.text, byLoad.text);
        QCOMPARE(byName.colour, byLoad.colour);
        QCOMPARE(window.windowTitle(), title);
        QFile::remove(path);
    }
};

QTEST_MAIN(CommandLineFileTest)
#include "command_line_file_test.moc"
