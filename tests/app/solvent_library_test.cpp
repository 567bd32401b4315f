// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ScriptedDialogs.h"
#include "presenters/PendantDropPresenter.h"
#include "util/HelperFunctions.h"
#include "util/Resources.h"
#include "views/PendantDropSettingsView.h"
#include "widgets/DualInputDialog.h"
#include "widgets/EditableDropDown.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Drives a real PendantDropSettingsView and its presenter against a solvents.csv on disk, then
// compares the chooser, the density box, the console lines and the bytes of the file. init() gives
// each test and each data row a fresh home folder, so what one test saves cannot reach the next.
// Panel loads the library in its constructor, so a test that needs a particular file writes it
// before creating the Panel. Dialogs are answered by ScriptedDialogs, and an answer has to be
// queued before the step that opens the dialog. Tests with a _data slot run once per row.
const QByteArray kBuiltInFile = "Acetone,0.791\r\nChlorobenzene,1.11\r\nChloroform,1.48\r\nEthanol,0.789\r\n"
                                "Glycerol,1.261\r\nIsopropanol,0.785\r\nToluene,0.865\r\nWater,0.998\r\n";
// Same order as the rows of kBuiltInFile, and the two must change together. Several checks also
// rely on positions: Acetone (0.791) is the first entry and Water the last of eight.
const QStringList kBuiltInNames{"Acetone", "Chlorobenzene", "Chloroform", "Ethanol",
                                "Glycerol", "Isopropanol", "Toluene", "Water"};

// The colour tells the kinds of message apart: a refused deletion is sent with an empty colour,
// while load and save problems are sent with "r".
struct ConsoleLine {
    QString message;
    QString colour;
};

// The panel as the application builds it, with the console lines it sends.
struct Panel {
    PendantDropSettingsView view{nullptr};
    QList<ConsoleLine> console;

    Panel()
    {
        // Connected before loadSolvents(), because loading itself can report skipped lines and
        // these would otherwise be lost. The lambda appends to this Panel's own list, so the Panel
        // has to stay at one address.
        QObject::connect(view.pendant_drop_presenter, &PendantDropPresenter::consoleMessage,
                         [this](const QString& message, const QString& colour) { console << ConsoleLine{message, colour}; });
        view.loadSolvents();
    }

    // Read from the presenter's rows, not from the chooser, so the separator, "Custom" and "+ Add
    // new" do not appear and duplicate names are kept.
    QStringList names() const
    {
        QStringList list;
        for (const QStringList& row : view.pendant_drop_presenter->solventRows())
            list << row.value(0);
        return list;
    }
    QStringList consoleMessages() const
    {
        QStringList list;
        for (const ConsoleLine& line : console)
            list << line.message;
        return list;
    }
    // The user picks an entry of the chooser.
    void choose(const QString& text)
    {
        // Setting the text from code does not raise textActivated, which Qt sends for a user's
        // choice, so the signal is emitted by hand afterwards. For "+ Add new" the dialog runs
        // inside that emit: its answer must already be queued, and the results can be checked as
        // soon as choose() returns.
        view.drop_density_combo_box->setCurrentText(text);
        Q_EMIT view.drop_density_combo_box->textActivated(text);
    }
};

// Worked out on each call and not cached, because init() changes HOME between tests.
QString libraryPath() { return getPathTo(QStringLiteral("\\solvents.csv")); }

// The "<missing>" marker keeps a file that cannot be opened distinct from an empty one, so
// comparing with an empty byte array cannot pass by accident.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces the whole library, as WriteOnly truncates the file. Call it before creating a Panel,
// which reads the file while it is constructed.
void writeLibrary(const QByteArray& bytes)
{
    QFile file(libraryPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Fills the add dialog and presses one of its buttons.
std::function<int(QDialog&)> fillAddDialog(const QString& name, double density, bool pressOk)
{
    // Captures by value because the function runs later, when the dialog opens, and `name` is only
    // a reference to the caller's string. Clicking a disabled button does nothing, so with OK
    // disabled the result stays at QDialog's initial 0, which counts as rejected.
    return [=](QDialog& dialog) {
        // The cast to a reference throws if some other kind of dialog opens, so the wrong dialog
        // cannot be filled in silently.
        auto& add = dynamic_cast<DualInputDialog&>(dialog);
        add.name_line_edit->setText(name);
        add.density_spinbox->setValue(density);
        (pressOk ? add.ok_button : add.cancel_button)->click();
        return dialog.result();
    };
}

} // namespace

class SolventLibraryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void firstRunWritesBuiltInLibrary();
    void formDefaults_data();
    void formDefaults();
    void addSolvent_data();
    void addSolvent();
    void addCancelled_data();
    void addCancelled();
    void chooseSolventAndCustom();
    void deleteSolvent_data();
    void deleteSolvent();
    void refusedDeletions_data();
    void refusedDeletions();
    void duplicateNames();
    void loadFile_data();
    void loadFile();
    void saveFailureIsReported();
    void deleteIconInThemeColour();

private:
    // Owns the current test's home folder. Assigning a new one in init() deletes the previous
    // folder with its contents.
    std::unique_ptr<QTemporaryDir> home;
};

