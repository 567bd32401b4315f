// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ScriptedDialogs.h"
#include "support/UserFolders.h"
#include "util/Defaults.h"
#include "util/HelperFunctions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>
#include <stdexcept>

// Checks the helpers for save paths, data and resource folders, file dialogs, filler widgets and
// web addresses against a real file system and settings store, both redirected to temporary
// places. Each test starts with a new temporary folder that holds one empty file, and tables name
// paths in it by placeholders, because the real path is unknown until the test runs. After each
// test the working directory and the web settings are put back, so tests do not depend on their
// order. Dialogs are answered from a queue that must be filled before the helper is called.
class HelperFunctionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void validSaveCheckResults_data();
    void validSaveCheckResults();
    void pathCreatableOnlyInAWritableFolder_data();
    void pathCreatableOnlyInAWritableFolder();
    void getPathToCreatesFolder_data();
    void getPathToCreatesFolder();
    void resourcePathJoinsPartsOntoDataFolder();
    void getFolderAnswers();
    void getFileNameAnswers();
    void createDummyPolicies_data();
    void createDummyPolicies();
    void webAddressesUseHostSetting_data();
    void webAddressesUseHostSetting();

private:
    // Replaces the placeholders <tmp>, <missing> and <file> by real paths of this test.
    QString resolve(QString folder) const;

    // The settings store and data folder that getPathTo creates, in a home folder of this
    // program's own.
    TemporaryUserFolders user;
    // Made anew for each test; dropping it deletes the folder with all that the test put there.
    std::unique_ptr<QTemporaryDir> tmp;
    QString startDir;
};

void HelperFunctionsTest::initTestCase()
{
    QVERIFY(user.activate());
    QStandardPaths::setTestModeEnabled(true);
    // Recorded before any test runs, because one of them changes the working directory of the
    // whole process.
    startDir = QDir::currentPath();
}

void HelperFunctionsTest::init()
{
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    // This file stands for a path that exists but is not a folder. It is closed when it goes out
    // of scope, so it stays behind empty. Nothing creates the name "missing".
    QFile file(tmp->filePath("plain.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void HelperFunctionsTest::cleanup()
{
    // The process must leave the temporary folder before it is deleted, as some systems refuse to
    // remove a current directory.
    QDir::setCurrent(startDir);
    // The settings outlive a single test, so a host stored by one table row would otherwise reach
    // the next, and the row that expects no setting would fail.
    QSettings(QStringLiteral("Nembra"), QStringLiteral("Contact Angle")).remove(WEB_SETTINGS_GROUP);
    tmp.reset();
}

QString HelperFunctionsTest::resolve(QString folder) const
{
    folder.replace("<tmp>", tmp->path());
    folder.replace("<missing>", tmp->filePath("missing"));
    folder.replace("<file>", tmp->filePath("plain.txt"));
    return folder;
}

void HelperFunctionsTest::validSaveCheckResults_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("error");

    // The same message is expected for each forbidden character, so it must match to the letter.
    const QString illegal = QStringLiteral("Specified file name not valid, cannot contain \\ / : * ? \" < > |");

    // The first failing check wins, so each row also breaks every later check.
    QTest::newRow("no folder, bad name") << "" << "a:b" << false << "No save directory specified";
    QTest::newRow("missing folder, no name") << "<missing>" << "" << false << "Specified save directory does not exist";
    QTest::newRow("folder is a file") << "<file>" << "x" << false << "Specified save directory does not exist";
    QTest::newRow("folder under a file") << "<file>/sub" << "x" << false << "Specified save directory does not exist";
    QTest::newRow("no name") << "<tmp>" << "" << false << "No file name specified";
    // One row for each of the nine forbidden characters, set in the middle of the name: the colon
    // gives "a:b".
    for (const QChar c : QStringLiteral("\\/:*?\"<>|"))
        QTest::addRow("name with %c", c.toLatin1()) << "<tmp>" << QStringLiteral("a%1b").arg(c) << false << illegal;
    // A dot is allowed although an extension is passed separately.
    QTest::newRow("name with dot") << "<tmp>" << "a.b" << true << "";
    // Characters outside ASCII and spaces are accepted; the check refuses certain characters
    // instead of listing the allowed ones.
    QTest::newRow("spaces and accents") << "<tmp>" << "Drop 1 - é" << true << "";
}

void HelperFunctionsTest::validSaveCheckResults()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QFETCH(QString, error);

    const SaveCheck check = validSaveCheck(resolve(folder), name, QStringLiteral("csv"));
    // The message is compared before the flag, so a failure shows which check answered and not
    // merely true against false.
    QCOMPARE(check.error, error);
    QCOMPARE(check.valid, valid);
}

// Whether a file can be created at a path: only in a folder that exists and may be written.
// A folder under a regular file can never exist, also for the superuser (who may write in
// any folder whatever its permissions), as whom the tests run.
void HelperFunctionsTest::pathCreatableOnlyInAWritableFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("creatable");
    QTest::newRow("writable folder") << "<tmp>/x.png" << true;
    QTest::newRow("missing folder") << "<missing>/x.png" << false;
    QTest::newRow("folder is a regular file") << "<file>/x.png" << false;
    QTest::newRow("folder under a regular file") << "<file>/sub/x.png" << false;
}

