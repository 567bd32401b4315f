// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/AnalysisExporter.h"
#include "support/FileSizeLimit.h"
#include "support/ScriptedDialogs.h"

#include "ExperimentClass.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>


#include <memory>
#include <optional>

namespace {

// The records of a loaded file as the analysis view holds them.
struct Records {
    // An empty optional means that there is no such record; save() then hands the exporter a null
    // pointer.
    std::optional<nembra::contExperiment> cont;
    std::optional<nembra::pendExperiment> pend;
};

enum class Fixture {
    Nothing,          // no file loaded
    FailedLoad,       // records constructed, never filled
    VideoFrame1,      // 4 frames at 30 fps, contact angles measured on frame 1
    VideoPendant2,    // 4 frames at 30 fps, pendant drop measured on frame 2
    ImageFlatDrop,    // single image, a flat drop (whole-number RMSEs) measured
    ImageRefinedDrop, // single image, measured by the refined method with a scale
    VideoNoPendRecord // contact-angle record only
};

// A video whose records are filled but hold no measurement; the fixtures add theirs on top.
Records loadedVideo()
{
    Records r;
    r.cont.emplace();
    // The left edge of the ROI matters to the expected table: contact points are stored relative
    // to it and exported in picture columns, so 12.5 becomes 480 + 12.5 = 492.5.
    r.cont->setROI({480.0, 270.0, 960.0, 540.0});
    r.cont->createData("clip.avi", 4, 1920, 1080, 1.0 / 30.0, cv::Mat(), 0);
    r.pend.emplace();
    r.pend->createData(4, 0.01);
    return r;
}

// A loaded picture (640 x 480) whose ROI starts at (100, 50).
Records loadedImage()
{
    Records r;
    r.cont.emplace();
    r.cont->setROI({100.0, 50.0, 300.0, 200.0});
    r.cont->createData("drop.png", 1, 640, 480, 0.0, cv::Mat(), 1);
    r.pend.emplace();
    r.pend->createData(1, 0.01);
    return r;
}

Records makeRecords(Fixture fixture)
{
    Records r;
    switch (fixture) {
    case Fixture::Nothing:
        break;
    case Fixture::FailedLoad:
        r.cont.emplace();
        r.pend.emplace();
        break;
    case Fixture::VideoFrame1: {
        r = loadedVideo();
        nembra::ContactAngleResult result;
        result.framenum = 1;
        result.fitType = 1;
        result.angle1 = 87.12;
        result.angle2 = 88.5;
        result.averageAngle = 87.81;
        result.leftRmse = 0.4123;
        result.rightRmse = 0.00001;
        result.leftContactPoint = 12.5;
        result.rightContactPoint = 252.5;
        result.dropWidth = 240.0;
        r.cont->setMeasurement(result);
        break;
    }
    case Fixture::VideoPendant2: {
        r = loadedVideo();
        nembra::PendantRunResult result;
        result.framenum = 2;
        result.surface_tension = 72.75;
        result.rmse = 0.3;
        result.best_rad = 150.0;
        result.best_b = 0.5;
        result.drop_volume = 12.0;
        result.method = nembra::MeasurementMethod::Refined;
        result.surface_tension_uncertainty = 0.25;
        r.pend->setMeasurement(result);
        // As the session keeps them: both records hold the frames read.
        r.cont->holdFrame(2);
        break;
    }
    case Fixture::ImageFlatDrop: {
        r = loadedImage();
        nembra::ContactAngleResult result;
        result.framenum = 0;
        result.fitType = 0;
        result.angle1 = 5.25;
        result.angle2 = 6.0;
        result.averageAngle = 5.63;
        result.leftContactPoint = 12.5;
        result.rightContactPoint = 252.5;
        result.dropWidth = 240.0;
        r.cont->setMeasurement(result);
        break;
    }
    case Fixture::ImageRefinedDrop: {
        r = loadedImage();
        nembra::ContactAngleResult result;
        result.framenum = 0;
        result.fitType = 2;
        result.angle1 = 45.5;
        result.angle2 = 46.25;
        result.averageAngle = 45.88;
        result.leftRmse = 0.125;
        result.rightRmse = 0.25;
        result.leftContactPoint = 12.5;
        result.rightContactPoint = 252.5;
        result.dropWidth = 240.0;
        result.method = nembra::MeasurementMethod::Refined;
        result.leftUncertainty = 0.125;
        result.rightUncertainty = 0.5;
        result.baselineHeight = 260.25; // ROI rows: stored in the frame's, 50 rows further down
        result.baselineTilt = -1.5;
        result.dropVolume = 2.75;
        result.baseDiameter = 2.4;
        r.cont->setMeasurement(result);
        break;
    }
    case Fixture::VideoNoPendRecord:
        r = loadedVideo();
        r.pend.reset();
        break;
    }
    return r;
}

// Title lines as UTF-8 bytes: degree sign U+00B0 and micro sign U+00B5.
const QByteArray kContactTitles = "Frame Number,Time (s),Left Angle (\xC2\xB0),Right Angle (\xC2\xB0),"
                                  "Average Angle (\xC2\xB0),Left RMSE,Right RMSE,Left Contact Point (Pixel),"
                                  "Right Contact Point (Pixel),Droplet Width (Pixels),Method,"
                                  "Left Angle Uncertainty (\xC2\xB0),Right Angle Uncertainty (\xC2\xB0),"
                                  "Baseline Height (Pixel),Baseline Tilt (\xC2\xB0),Drop Volume (\xC2\xB5L),"
                                  "Base Diameter (mm)";
const QByteArray kPendantTitles = "Frame Number,Time (s),Surface Tension (mN/m),RMSE,Drop Volume (\xC2\xB5L),Method,"
                                  "Surface Tension Uncertainty (mN/m)";

using Message = QPair<QString, QString>; // text, colour

// Turns an unset value into visible text, so that a comparison can tell it from an empty string
// and print it on failure.
QString orNone(const std::optional<QString>& value)
{
    return value.value_or(QString("<none>"));
}

} // namespace

