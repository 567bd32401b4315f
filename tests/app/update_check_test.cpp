// SPDX-License-Identifier: GPL-3.0-or-later
// The update check: version numbers and the version file, then whole checks against a
// local HTTPS server (what the console says, which notice shows), the start-up
// variant, the time limit, and the notice's button and check box.
#include "presenters/MainWindowPresenter.h"
#include "util/Defaults.h"
#include "util/VersionFetch.h"
#include "util/VersionNumber.h"
#include "views/NembraUpdaterView.h"
#include "support/AnalysisViewHelpers.h"
#include "support/ConsoleLines.h"
#include "support/LocalHttpsServer.h"
#include "support/UserFolders.h"

#include <QDesktopServices>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

Q_DECLARE_METATYPE(std::optional<QString>)

using analysis_view_test::WindowFixture;

namespace {

// `text` in UTF-16, with or without a byte-order mark, in either byte order.
QByteArray utf16(const QString& text, bool mark, bool big_endian)
{
    QByteArray bytes;
    // The explicit length of 2 makes these raw bytes; the mark is U+FEFF written in the chosen
    // byte order.
    if (mark)
        bytes += big_endian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (const QChar c : text) {
        // Splits one UTF-16 unit into its bytes: "4" is U+0034, so high is 0x00 and low is 0x34,
        // giving 34 00 in little-endian and 00 34 in big-endian order.
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        // The length of 1 is needed because either byte may be zero, which a null-terminated read
        // would drop.
        bytes += big_endian ? QByteArray{&high, 1} + QByteArray{&low, 1} : QByteArray{&low, 1} + QByteArray{&high, 1};
    }
    return bytes;
}

// A version file of exactly `size` bytes: mark, text, then spaces (which the check trims).
QByteArray padded(const QString& text, int size)
{
    QByteArray bytes = utf16(text, true, false);
    // Each space adds two bytes, so `size` must be even to be met exactly. For "v9.0.0" and 1024,
    // the mark and text take 14 bytes and 505 spaces fill the rest. Text already longer than
    // `size` is left uncut.
    while (bytes.size() < size)
        bytes += utf16(QStringLiteral(" "), false, false);
    return bytes;
}

// Receives what the program asks the web browser to open.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this by its name as a string, so it must stay a slot that takes one
    // QUrl.
    void openUrl(const QUrl& url) { opened << url; }
};

} // namespace

class UpdateCheckTest : public QObject {
    Q_OBJECT
private:
    TemporaryUserFolders user; // outlives the window
    WindowFixture fixture;
    LocalHttpsServer server;
    // QDesktopServices holds this object as its https handler, so cleanupTestCase unsets the
    // handler while the object still exists.
    BrowserStandIn browser;

    MainWindowPresenter* presenter() const { return fixture.window->main_window_presenter; }