void HelperFunctionsTest::pathCreatableOnlyInAWritableFolder()
{
    QFETCH(QString, path);
    QFETCH(bool, creatable);
    // Asked before the file is opened below, since opening creates the file and would change what
    // is being asked.
    QCOMPARE(isPathCreatable(resolve(path)), creatable);
    // What the answer promises: the file can be made, or it cannot.
    QFile file(resolve(path));
    // Opening for writing creates the file but no missing folders, so it succeeds exactly where
    // the answer should be true.
    QCOMPARE(file.open(QIODevice::WriteOnly), creatable);
}

// Both ways of writing the leading separator must lead to the same path.
void HelperFunctionsTest::getPathToCreatesFolder_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("backslash") << "\\solvents.csv";
    QTest::newRow("slash") << "/solvents.csv";
}

void HelperFunctionsTest::getPathToCreatesFolder()
{
    QFETCH(QString, file);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QVERIFY(data.startsWith(user.path())); // never a real user's folder
    const QString folder = data + "/Nembra/Contact Angle";
    // Removes what an earlier row left, so that the folder found later was made by the call under
    // test. It deletes a whole tree, so the check of the location must stay above it.
    QDir(data + "/Nembra").removeRecursively();

    const QString path = getPathTo(file);

    // The expected path has a forward slash for both rows, so a leading backslash must be
    // converted and not kept as part of the name.
    QCOMPARE(path, folder + "/solvents.csv");
    QVERIFY(QFileInfo(folder).isDir());
    // The path is usable as it is.
    QFile out(path);
    // QFile does not create missing folders, so a successful open shows that the folder was there
    // already.
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.close();
    QVERIFY(QFileInfo::exists(folder + "/solvents.csv"));
}

void HelperFunctionsTest::resourcePathJoinsPartsOntoDataFolder()
{
    // The expected base is read back from QDir::currentPath and not taken from the temporary
    // folder, because the two can be spelt differently when a symbolic link is involved. cleanup
    // restores the old directory.
    QVERIFY(QDir::setCurrent(tmp->path()));
    const QString appDir = QCoreApplication::applicationDirPath();
    // Data files beside the executable win; otherwise the working directory is used.
    const QString base = QFileInfo(appDir + "/resources/image").isDir() ? appDir : QDir::currentPath();

    QCOMPARE(resourcePath("resources/image/ana-screen.png"), base + "/resources/image/ana-screen.png");
    // Parts may be QString or literals in one call, and each is joined with a single slash.
    QCOMPARE(resourcePath("resources", QStringLiteral("image"), "snapshot.png"), base + "/resources/image/snapshot.png");
    // Looks at the form of the path alone; the file need not exist.
    QVERIFY(QFileInfo(resourcePath("style.qss")).isAbsolute());
}