// Lets the enum be stored in a test data column. The macro has to stand in the global namespace,
// outside the anonymous one.
Q_DECLARE_METATYPE(Fixture)

class AnalysisExportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void writesTheTable_data();
    void writesTheTable();
    void picksAFreeName_data();
    void picksAFreeName();
    void refusedTargetWritesNothing_data();
    void refusedTargetWritesNothing();
    void nothingLoadedIsReported_data();
    void nothingLoadedIsReported();
    void defaultSaveDirectory();
    void failedWriteLeavesNoFile();

private:
    // Saves the fixture under the analysis type, answering the dialog with `path`.
    void save(Fixture fixture, const QString& analysisType, const QString& path);
    QStringList filesInTmp() const;

    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<AnalysisExporter> exporter;
    QList<Message> messages;
};

void AnalysisExportTest::initTestCase()
{
    // Points QStandardPaths at test locations instead of the user's own. QDir::homePath() is
    // unaffected, and the tests below still expect it as the start folder.
    QStandardPaths::setTestModeEnabled(true);
}

void AnalysisExportTest::init()
{
    // init() and cleanup() run around every data row, so each row starts with an empty folder, no
    // shown dialogs and an exporter without a save folder.
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    dialogs = std::make_unique<ScriptedDialogs>();
    exporter = std::make_unique<AnalysisExporter>();
    // The test object itself lives through all rows, so its message list has to be emptied by
    // hand.
    messages.clear();
    connect(exporter.get(), &AnalysisExporter::consoleMessage, this,
            [this](const QString& text, const QString& colour) { messages << Message(text, colour); });
}

void AnalysisExportTest::cleanup()
{
    // Released in reverse order of creation: the exporter goes before the dialogs and the folder
    // it worked with.
    exporter.reset();
    dialogs.reset();
    tmp.reset();
}

void AnalysisExportTest::save(Fixture fixture, const QString& analysisType, const QString& path)
{
    // The exporter receives pointers into this local object, which are valid only until save()
    // returns.
    const Records records = makeRecords(fixture);
    // The answer has to be in place before the call, because the dialog opens and is answered
    // inside saveAnalysis().
    dialogs->answerPath(path);
    // Any text other than "Pendant Drop" selects the contact-angle type, so a misspelt row would
    // silently test that one.
    const nembra::AnalysisType type = analysisType == QLatin1String("Pendant Drop") ? nembra::AnalysisType::Pendant
                                                                                   : nembra::AnalysisType::Contact;
    exporter->saveAnalysis(nullptr, type, records.cont ? &*records.cont : nullptr,
                           records.pend ? &*records.pend : nullptr);
}

