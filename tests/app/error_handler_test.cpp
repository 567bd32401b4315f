// SPDX-License-Identifier: GPL-3.0-or-later
// The log record format and the central handler of unhandled errors: an error that
// escapes a slot is logged with its trace and shown in the error dialog (or, in dev
// mode, only reported on standard error), and the application keeps working.
#include "gui/ErrorHandler.h"
#include "gui/Logging.h"
#include "support/ScriptedDialogs.h"
#include "support/UserFolders.h"
#include "util/Resources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

// AddressSanitizer intercepts the C++ runtime's __cxa_throw itself, so the program's
// own hook in front of it, which records the stack at the throw, does not run there.
#if defined(__SANITIZE_ADDRESS__)
#define NEMBRA_THROW_HOOK_REPLACED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NEMBRA_THROW_HOOK_REPLACED 1
#endif
#endif

// Throws from a slot that the event loop calls; exported so the trace names it.
class Thrower : public QObject {
    Q_OBJECT
public Q_SLOTS:
    Q_NEVER_INLINE void failInSlot();
};

void Thrower::failInSlot()
{
    throw std::runtime_error("the drop evaporated");
}

class ErrorHandlerTest : public QObject {
    Q_OBJECT
private:
    TemporaryUserFolders user;
    QTemporaryDir dir;
    QString logFile;

    QString readLog() const
    {
        QFile file(logFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Lets a queued call to a throwing slot run through the event dispatch.
    void throwThroughEventLoop()
    {
        Thrower thrower;
        QMetaObject::invokeMethod(&thrower, &Thrower::failInSlot, Qt::QueuedConnection);
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(user.activate());
        registerResources();
        logFile = dir.filePath(QStringLiteral("Nembra Contact Angle.log"));
        Logging::configure(logFile);
    }
    void init()
    {
        QFile::remove(logFile);
        ErrorHandler::setDevMode(false);
    }

    void recordFormat_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("record");
        QTest::newRow("info") << int(Logging::Level::Info) << "2024-05-02 14:03:11,512 [    INFO]: Saving configuration...";
        QTest::newRow("warning") << int(Logging::Level::Warning) << "2024-05-02 14:03:11,512 [ WARNING]: Saving configuration...";
        QTest::newRow("critical") << int(Logging::Level::Critical) << "2024-05-02 14:03:11,512 [CRITICAL]: Saving configuration...";
    }
    void recordFormat()
    {
        QFETCH(int, level);
        const QDateTime time(QDate(2024, 5, 2), QTime(14, 3, 11, 512));
        QTEST(Logging::formatRecord(time, Logging::Level(level), QStringLiteral("Saving configuration...")), "record");
    }

    void recordsAreAppended()
    {
        QVERIFY(Logging::write(Logging::Level::Info, QStringLiteral("first")));
        QVERIFY(Logging::write(Logging::Level::Warning, QStringLiteral("second\n  with a second line")));
        const QStringList lines = readLog().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 4); // three lines and the empty text after the last line end
        QVERIFY(lines[0].endsWith(QStringLiteral("[    INFO]: first")));
        QVERIFY(lines[1].endsWith(QStringLiteral("[ WARNING]: second")));
        QCOMPARE(lines[2], QStringLiteral("  with a second line"));
    }

    // The user's own data folder, not the shared temporary folder.
    void defaultLogPathIsInTheUserDataFolder()
    {
        QCOMPARE(Logging::defaultLogPath(), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                                + "/Nembra/Contact Angle/Nembra Contact Angle.log");
        QVERIFY(QFileInfo(Logging::defaultLogPath()).dir().exists());
    }

    void newLogIsReadableByTheUserAlone()
    {
        QVERIFY(Logging::write(Logging::Level::Info, QStringLiteral("first")));
        QCOMPARE(QFile::permissions(logFile),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }

    // A link planted where the log belongs is never followed: the write fails and the
    // file it points to stays as it was.
    void plantedLinkIsRefused()
    {
        const QString victim = dir.filePath(QStringLiteral("victim.txt"));
        QFile target(victim);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("keep");
        target.close();
        QVERIFY(QFile::link(victim, logFile));

        QVERIFY(!Logging::write(Logging::Level::Info, QStringLiteral("planted")));

        QVERIFY(QFileInfo(logFile).isSymLink());
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray("keep"));
        QFile::remove(victim);
    }

    void errorInSlotIsLoggedAndShown()
    {
        ScriptedDialogs dialogs;
        throwThroughEventLoop();

        // One CRITICAL record holding the whole trace.
        const QString log = readLog();
        static const QRegularExpression head(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} \\[CRITICAL\\]: "));
        QVERIFY2(head.match(log).hasMatch(), qPrintable(log));
        QCOMPARE(log.count(QStringLiteral("[CRITICAL]")), 1);
        QVERIFY2(log.contains(QStringLiteral("std::runtime_error: the drop evaporated")), qPrintable(log));

        QCOMPARE(dialogs.shown().size(), 1);
        const ScriptedDialogs::Shown& shown = dialogs.shown().first();
        QCOMPARE(shown.className, QStringLiteral("ErrorDialog"));
        QCOMPARE(shown.title, QStringLiteral("Nembra Contact Angle Error"));
        QCOMPARE(shown.icon, QMessageBox::Critical);
        QCOMPARE(shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(shown.text, QStringLiteral("Nembra Contact Angle has encountered an unexpected error.\n"
                                            "It has been logged in ")
                                 + logFile + QLatin1Char('.'));
        QVERIFY(shown.detailedText.endsWith(QStringLiteral("std::runtime_error: the drop evaporated\n")));
    }

    // The trace names the function that threw, in the log and in the dialog's details.
    void traceNamesTheThrowSite()
    {
#ifdef NEMBRA_THROW_HOOK_REPLACED
        QSKIP("AddressSanitizer replaces the C++ runtime's throw, so the hook that records the stack at the "
              "throw site is not called in this build");
#endif
        ScriptedDialogs dialogs;
        throwThroughEventLoop();
        const QString log = readLog();
        QVERIFY2(log.contains(QStringLiteral("Thrower::failInSlot")), qPrintable(log));
        QCOMPARE(dialogs.shown().size(), 1);
        QVERIFY(dialogs.shown().first().detailedText.contains(QStringLiteral("Thrower::failInSlot")));
    }

    void devModeOnlyReportsOnStandardError()
    {
        ScriptedDialogs dialogs;
        ErrorHandler::setDevMode(true);
        throwThroughEventLoop();
        QVERIFY(dialogs.shown().isEmpty());
        QVERIFY(!QFile::exists(logFile));
    }

    void devModeComesFromTheCommandLine()
    {
        QByteArray program("nembra"), flag("dev_mode");
        char* argv[] = {program.data(), flag.data()};
        ErrorHandler::install(2, argv);
        QVERIFY(ErrorHandler::devMode());
    }

    void applicationKeepsWorkingAfterAnError()
    {
        ScriptedDialogs dialogs;
        throwThroughEventLoop();
        QCOMPARE(dialogs.shown().size(), 1);

        QLineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QTest::keyClicks(&edit, QStringLiteral("still here"));
        QCOMPARE(edit.text(), QStringLiteral("still here"));
        bool ran = false;
        QMetaObject::invokeMethod(&edit, [&ran] { ran = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(ran);
    }
};

int main(int argc, char** argv)
{
    NembraApplication app(argc, argv);
    ErrorHandlerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "error_handler_test.moc"