void HelperFunctionsTest::getFolderAnswers()
{
    ScriptedDialogs dialogs;
    QWidget parent;
    const QString existing = tmp->path();
    const QString oneLevel = tmp->filePath("new");
    // Neither "a" nor "a/b" exists, so reaching this folder would take two new levels.
    const QString twoLevels = tmp->filePath("a/b");

    // An empty path is what a file dialog returns when it is cancelled. The helper must report it
    // as no value, not as an empty folder name.
    dialogs.answerPath("");
    QCOMPARE(getFolder(&parent, "Save Directory", existing), std::nullopt);
    dialogs.answerPath(existing);
    QCOMPARE(getFolder(&parent, "Save Directory", existing), existing);
    dialogs.answerPath(oneLevel);
    QCOMPARE(getFolder(&parent, "Save Directory", existing), oneLevel);
    // The chosen folder did not exist before, so the helper must have created it.
    QVERIFY(QFileInfo(oneLevel).isDir());
    // Only one missing level is created; deeper paths fail loudly.
    dialogs.answerPath(twoLevels);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, getFolder(&parent, "Save Directory", existing));
    // After the exception the chosen folder must not be there either.
    QVERIFY(!QFileInfo::exists(twoLevels));

    // One dialog for each of the four calls, including the one that throws: the folder is checked
    // after the user has answered.
    QCOMPARE(dialogs.shown().size(), 4);
    const ScriptedDialogs::Shown& first = dialogs.shown().first();
    QCOMPARE(first.kind, ScriptedDialogs::Kind::ExistingDirectory);
    QCOMPARE(first.title, QStringLiteral("Save Directory"));
    // The start folder and the parent must reach the dialog unchanged.
    QCOMPARE(first.directory, existing);
    QCOMPARE(first.parent, &parent);
}

void HelperFunctionsTest::getFileNameAnswers()
{
    ScriptedDialogs dialogs;
    const QString filter = QStringLiteral("CSV (Comma delimited) (*.csv)");

    dialogs.answerPath("");
    // A cancelled save dialog gives no choice at all, rather than one with an empty path.
    QCOMPARE(getFileName(nullptr, "Save Analysis", tmp->path(), filter).has_value(), false);

    // The second argument plays the filter picked in the dialog, which the helper hands back along
    // with the path.
    dialogs.answerPath(tmp->filePath("run.csv"), filter);
    const std::optional<FileChoice> choice = getFileName(nullptr, "Save Analysis", tmp->path(), filter);
    QVERIFY(choice.has_value());
    QCOMPARE(choice->path, tmp->filePath("run.csv"));
    QCOMPARE(choice->filter, filter);

    // The last entry belongs to the accepted dialog; the cancelled one came before it.
    const ScriptedDialogs::Shown& shown = dialogs.shown().last();
    QCOMPARE(shown.kind, ScriptedDialogs::Kind::SaveFileName);
    QCOMPARE(shown.title, QStringLiteral("Save Analysis"));
    QCOMPARE(shown.directory, tmp->path());
    QCOMPARE(shown.filter, filter);
}

// Each direction has its own flag: true must give Expanding and false Minimum. The mixed rows
// would expose swapped flags.
void HelperFunctionsTest::createDummyPolicies_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("expandX");
    QTest::addColumn<bool>("expandY");
    QTest::addColumn<QSizePolicy::Policy>("horizontal");
    QTest::addColumn<QSizePolicy::Policy>("vertical");

    QTest::newRow("defaults, three") << 3 << true << true << QSizePolicy::Expanding << QSizePolicy::Expanding;
    QTest::newRow("height only") << 1 << false << true << QSizePolicy::Minimum << QSizePolicy::Expanding;
    QTest::newRow("width only") << 2 << true << false << QSizePolicy::Expanding << QSizePolicy::Minimum;
    QTest::newRow("neither") << 1 << false << false << QSizePolicy::Minimum << QSizePolicy::Minimum;
    // With no widgets the loop over the result is skipped, so this row checks just that the list
    // is empty; its policies are not used.
    QTest::newRow("none requested") << 0 << true << true << QSizePolicy::Expanding << QSizePolicy::Expanding;
}