QStringList AnalysisExportTest::filesInTmp() const
{
    // Hidden entries and folders are listed too, so a leftover temporary file or a file named just
    // ".csv" cannot go unnoticed.
    return QDir(tmp->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

void AnalysisExportTest::writesTheTable_data()
{
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<QString>("analysisType");
    QTest::addColumn<QByteArrayList>("lines");

    // A row for every frame up to the last one read (frame 3 never was); frames without
    // results give empty fields, so whole numbers stay whole. A column names the
    // measurement of each measured row; the refined measurement's own columns follow it,
    // empty for a standard result.
    QTest::newRow("video, contact angles of one frame")
        << Fixture::VideoFrame1 << "Contact Angle"
        << QByteArrayList{kContactTitles, "0,0.0,,,,,,,,,,,,,,,",
                          "1,0.03333333333333333,87.12,88.5,87.81,0.4123,1e-05,492.5,732.5,240.0,Standard,,,,,,"};
    QTest::newRow("video, pendant type after contact angles only")
        << Fixture::VideoFrame1 << "Pendant Drop"
        << QByteArrayList{kPendantTitles, "0,0.0,,,,,", "1,0.03333333333333333,,,,,"};
    QTest::newRow("video, refined pendant drop of one frame")
        << Fixture::VideoPendant2 << "Pendant Drop"
        << QByteArrayList{kPendantTitles, "0,0.0,,,,,", "1,0.03333333333333333,,,,,",
                          "2,0.06666666666666667,72.75,0.3,12.0,Refined,0.25"};
    // No empty field among the leading columns: every value there as a real, whole numbers
    // (frame, time, flat-drop RMSE) included; the refined columns of a standard result stay empty.
    QTest::newRow("measured single image")
        << Fixture::ImageFlatDrop << "Contact Angle"
        << QByteArrayList{kContactTitles, "0.0,0.0,5.25,6.0,5.63,0.0,0.0,112.5,352.5,240.0,Standard,,,,,,"};
    QTest::newRow("refined single image")
        << Fixture::ImageRefinedDrop << "Contact Angle"
        << QByteArrayList{kContactTitles,
                          "0.0,0.0,45.5,46.25,45.88,0.125,0.25,112.5,352.5,240.0,Refined,0.125,0.5,310.25,-1.5,2.75,2.4"};
    QTest::newRow("unmeasured single image")
        << Fixture::ImageFlatDrop << "Pendant Drop" << QByteArrayList{kPendantTitles, "0,0,,,,,"};
}

void AnalysisExportTest::writesTheTable()
{
    QFETCH(Fixture, fixture);
    QFETCH(QString, analysisType);
    QFETCH(QByteArrayList, lines);

    save(fixture, analysisType, tmp->filePath("results.csv"));

    QFile file(tmp->filePath("results.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file is opened without text translation, so the comparison covers the CR LF line ends,
    // including the one after the last row.
    QCOMPARE(file.readAll(), lines.join("\r\n") + "\r\n");

    QList<Message> expected;
    // Only the pendant type announces the save before it completes.
    if (analysisType == "Pendant Drop")
        expected << Message("Saving Pendant Drop Data...", "");
    expected << Message("Save complete", "g");
    QCOMPARE(messages, expected);
}

void AnalysisExportTest::picksAFreeName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("written");

    QTest::newRow("free name") << "a.csv" << QStringList{} << "a.csv";
    QTest::newRow("taken once") << "a.csv" << QStringList{"a.csv"} << "a (2).csv";
    QTest::newRow("taken twice") << "a.csv" << QStringList{"a.csv", "a (2).csv"} << "a (3).csv";
    // A trailing slash in this column makes the test create a folder of that name. It blocks the
    // name just as a file does.
    QTest::newRow("taken by a folder") << "a.csv" << QStringList{"a.csv/"} << "a (2).csv";
    QTest::newRow("no extension") << "a" << QStringList{} << "a.csv";
    // The extension is added before the search for a free name; otherwise "a" would seem free and
    // a.csv would be overwritten.
    QTest::newRow("no extension, taken") << "a" << QStringList{"a.csv"} << "a (2).csv";
    QTest::newRow("other extension") << "a.txt" << QStringList{} << "a.txt";
    QTest::newRow("other extension, taken") << "a.txt" << QStringList{"a.txt"} << "a (2).txt";
    // Only the last dot separates the extension, so the number goes after "run 1.5" and not after
    // "run 1".
    QTest::newRow("dots in the name") << "run 1.5.csv" << QStringList{"run 1.5.csv"} << "run 1.5 (2).csv";
}

void AnalysisExportTest::picksAFreeName()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, existing);
    QFETCH(QString, written);

    // Known contents for the files already there, compared again after the save to show that none
    // was overwritten.
    const QByteArray kept = "kept\r\n";
    for (const QString& name : existing) {
        if (name.endsWith('/')) {
            QVERIFY(QDir(tmp->path()).mkdir(name.chopped(1)));
            continue;
        }
        // The file object goes out of scope at the end of each pass, which closes and flushes it
        // before the save starts.
        QFile file(tmp->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kept);
    }

    save(Fixture::VideoFrame1, "Contact Angle", tmp->filePath(typed));

    QCOMPARE(messages, QList<Message>{Message("Save complete", "g")});
    QStringList expectedFiles;
    for (const QString& name : existing)
        expectedFiles << (name.endsWith('/') ? name.chopped(1) : name);
    expectedFiles << written;
    // Sorted to match the directory listing: "a (2).csv" comes before "a.csv" because a space
    // sorts before a dot.
    expectedFiles.sort();
    QCOMPARE(filesInTmp(), expectedFiles);

    for (const QString& name : existing) {
        if (name.endsWith('/'))
            continue;
        QFile file(tmp->filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kept);
    }
    QFile file(tmp->filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith(kContactTitles + "\r\n0,0.0,"));

    // The dialog as it was shown; the next one starts in the folder saved to.
    QCOMPARE(dialogs->shown().size(), 1);
    const ScriptedDialogs::Shown& shown = dialogs->shown().first();
    QCOMPARE(shown.kind, ScriptedDialogs::Kind::SaveFileName);
    QCOMPARE(shown.title, QString("Save Analysis"));
    QCOMPARE(shown.filter, QString("CSV (Comma delimited) (*.csv)"));
    // A new exporter has no save folder yet, so the dialog falls back to the home folder.
    QCOMPARE(shown.directory, QDir::homePath());
    QCOMPARE(orNone(exporter->save_dir), tmp->path());
}

void AnalysisExportTest::refusedTargetWritesNothing_data()
{
    QTest::addColumn<QString>("answer"); // "<tmp>" stands for the test folder
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("saveDirChanges");

    // An empty path is how the dialog reports a cancel; this is the one row where the earlier save
    // folder must survive.
    QTest::newRow("cancelled") << "" << "Saving Cancelled" << false;
    QTest::newRow("illegal character")
        << "<tmp>/a|b.csv" << "Specified file name not valid, cannot contain \\ / : * ? \" < > |" << true;
    // The save folder changes even though the save is refused, here to the folder that does not
    // exist.
    QTest::newRow("missing folder") << "<tmp>/missing/a.csv" << "Specified save directory does not exist" << true;
    QTest::newRow("no name") << "<tmp>/.csv" << "No file name specified" << true;
}

void AnalysisExportTest::refusedTargetWritesNothing()
{
    QFETCH(QString, answer);
    QFETCH(QString, message);
    QFETCH(bool, saveDirChanges);

    // This folder is never created. The dialog is still expected to be given it as its start
    // folder.
    const QString before = tmp->filePath("earlier");
    exporter->save_dir = before;
    // replace() changes the string it is called on, so it works on a copy of the constant answer.
    const QString path = QString(answer).replace("<tmp>", tmp->path());

    save(Fixture::VideoFrame1, "Contact Angle", path);

    QCOMPARE(messages, QList<Message>{Message(message, "")});
    QCOMPARE(filesInTmp(), QStringList{});
    QCOMPARE(dialogs->shown().first().directory, before);
    QCOMPARE(orNone(exporter->save_dir), saveDirChanges ? QFileInfo(path).absolutePath() : before);
}

void AnalysisExportTest::nothingLoadedIsReported_data()
{
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<QString>("analysisType");

    QTest::newRow("no records") << Fixture::Nothing << "Contact Angle";
    QTest::newRow("failed load") << Fixture::FailedLoad << "Contact Angle";
    QTest::newRow("failed load, pendant type") << Fixture::FailedLoad << "Pendant Drop";
    QTest::newRow("no pendant record") << Fixture::VideoNoPendRecord << "Pendant Drop";
}

void AnalysisExportTest::nothingLoadedIsReported()
{
    QFETCH(Fixture, fixture);
    QFETCH(QString, analysisType);

    save(fixture, analysisType, tmp->filePath("a.csv"));

    // last() must not be called on an empty list, so this check comes first.
    QVERIFY(!messages.isEmpty());
    // Only the last message is compared, which leaves room for progress messages before it.
    QCOMPARE(messages.last(), Message("Nothing to save: no file is loaded", "r"));
    // The exporter has to notice the lack of data before asking for a file name, so the answer
    // prepared by save() stays unused.
    QVERIFY(dialogs->shown().isEmpty());
    QCOMPARE(filesInTmp(), QStringList{});
}

void AnalysisExportTest::defaultSaveDirectory()
{
    // Cancelled: nothing changes.
    dialogs->answerPath("");
    // A cancel returns no value and also leaves save_dir unset, which is why the second dialog
    // starts in the home folder again.
    QCOMPARE(orNone(exporter->setDefaultSaveDirectory(nullptr)), QString("<none>"));
    QCOMPARE(orNone(exporter->save_dir), QString("<none>"));

    // A missing folder is created and becomes the start folder of the next save.
    const QString folder = tmp->filePath("exports");
    dialogs->answerPath(folder);
    QCOMPARE(orNone(exporter->setDefaultSaveDirectory(nullptr)), folder);
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(orNone(exporter->save_dir), folder);

    save(Fixture::VideoFrame1, "Contact Angle", folder + "/a.csv");

    // The three dialogs are the cancelled folder choice, the accepted one and the save itself, in
    // that order.
    QCOMPARE(dialogs->shown().size(), 3);
    for (int i : {0, 1}) {
        QCOMPARE(dialogs->shown()[i].kind, ScriptedDialogs::Kind::ExistingDirectory);
        QCOMPARE(dialogs->shown()[i].title, QString("Save Directory"));
        QCOMPARE(dialogs->shown()[i].directory, QDir::homePath());
    }
    QCOMPARE(dialogs->shown()[2].directory, folder);
    QVERIFY(QFileInfo(folder + "/a.csv").isFile());
    // Choosing a folder reports nothing, whether cancelled or accepted; the only message comes
    // from the save.
    QCOMPARE(messages, QList<Message>{Message("Save complete", "g")});
}

void AnalysisExportTest::failedWriteLeavesNoFile()
{
    // A file-size limit far below the table makes the write fail after every check has
    // passed, as a full disk would.
    {
        // The title line alone is longer than 64 bytes, so the table cannot fit. The enclosing
        // block ends the limit before the results are checked.
        FileSizeLimit limit(64);
        QVERIFY(limit.isActive());
        save(Fixture::VideoFrame1, "Contact Angle", tmp->filePath("a.csv"));
    }

    QCOMPARE(messages.size(), 1);
    // Only the start of the message is fixed; whatever follows the path is left open and printed
    // if the check fails.
    QVERIFY2(messages.first().first.startsWith("Could not write " + QDir::toNativeSeparators(tmp->filePath("a.csv"))),
             qPrintable(messages.first().first));
    QCOMPARE(messages.first().second, QString("r"));
    // Neither a partly written table nor a temporary file may remain after the failure.
    QCOMPARE(filesInTmp(), QStringList{});
}

QTEST_MAIN(AnalysisExportTest)
#include "analysis_export_test.moc"