void SolventLibraryTest::initTestCase()
{
    // Has to come before any path is looked up, so that the standard locations are the test ones
    // from the start.
    QStandardPaths::setTestModeEnabled(true);
    registerResources();
}

// Every test gets a home folder of its own, so the per-user data folder starts empty.
void SolventLibraryTest::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    // HOME has to change before a view is built, since the library path follows from it. The check
    // below proves that it did: when init() fails, Qt Test does not run the test function, so a
    // library outside the temporary folder is not touched.
    qputenv("HOME", home->path().toLocal8Bit());
    QVERIFY(libraryPath().startsWith(home->path()));
}

void SolventLibraryTest::firstRunWritesBuiltInLibrary()
{
    QVERIFY(!QFileInfo::exists(libraryPath()));
    ScriptedDialogs dialogs;
    Panel panel;

    QCOMPARE(readAll(libraryPath()), kBuiltInFile);
    QCOMPARE(panel.names(), kBuiltInNames);
    EditableDropDown* box = panel.view.drop_density_combo_box;
    // Eight solvents at 0 to 7, the separator at 8, "Custom" at 9 and "+ Add new" at 10.
    QCOMPARE(box->count(), 11);
    for (int i = 0; i < 8; ++i)
        QCOMPARE(box->itemText(i), kBuiltInNames.at(i));
    // QComboBox marks a separator with this accessible description, and that is how one is told
    // from an ordinary entry.
    QCOMPARE(box->itemData(8, Qt::AccessibleDescriptionRole).toString(), QStringLiteral("separator"));
    QCOMPARE(box->itemText(9), QStringLiteral("Custom"));
    QCOMPARE(box->itemText(10), QStringLiteral("+ Add new"));
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(panel.view.drop_density_spinbox->value(), 0.791);
    QVERIFY(panel.console.isEmpty());
    QVERIFY(dialogs.shown().isEmpty());
}

void SolventLibraryTest::formDefaults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("value");

    // A spin box rounds a value to the decimals it has when the value is set, and Qt's default is
    // two. Set too early, 0.00126 would become 0.0 and the 0.0998 below would become 0.1.
    QTest::newRow("air density") << "air_density_spinbox" << 5 << 99.99 << 0.00001 << 0.00126;
    QTest::newRow("diameter") << "diameter_spinbox" << 3 << 99.99 << 0.001 << 10.0;
    QTest::newRow("mm per pixel") << "mm_per_pixel_spinbox" << 4 << 99.99 << 1.0 << 0.0998;
    QTest::newRow("drop density") << "drop_density_spinbox" << 3 << 10000.0 << 0.001 << 1.0;
}

// The initial values survive the decimals they are shown with.
void SolventLibraryTest::formDefaults()
{
    QFETCH(QString, name);
    QFETCH(int, decimals);
    QFETCH(double, maximum);
    QFETCH(double, step);
    QFETCH(double, value);

    // Built without Panel, so loadSolvents() is not called and the drop density still shows its
    // initial 1.0 instead of Acetone's 0.791. The boxes are found by object name, so renaming one
    // breaks its row.
    PendantDropSettingsView view(nullptr);
    auto* box = view.findChild<QDoubleSpinBox*>(name);
    QVERIFY(box);
    QCOMPARE(box->decimals(), decimals);
    QCOMPARE(box->minimum(), 0.0);
    QCOMPARE(box->maximum(), maximum);
    QCOMPARE(box->singleStep(), step);
    QCOMPARE(box->value(), value);
    QCOMPARE(view.size(), QSize(300, 125));
}