    // Runs a check and waits until it has ended.
    void check(bool startup)
    {
        presenter()->checkForUpdates(startup);
        // The macro keeps the event loop running, which the network reply needs. 15 s is longer
        // than the 10000 ms limit that the silent-server test puts back, so a check that runs to
        // that limit still ends within the wait.
        QTRY_VERIFY_WITH_TIMEOUT(!presenter()->version_fetch, 15000);
    }
    void closeNotice()
    {
        if (presenter()->update_view)
            presenter()->update_view->close();
        // Waits rather than testing once, because the pointer may clear only after the event loop
        // has run.
        QTRY_VERIFY(!presenter()->update_view);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before the window starts and before any setting is written, so that both use the
        // temporary user folders.
        QVERIFY(user.activate());
        QVERIFY(fixture.startWindow());
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        QSettings settings(QStringLiteral("Nembra"), QStringLiteral("Contact Angle"));
        // The server must already be running here, since its host goes into the settings. The
        // window has also started by now, so the tests rely on the host being read when a check
        // runs.
        settings.setValue(WEB_SETTINGS_GROUP + QLatin1Char('/') + UPDATE_HOST_KEY, server.host());
        settings.setValue(WEB_SETTINGS_GROUP + QLatin1Char('/') + DOWNLOAD_HOST_KEY, QStringLiteral("downloads.test"));
        presenter()->update_ssl_configuration = server.clientConfiguration();
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "openUrl");
    }
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        fixture.stopWindow();
    }
    void cleanup()
    {
        // Runs after every data row too. An application-modal notice left open would block input
        // to the window in the next test.
        closeNotice();
        fixture.window->update_on_startup_action->setChecked(true);
        // Resets every reply field, so a redirect target or the silent flag from one test cannot
        // reach the next, and tests need to set only what differs from the defaults.
        server.reply = {};
    }

    void versionComparison_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        // The exact result of compareVersions(a, b): -1, 0 or 1, not just a value of that sign.
        QTest::addColumn<int>("order");
        QTest::newRow("same release") << "4.2.2" << "4.2.2" << 0;
        QTest::newRow("missing trailing part counts as 0") << "4.3" << "4.3.0" << 0;
        // As text, "4.10.0" would sort before "4.9.9" because "1" precedes "9"; as numbers, 10 is
        // above 9.
        QTest::newRow("numbers, not text") << "4.10.0" << "4.9.9" << 1;
        QTest::newRow("leading zeros") << "4.03" << "4.3" << 0;
        // Neither second part fits in 64 bits, and a text comparison would give the opposite
        // order, so the parts have to be compared as numbers of unlimited length.
        QTest::newRow("longer than 64 bits") << "4.100000000000000000001" << "4.99999999999999999999" << 1;
        QTest::newRow("newer minor") << "4.3.0" << "4.2.2" << 1;
        QTest::newRow("older patch") << "4.2.1" << "4.2.2" << -1;
        QTest::newRow("extra part above 0") << "4.2.2.1" << "4.2.2" << 1;
        QTest::newRow("candidate before release") << "4.3.0rc1" << "4.3.0" << -1;
        QTest::newRow("candidate after older release") << "4.3.0rc1" << "4.2.2" << 1;
        QTest::newRow("alpha before beta") << "4.3.0a2" << "4.3.0b1" << -1;
        QTest::newRow("beta before candidate") << "4.3.0b9" << "4.3.0rc1" << -1;
        QTest::newRow("pre-release numbers") << "4.3.0rc2" << "4.3.0rc10" << -1;
        QTest::newRow("post-release after release") << "4.3.0.post1" << "4.3.0" << 1;
        QTest::newRow("development before alpha") << "4.3.0.dev1" << "4.3.0a1" << -1;
        // Case and the separators around the pre-release tag make no difference to the order.
        QTest::newRow("spellings of a candidate") << "4.3.0-RC.1" << "4.3.0rc1" << 0;
    }
    void versionComparison()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const auto x = VersionNumber::parse(a);
        const auto y = VersionNumber::parse(b);
        QVERIFY(x && y);
        QCOMPARE(compareVersions(*x, *y), order);
        // Swapping the arguments must flip the sign, so each row also covers the opposite
        // direction.
        QCOMPARE(compareVersions(*y, *x), -order);
    }

    void notVersions_data()
    {
        QTest::addColumn<QString>("text");
        // Covers empty parts, a leading or trailing dot, a space, a comma and a dangling
        // separator. The quotes in the row name keep the empty text visible in the test output.
        for (const char* text : {"", "latest", "4..3", "4.3.", ".4.3", "4.3 beta", "4,3", "4.3.0-", "four"})
            QTest::addRow("\"%s\"", text) << QString::fromLatin1(text);
    }
    void notVersions()
    {
        QFETCH(QString, text);
        QVERIFY(!VersionNumber::parse(text));
    }

    void versionFile_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<QString>>("shown"); // nothing: refused
        QTest::addColumn<QString>("number");                // equal to the version read
        const auto le = [](const char* text) { return utf16(QString::fromLatin1(text), false, false); };
        // Dashes become dots in the text that is shown, while the leading "v" stays there and is
        // left out of the number.
        QTest::newRow("mark, little-endian, dashes") << utf16("v4-3-0", true, false) << std::optional<QString>("v4.3.0") << "4.3.0";
        QTest::newRow("mark, big-endian") << utf16("4.3.1", true, true) << std::optional<QString>("4.3.1") << "4.3.1";
        QTest::newRow("no mark: little-endian") << le("4.2.2") << std::optional<QString>("4.2.2") << "4.2.2";
        QTest::newRow("white space around") << utf16(" v4.3.0\r\n", true, false) << std::optional<QString>("v4.3.0") << "4.3";
        QTest::newRow("v at both ends") << le("vv4.3v") << std::optional<QString>("vv4.3v") << "4.3.0";
        // Without a mark the bytes are read as little-endian, so 00 34 becomes U+3400 instead of
        // "4" and no version is found.
        QTest::newRow("no mark, big-endian") << utf16("4.3.0", false, true) << std::optional<QString>() << "";
        QTest::newRow("odd byte count") << le("4.3.0") + '\0' << std::optional<QString>() << "";
        // After the mark come "4" and the unit 0xD800, a high surrogate with no partner. The
        // literal is split so that the hex escape before "4" does not take it in as another digit,
        // and the length of 6 keeps the zero bytes.
        QTest::newRow("unpaired surrogate") << QByteArray("\xFF\xFE" "4\0" "\x00\xD8", 6) << std::optional<QString>() << "";
        QTest::newRow("empty") << QByteArray() << std::optional<QString>() << "";
        QTest::newRow("text") << le("Page not found") << std::optional<QString>() << "";
    }
    void versionFile()
    {
        QFETCH(QByteArray, body);
        QFETCH(std::optional<QString>, shown);
        QFETCH(QString, number);
        // A refused file has to throw, so there is no result to compare afterwards.
        if (!shown) {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, readVersionFile(body));
            return;
        }
        const PublishedVersion read = readVersionFile(body);
        QCOMPARE(read.text, *shown);
        QCOMPARE(compareVersions(read.number, *VersionNumber::parse(number)), 0);
    }

    void check_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("contentLength");
        QTest::addColumn<bool>("redirectToPlain");
        QTest::addColumn<bool>("startup");
        QTest::addColumn<QString>("consoleLine"); // the newest console line afterwards
        QTest::addColumn<QString>("notice");      // the notice's text; empty: no notice
        QTest::addColumn<bool>("download");
        QTest::addColumn<bool>("dontShow");

        const QString checking = QStringLiteral("Checking for updates...");
        const QString error = QStringLiteral("Update Error.");
        const QByteArray newer = utf16("v4-3-0", true, false);
        // 4.2.2 counts as the running version: it gives "up to date" here, whereas 4.3.0 gives a
        // notice with a download button.
        const QByteArray same = utf16("4.2.2", true, false);
        QTest::newRow("newer, manual") << 200 << newer << true << false << false << checking
                                       << "Nembra Contact Angle v4.3.0 found." << true << false;
        QTest::newRow("newer, start-up") << 200 << newer << true << false << true << checking
                                         << "Nembra Contact Angle v4.3.0 found." << true << true;
        QTest::newRow("same, manual") << 200 << same << true << false << false << checking << "Software up to date."
                                      << false << false;
        // Differs from the manual row only in the notice: a start-up check that finds nothing
        // newer shows none, though it still writes its console line.
        QTest::newRow("same, start-up") << 200 << same << true << false << true << checking << "" << false << false;
        QTest::newRow("older, manual") << 200 << utf16("4.1", false, false) << true << false << false << checking
                                       << "Software up to date." << false << false;
        QTest::newRow("big-endian without mark") << 200 << utf16("4.3.0", false, true) << true << false << false
                                                 << error << "" << false << false;
        QTest::newRow("not a version") << 200 << utf16("latest", true, false) << true << false << false << error << ""
                                       << false << false;
        // The body holds a valid newer version, so only the status can cause the error.
        QTest::newRow("HTTP 404") << 404 << newer << true << false << false << error << "" << false << false;
        QTest::newRow("redirect to plain HTTP") << 302 << QByteArray() << true << true << false << error << "" << false
                                                << false;
        // A newer version padded past 1 KiB: read whole, it would be found.
        QTest::newRow("over 1 KiB, announced") << 200 << padded("v9.0.0", 1026) << true << false << false << error
                                               << "" << false << false;
        // With no length announced, the limit has to be applied to the bytes as they arrive.
        QTest::newRow("over 1 KiB, unannounced") << 200 << padded("v9.0.0", 4000) << false << false << false << error
                                                 << "" << false << false;
        // The limit is inclusive: 1024 bytes are accepted, while 1026, one UTF-16 unit more, are
        // refused above.
        QTest::newRow("exactly 1 KiB") << 200 << padded("v9.0.0", 1024) << false << false << false << checking
                                       << "Nembra Contact Angle v9.0.0 found." << true << false;
    }
    void check()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, contentLength);
        QFETCH(bool, redirectToPlain);
        QFETCH(bool, startup);
        QFETCH(QString, consoleLine);
        QFETCH(QString, notice);

        server.reply.status = status;
        server.reply.body = body;
        server.reply.content_length = contentLength;
        if (redirectToPlain)
            server.reply.location = server.plainUrl();
        // The server counts over all tests, so the count is taken just before the check; one more
        // afterwards means exactly one request was made.
        const int requests = server.requests;
        check(startup);

        QCOMPARE(server.requests, requests + 1);
        const ConsoleLine line = lastConsoleLine(*fixture.window);
        QCOMPARE(line.text, consoleLine);
        // An invalid QColor stands for a line with no colour of its own; only the error line is
        // red.
        QCOMPARE(line.colour, consoleLine == QLatin1String("Update Error.") ? CONSOLE_RED : QColor());
        if (redirectToPlain)
            QCOMPARE(server.plain_connections, 0);
        NembraUpdaterView* view = presenter()->update_view;
        QCOMPARE(view != nullptr, !notice.isEmpty());
        if (!view)
            return;
        // Must hold before the button and check box are examined, because a child widget reports
        // itself visible only when its window is.
        QVERIFY(view->isVisible());
        QCOMPARE(view->windowModality(), Qt::ApplicationModal);
        QCOMPARE(view->software_found_label->text(), notice);
        QTEST(view->download_button->isVisible(), "download");
        QTEST(view->dont_show_again_checkbox->isVisible(), "dontShow");
    }

    void startupCheckSwitchedOff()
    {
        fixture.window->update_on_startup_action->setChecked(false);
        server.reply.body = utf16("v9.0.0", true, false);
        // A known last line proves that the check wrote nothing; otherwise a line from an earlier
        // test could be mistaken for its output.
        fixture.window->console->updateConsole(QStringLiteral("marker"));
        const int requests = server.requests;
        presenter()->checkForUpdates(true);
        QVERIFY(!presenter()->version_fetch);
        // Leaves time for a request sent late to reach the server before the count is compared.
        QTest::qWait(200);
        QCOMPARE(server.requests, requests);
        QCOMPARE(lastConsoleLine(*fixture.window).text, QStringLiteral("marker"));
        QVERIFY(!presenter()->update_view);
    }

    void silentServerTimesOutWhileTheWindowResponds()
    {
        server.reply.silent = true;
        presenter()->update_timeout_ms = 600;
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(20);
        presenter()->checkForUpdates(false);
        // The check returns at once and the event loop goes on while it waits.
        QCOMPARE(lastConsoleLine(*fixture.window).text, QStringLiteral("Checking for updates..."));
        QTRY_VERIFY_WITH_TIMEOUT(!presenter()->version_fetch, 10000);
        // cleanup does not restore this limit, so it is put back before the remaining assertions,
        // which can leave the test early.
        presenter()->update_timeout_ms = 10000;
        // A 20 ms timer can fire about 30 times in 600 ms. Asking for 10 allows for a slow
        // machine, yet a check that blocked the event loop would fall well short.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        const ConsoleLine line = lastConsoleLine(*fixture.window);
        QCOMPARE(line.text, QStringLiteral("Update Error."));
        QCOMPARE(line.colour, CONSOLE_RED);
        QVERIFY(!presenter()->update_view);
    }

    void dontShowOnStartupSwitchesTheHelpMenuOption()
    {
        server.reply.body = utf16("v4.3.0", true, false);
        // Has to be a start-up check, since the notice of a manual one hides the check box.
        check(true);
        NembraUpdaterView* view = presenter()->update_view;
        QVERIFY(view);
        QAction* option = fixture.window->update_on_startup_action;
        QVERIFY(option->isChecked());
        view->dont_show_again_checkbox->click();
        QVERIFY(!option->isChecked());
        view->dont_show_again_checkbox->click();
        QVERIFY(option->isChecked());
    }

    void downloadOpensTheDownloadPageAndCloses()
    {
        server.reply.body = utf16("v4.3.0", true, false);
        check(false);
        QVERIFY(presenter()->update_view);
        browser.opened.clear();
        presenter()->update_view->download_button->click();
        QCOMPARE(browser.opened,
                 QList<QUrl>{QUrl(QStringLiteral("https://downloads.test/pages/software-drivers#Contact-Angle"))});
        QTRY_VERIFY(!presenter()->update_view);
    }

    void newNoticeReplacesThePreviousOne()
    {
        server.reply.body = utf16("4.2.2", true, false);
        check(false);
        // A QPointer turns null when its object is destroyed, so the wait below proves that the
        // first notice was deleted, not merely hidden.
        QPointer<NembraUpdaterView> first = presenter()->update_view;
        QVERIFY(first);
        check(false);
        QTRY_VERIFY(!first);
        QVERIFY(presenter()->update_view);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT classes are defined in this source file.
QTEST_MAIN(UpdateCheckTest)
#include "update_check_test.moc"