void HelperFunctionsTest::createDummyPolicies()
{
    QFETCH(int, n);
    QFETCH(bool, expandX);
    QFETCH(bool, expandY);
    QFETCH(QSizePolicy::Policy, horizontal);
    QFETCH(QSizePolicy::Policy, vertical);

    const QList<QWidget*> widgets = createDummy(n, expandX, expandY);
    QCOMPARE(widgets.size(), n);
    for (QWidget* widget : widgets) {
        QCOMPARE(widget->sizePolicy().horizontalPolicy(), horizontal);
        QCOMPARE(widget->sizePolicy().verticalPolicy(), vertical);
        // Without a parent nothing else deletes the widgets, so they belong to the caller.
        QCOMPARE(widget->parent(), nullptr);
        QCOMPARE(widgets.count(widget), 1); // each a new widget
    }
    // Relies on each pointer occurring once in the list, as checked above; a repeated one would be
    // deleted twice.
    qDeleteAll(widgets);
}

// An invalid QVariant stands for a setting that is not there, which is different from an empty
// one.
void HelperFunctionsTest::webAddressesUseHostSetting_data()
{
    QTest::addColumn<QVariant>("host");
    QTest::addColumn<QString>("update");
    QTest::addColumn<QString>("download");

    // The addresses expected when no usable host is set. The path and the fragment are the same in
    // all rows; just the host part may change.
    const QString fallbackUpdate =
        "https://www.nembra.example/nembra-downloads/software/contact-angle-goniometer/version.txt";
    const QString fallbackDownload = "https://www.nembra.example/pages/software-drivers#Contact-Angle";

    QTest::newRow("unset") << QVariant() << fallbackUpdate << fallbackDownload;
    QTest::newRow("host") << QVariant("updates.example.org")
                          << "https://updates.example.org/nembra-downloads/software/contact-angle-goniometer/version.txt"
                          << "https://updates.example.org/pages/software-drivers#Contact-Angle";
    // Spaces around the host are dropped and the port is kept.
    QTest::newRow("host and port") << QVariant(" mirror.example.org:8443 ")
                                   << "https://mirror.example.org:8443/nembra-downloads/software/"
                                      "contact-angle-goniometer/version.txt"
                                   << "https://mirror.example.org:8443/pages/software-drivers#Contact-Angle";
    // Anything beyond a host would redirect the request elsewhere: ignored.
    QTest::newRow("with path") << QVariant("evil.example/x?y=1") << fallbackUpdate << fallbackDownload;
    // A scheme in the setting must not replace https, so the whole value is ignored rather than
    // trimmed to its host.
    QTest::newRow("with scheme") << QVariant("http://plain.example") << fallbackUpdate << fallbackDownload;
    QTest::newRow("with user") << QVariant("me@host.example") << fallbackUpdate << fallbackDownload;
}

void HelperFunctionsTest::webAddressesUseHostSetting()
{
    QFETCH(QVariant, host);
    QFETCH(QString, update);
    QFETCH(QString, download);

    // These names must match those in cleanup, or the values written here would stay for the next
    // row.
    QSettings settings(QStringLiteral("Nembra"), QStringLiteral("Contact Angle"));
    QVERIFY(settings.fileName().startsWith(user.path())); // never a real user's settings
    settings.beginGroup(WEB_SETTINGS_GROUP);
    // The unset row writes nothing and relies on cleanup having removed the group after the row
    // before.
    if (host.isValid()) {
        // Both keys get the same host, so a single row covers the update address and the download
        // page.
        settings.setValue(UPDATE_HOST_KEY, host);
        settings.setValue(DOWNLOAD_HOST_KEY, host);
    }
    settings.endGroup();
    // Writes the values out before the helpers run, as they read the settings through an object of
    // their own.
    settings.sync();

    QCOMPARE(remoteUpdateUrl().toString(), update);
    QCOMPARE(downloadPage().toString(), download);
}

QTEST_MAIN(HelperFunctionsTest)
#include "helper_functions_test.moc"