void SolventLibraryTest::addSolvent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("density");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<double>("shown");

    // `line` is what the file must gain and `shown` what the density box displays. The file keeps
    // 1.1132 in full while the box, with three decimals, shows 1.113. A whole number is written
    // with one decimal (2.0), a name with a comma is put in quotes, and a quote inside a name is
    // doubled: 5" oil becomes "5"" oil".
    QTest::newRow("longest name") << "Ethylene glycol" << 1.1132 << QByteArray("Ethylene glycol,1.1132\r\n") << 1.113;
    QTest::newRow("whole density") << "Brine" << 2.0 << QByteArray("Brine,2.0\r\n") << 2.0;
    QTest::newRow("comma in name") << "Water, salty" << 1.025 << QByteArray("\"Water, salty\",1.025\r\n") << 1.025;
    QTest::newRow("quote in name") << "5\" oil" << 0.9 << QByteArray("\"5\"\" oil\",0.9\r\n") << 0.9;
    QTest::newRow("zero density") << "Vacuum" << 0.0 << QByteArray("Vacuum,0.0\r\n") << 0.0;
}

void SolventLibraryTest::addSolvent()
{
    QFETCH(QString, name);
    QFETCH(double, density);
    QFETCH(QByteArray, line);
    QFETCH(double, shown);

    ScriptedDialogs dialogs;
    {
        // The block destroys the first panel, so the one created after it can know the new solvent
        // only from the file.
        Panel panel;
        dialogs.answerWith(fillAddDialog(name, density, true));
        panel.choose(QStringLiteral("+ Add new"));

        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().className, QStringLiteral("DualInputDialog"));
        QCOMPARE(dialogs.shown().first().title, QStringLiteral("Add New Solvent"));
        QCOMPARE(readAll(libraryPath()), kBuiltInFile + line);
        // A new solvent goes after the eight built-in ones and before the separator, which takes
        // index 8 and moves "+ Add new" from 10 to 11.
        QCOMPARE(panel.view.drop_density_combo_box->currentIndex(), 8);
        QCOMPARE(panel.view.drop_density_combo_box->currentText(), name);
        QCOMPARE(panel.view.drop_density_combo_box->itemText(11), QStringLiteral("+ Add new"));
        QCOMPARE(panel.view.drop_density_spinbox->value(), shown);
        QVERIFY(panel.console.isEmpty());
    }

    // The next start reads the row back as one name and its density.
    Panel restarted;
    QCOMPARE(restarted.names(), kBuiltInNames + QStringList{name});
    QVERIFY(restarted.console.isEmpty());
    restarted.choose(name);
    QCOMPARE(restarted.view.drop_density_spinbox->value(), shown);
}

void SolventLibraryTest::addCancelled_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("pressOk");
    QTest::addColumn<bool>("closed");

    // `closed` means that no answer is queued, so the name and button of that row are not used.
    // The last two rows press OK and must still add nothing, one for a name of spaces and one for
    // a name the chooser already uses for its own entry.
    QTest::newRow("cancel pressed") << "Hexane" << false << false;
    QTest::newRow("dialog closed") << QString() << false << true;
    QTest::newRow("blank name, OK disabled") << "   " << true << false;
    QTest::newRow("name of a chooser entry") << "Custom" << true << false;
}

// Without a new solvent the first one becomes current again.
void SolventLibraryTest::addCancelled()
{
    QFETCH(QString, name);
    QFETCH(bool, pressOk);
    QFETCH(bool, closed);

    ScriptedDialogs dialogs;
    Panel panel;
    // Starts from the last solvent, so that ending at index 0 with 0.791 shows a real move back to
    // the first one and not a selection that never changed.
    panel.choose(QStringLiteral("Water"));
    QCOMPARE(panel.view.drop_density_spinbox->value(), 0.998);

    if (!closed)
        dialogs.answerWith(fillAddDialog(name, 1.5, pressOk));
    panel.choose(QStringLiteral("+ Add new"));

    QCOMPARE(dialogs.shown().size(), 1);
    QVERIFY(dialogs.allAnswersUsed());
    QCOMPARE(panel.view.drop_density_combo_box->currentIndex(), 0);
    QCOMPARE(panel.view.drop_density_spinbox->value(), 0.791);
    QCOMPARE(panel.names(), kBuiltInNames);
    QCOMPARE(readAll(libraryPath()), kBuiltInFile);
}

void SolventLibraryTest::chooseSolventAndCustom()
{
    ScriptedDialogs dialogs;
    Panel panel;
    QDoubleSpinBox* density = panel.view.drop_density_spinbox;

    panel.choose(QStringLiteral("Glycerol"));
    QCOMPARE(density->value(), 1.261);
    // 1.3 is the density of no built-in solvent, so finding it again after "Custom" shows that
    // this entry leaves the typed value alone.
    density->setValue(1.3);
    panel.choose(QStringLiteral("Custom"));
    QCOMPARE(density->value(), 1.3);
    // Choosing the same solvent again restores its density.
    panel.choose(QStringLiteral("Glycerol"));
    QCOMPARE(density->value(), 1.261);
    QVERIFY(dialogs.shown().isEmpty());
}

void SolventLibraryTest::deleteSolvent_data()
{
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("deleted");

    // The column holds an int, so the buttons are cast. In the "closed" row nothing is queued and
    // the 0 is not used; leaving the question unanswered must count as No.
    QTest::newRow("yes") << true << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << true << int(QMessageBox::No) << false;
    QTest::newRow("closed") << false << 0 << false;
}

void SolventLibraryTest::deleteSolvent()
{
    QFETCH(bool, answered);
    QFETCH(int, answer);
    QFETCH(bool, deleted);

    ScriptedDialogs dialogs;
    Panel panel;
    panel.choose(QStringLiteral("Water"));
    if (answered)
        dialogs.answer(answer);
    panel.view.delete_tool_button->click();

    QCOMPARE(dialogs.shown().size(), 1);
    const ScriptedDialogs::Shown& question = dialogs.shown().first();
    QCOMPARE(question.title, QStringLiteral("Delete solvent?"));
    QCOMPARE(question.text, QStringLiteral("Are you sure you want to delete this solvent: Water"));
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);

    if (deleted) {
        // Water is the last row, so the first seven names remain and the file ends just before
        // "Water", with the line end after Toluene kept. The chooser then has 7 solvents, a
        // separator and 2 fixed entries, 10 in all, and falls back to the first solvent.
        QCOMPARE(panel.names(), kBuiltInNames.mid(0, 7));
        QCOMPARE(readAll(libraryPath()), kBuiltInFile.left(kBuiltInFile.indexOf("Water")));
        QCOMPARE(panel.view.drop_density_combo_box->count(), 10);
        QCOMPARE(panel.view.drop_density_combo_box->currentText(), QStringLiteral("Acetone"));
        QCOMPARE(panel.view.drop_density_spinbox->value(), 0.791);
    } else {
        QCOMPARE(panel.names(), kBuiltInNames);
        QCOMPARE(readAll(libraryPath()), kBuiltInFile);
        QCOMPARE(panel.view.drop_density_combo_box->currentText(), QStringLiteral("Water"));
        QCOMPARE(panel.view.drop_density_spinbox->value(), 0.998);
    }
    QVERIFY(panel.console.isEmpty());
}

void SolventLibraryTest::refusedDeletions_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("message");

    QTest::newRow("Custom") << kBuiltInFile << "Custom" << "Cannot delete Custom";
    QTest::newRow("Add new") << kBuiltInFile << "+ Add new" << "Cannot delete + Add new";
    QTest::newRow("last solvent") << QByteArray("Only,1.0\r\n") << "Only"
                                  << "Cannot delete Only: the last solvent cannot be deleted";
}

// Refusals ask nothing and change nothing; they only say why on the console.
void SolventLibraryTest::refusedDeletions()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, item);
    QFETCH(QString, message);

    writeLibrary(file);
    ScriptedDialogs dialogs;
    Panel panel;
    const QStringList names = panel.names();
    // Sets the text without choose(), because activating "+ Add new" would open the add dialog.
    // Here the entry only has to be current when the delete button is pressed.
    panel.view.drop_density_combo_box->setCurrentText(item);
    QCOMPARE(panel.view.drop_density_combo_box->currentText(), item);
    panel.view.delete_tool_button->click();

    QVERIFY(dialogs.shown().isEmpty());
    QCOMPARE(panel.console.size(), 1);
    QCOMPARE(panel.console.first().message, message);
    QCOMPARE(panel.console.first().colour, QString());
    QCOMPARE(panel.names(), names);
    QCOMPARE(readAll(libraryPath()), file);
}

// With two rows of one name, choosing it shows the last one's density and deleting
// it removes the first.
void SolventLibraryTest::duplicateNames()
{
    writeLibrary("Mix,1.5\r\nOther,0.7\r\nMix,2.5\r\n");
    ScriptedDialogs dialogs;
    Panel panel;
    panel.choose(QStringLiteral("Mix"));
    QCOMPARE(panel.view.drop_density_spinbox->value(), 2.5);

    dialogs.answer(QMessageBox::Yes);
    // Names the solvent directly instead of pressing the button. The row with 1.5 goes and the one
    // with 2.5 stays, although 2.5 was the density shown. "Other" is then the first row, hence 0.7
    // in the box.
    panel.view.deleteOption(QStringLiteral("solvent"), QStringLiteral("Mix"));
    QCOMPARE(readAll(libraryPath()), QByteArray("Other,0.7\r\nMix,2.5\r\n"));
    QCOMPARE(panel.view.drop_density_spinbox->value(), 0.7);
}

void SolventLibraryTest::loadFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("olderBackup");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<double>("firstDensity");
    QTest::addColumn<QStringList>("console");
    QTest::addColumn<QByteArray>("rewritten"); // the file after loading; empty: unchanged
    QTest::addColumn<QString>("backup");       // where the original is kept; empty: nowhere

    // A third field is ignored, a doubled quote is read as one, and a line break inside quotes
    // belongs to the name. Nothing here is unusable, so the file is left as it is, extra field
    // included.
    const QByteArray quoted = "\"Water, salty\",1.025,note\r\n\"Say \"\"hi\"\"\",0.5\r\n\"Two\r\nlines\",1.5\r\n";
    QTest::newRow("quoted fields and extra fields")
        << quoted << false << QStringList{"Water, salty", "Say \"hi\"", "Two\r\nlines"} << 1.025 << QStringList{}
        << QByteArray() << QString();
    // The literal is split before the A because a hex escape takes in all hex digits that follow,
    // and "\xBFA" would be read as a single escape. The byte order mark must not become part of
    // the first name, spaces around a density are dropped, and blank lines are passed over without
    // a message.
    QTest::newRow("LF line ends, blank lines, spaces, mark")
        << QByteArray("\xEF\xBB\xBF" "A, 1.5 \n\n  \nB,2\n") << false << QStringList{"A", "B"} << 1.5
        << QStringList{} << QByteArray() << QString();

    const QByteArray bad = "Acetone,0.791\r\n,1.0\r\nNoDensity\r\n\"Two\nlines\",abc\r\nHeavy,20000\r\n"
                           "Neg,-1\r\nNan,nan\r\nWater,0.998\r\n";
    const QStringList skipped{
        "Skipped line 2 of solvents.csv: no solvent name",
        "Skipped line 3 of solvents.csv: no density",
        "Skipped line 4 of solvents.csv: density \"abc\" is not a number from 0 to 10000",
        "Skipped line 6 of solvents.csv: density \"20000\" is not a number from 0 to 10000",
        "Skipped line 7 of solvents.csv: density \"-1\" is not a number from 0 to 10000",
        "Skipped line 8 of solvents.csv: density \"nan\" is not a number from 0 to 10000",
    };
    QTest::newRow("unusable rows skipped")
        << bad << false << QStringList{"Acetone", "Water"} << 0.791
        << skipped + QStringList{"Unusable lines removed from solvents.csv; the original file is kept as solvents.csv.bak"}
        << QByteArray("Acetone,0.791\r\nWater,0.998\r\n") << "solvents.csv.bak";
    // With solvents.csv.bak already taken, the original goes to a numbered name, and the older
    // backup must keep its content.
    QTest::newRow("older backup kept")
        << bad << true << QStringList{"Acetone", "Water"} << 0.791
        << skipped
               + QStringList{"Unusable lines removed from solvents.csv; the original file is kept as solvents.csv (2).bak"}
        << QByteArray("Acetone,0.791\r\nWater,0.998\r\n") << "solvents.csv (2).bak";
    // The row ",," lacks both fields but is reported for its name, so the name is checked before
    // the density. With no row left the built-in solvents are used and written, after the original
    // has been backed up.
    QTest::newRow("nothing usable")
        << QByteArray("junk\r\n,,\r\n") << false << kBuiltInNames << 0.791
        << QStringList{"Skipped line 1 of solvents.csv: no density", "Skipped line 2 of solvents.csv: no solvent name",
                       "No usable solvent in solvents.csv, using the built-in solvents; the original file is kept as "
                       "solvents.csv.bak"}
        << kBuiltInFile << "solvents.csv.bak";
    // An empty file has nothing to lose, so the built-in library replaces it with no message and
    // no backup.
    QTest::newRow("empty file") << QByteArray() << false << kBuiltInNames << 0.791 << QStringList{} << kBuiltInFile
                                << QString();
}

void SolventLibraryTest::loadFile()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, olderBackup);
    QFETCH(QStringList, names);
    QFETCH(double, firstDensity);
    QFETCH(QStringList, console);
    QFETCH(QByteArray, rewritten);
    QFETCH(QString, backup);

    writeLibrary(file);
    const QString folder = QFileInfo(libraryPath()).path();
    if (olderBackup) {
        // The file object ends with this block, which flushes and closes it before the Panel looks
        // for existing backups.
        QFile older(folder + QStringLiteral("/solvents.csv.bak"));
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older");
    }

    ScriptedDialogs dialogs;
    Panel panel;
    QCOMPARE(panel.names(), names);
    QCOMPARE(panel.view.drop_density_combo_box->currentIndex(), 0);
    QCOMPARE(panel.view.drop_density_spinbox->value(), firstDensity);
    QCOMPARE(panel.consoleMessages(), console);
    for (const ConsoleLine& line : std::as_const(panel.console))
        QCOMPARE(line.colour, QStringLiteral("r"));
    QCOMPARE(readAll(libraryPath()), rewritten.isEmpty() ? file : rewritten);
    if (!backup.isEmpty())
        QCOMPARE(readAll(folder + QLatin1Char('/') + backup), file);
    if (olderBackup)
        QCOMPARE(readAll(folder + QStringLiteral("/solvents.csv.bak")), QByteArray("older"));
    const QStringList backups = QDir(folder).entryList({QStringLiteral("*.bak")}, QDir::Files);
    // Counts the backups so that an unexpected one is noticed too: two for "older backup kept",
    // one for "unusable rows skipped", none for the quoted fields.
    QCOMPARE(backups.size(), int(olderBackup) + int(!backup.isEmpty()));
    QVERIFY(dialogs.shown().isEmpty());
}

// A library file that cannot be replaced: the new solvent stays usable for this run
// and the console says that it was not saved.
void SolventLibraryTest::saveFailureIsReported()
{
    ScriptedDialogs dialogs;
    Panel panel;
    // A folder in the place of the file makes the save fail without relying on permissions, which
    // would not stop a privileged user. It has to happen after the Panel has loaded, as the test
    // is about saving and not about loading.
    QVERIFY(QFile::remove(libraryPath()));
    QVERIFY(QDir().mkdir(libraryPath()));

    dialogs.answerWith(fillAddDialog(QStringLiteral("Hexane"), 0.655, true));
    panel.choose(QStringLiteral("+ Add new"));

    QCOMPARE(panel.names(), kBuiltInNames + QStringList{"Hexane"});
    QCOMPARE(panel.view.drop_density_combo_box->currentText(), QStringLiteral("Hexane"));
    QCOMPARE(panel.console.size(), 1);
    // Only the start is compared, since the rest of the message is not fixed by this test.
    QVERIFY2(panel.console.first().message.startsWith(QStringLiteral("Unable to save solvents.csv: ")),
             qPrintable(panel.console.first().message));
    QCOMPARE(panel.console.first().colour, QStringLiteral("r"));
}

void SolventLibraryTest::deleteIconInThemeColour()
{
    PendantDropSettingsView view(nullptr);
    QCOMPARE(view.delete_tool_button->iconSize(), QSize(15, 15));
    QCOMPARE(view.delete_tool_button->toolTip(), QStringLiteral("Delete the currently selected option"));
    // Two colours are tried, because an icon drawn in one fixed colour could match one of them but
    // not both.
    for (const QColor colour : {QColor(Qt::white), QColor(Qt::black)}) {
        view.setIcons(colour.name());
        const QImage image = view.delete_tool_button->icon().pixmap(QSize(15, 15)).toImage();
        QVERIFY(!image.isNull());
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Pixels on smoothed edges are partly transparent and their colour can be off
                // through rounding, so only fully opaque ones are compared.
                if (pixel.alpha() == 255) {
                    ++opaque;
                    QCOMPARE(pixel.rgb(), colour.rgb());
                }
            }
        }
        // Without this an entirely transparent icon would pass, as no pixel would have been
        // compared.
        QVERIFY(opaque > 0);
    }
}

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(SolventLibraryTest)
#include "solvent_library_test.moc"
