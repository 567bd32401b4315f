// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/PendantDropPresenter.h"

#include "AnalysisTable.h"
#include "OutputFile.h"

#include "NumberFormat.h"
#include "util/Defaults.h"
#include "util/DialogSeam.h"
#include "util/HelperFunctions.h"
#include "views/PendantDropSettingsView.h"
#include "widgets/DualInputDialog.h"
#include "widgets/EditableDropDown.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>

#include <cmath>
#include <exception>
#include <optional>

namespace {

// Keeps the solvent library in memory, in its CSV file and in the density panel in step. Loading
// parses the file, passes each row through rowProblem and falls back to the built-in solvents when
// none is left, so later code can take a first row and its density without checking. Adding and
// deleting change the list first, then save it, then refill the chooser from it. A failed save is
// reported on the console, but the change stays in memory.
const QString kSolventFile = QStringLiteral("solvents.csv");
const QString kCustom = QStringLiteral("Custom");
const QString kAddNew = QStringLiteral("+ Add new");

// One row of a CSV file with the line it starts on (1-based).
struct CsvRow {
    int line = 0;
    QStringList fields;
};

// Reads comma-separated rows with the common quoting rules: a field that starts with
// a double quote runs to the closing quote, "" inside it is one quote, and commas and
// line breaks inside it belong to the field. Lines may end with CR LF, LF or CR.
QList<CsvRow> parseCsv(const QString& text)
{
    // One pass over the text, with field collecting characters, fields collecting the current row
    // and rows the finished ones. A comma or line break has its special meaning only while
    // inQuotes is false: A,"1,5" gives the two fields A and 1,5.
    QList<CsvRow> rows;
    QStringList fields;
    QString field;
    bool quoted = false;   // this field started with a quote
    bool inQuotes = false; // between its opening and closing quote
    int line = 1;
    int rowLine = 1;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const bool crlf = c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n');
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                // A CR LF pair inside quotes stays in the field as two characters but counts as
                // one line, at its LF. Only line moves on here; rowLine stays, so a row that spans
                // several lines is reported at the line where it starts.
                if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && !crlf))
                    ++line;
                field += c;
            }
        } else if (c == QLatin1Char('"') && field.isEmpty() && !quoted) {
            // A quote opens a quoted field only as its first character. Later in an unquoted
            // field, as in 5" tube, it falls through to the last branch and is kept as text.
            quoted = inQuotes = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
            quoted = false;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (crlf)
                ++i;
            fields << field;
            rows << CsvRow{rowLine, fields};
            fields.clear();
            field.clear();
            quoted = false;
            rowLine = ++line;
        } else {
            field += c;
        }
    }
    // A last line without a line break still makes a row, and so does a quoted field that is never
    // closed. The test of quoted is for a text ending in an empty quoted field, where field and
    // fields are both empty although a field was begun.
    if (!field.isEmpty() || !fields.isEmpty() || quoted) {
        fields << field;
        rows << CsvRow{rowLine, fields};
    }
    return rows;
}

QString csvText(const QList<QStringList>& rows)
{
    std::string text;
    for (const QStringList& row : rows) {
        std::vector<std::string> fields;
        for (const QString& field : row)
            fields.push_back(field.toStdString());
        text += nembra::csvLine(fields);
    }
    return QString::fromStdString(text);
}

QString densityText(double density)
{
    return QString::fromStdString(nembra::formatCsvReal(density));
}

// The density of a row, when it is a number the density box can show.
std::optional<double> rowDensity(const QStringList& row)
{
    bool ok = false;
    const double density = row.value(1).toDouble(&ok);
    if (!ok || !std::isfinite(density) || density < 0.0 || density > PendantDropPresenter::kMaxDensity)
        return std::nullopt;
    return density;
}

// Why a row read from the file cannot be a library row; empty when it can.
QString rowProblem(const QStringList& row)
{
    // The tests run from missing to malformed so that the reason is specific: a row "Water" gives
    // "no density", while "Water,abc" gets as far as the number test and has abc quoted in the
    // message.
    if (row.value(0).trimmed().isEmpty())
        return QStringLiteral("no solvent name");
    if (row.value(1).trimmed().isEmpty())
        return QStringLiteral("no density");
    if (!rowDensity(row))
        return QStringLiteral("density \"%1\" is not a number from 0 to %2")
            .arg(row.value(1).trimmed())
            .arg(PendantDropPresenter::kMaxDensity);
    return QString();
}

bool isBlank(const QStringList& row)
{
    // parseCsv turns an empty line into a row with one empty field, which is what this recognises.
    // A line holding just a comma has two fields, so it is not blank and is reported as having no
    // solvent name.
    return row.size() == 1 && row.first().trimmed().isEmpty();
}

// The first name for a backup of the library file that is not taken yet:
// "solvents.csv.bak", then "solvents.csv (2).bak" and so on.
QString freeBackupPath(const QString& path)
{
    QString candidate = path + QStringLiteral(".bak");
    for (int i = 2; QFileInfo::exists(candidate); ++i)
        candidate = path + QStringLiteral(" (%1).bak").arg(i);
    return candidate;
}

} // namespace

PendantDropPresenter::PendantDropPresenter(PendantDropSettingsView* view)
    : QObject(view)
    , view(view)
{
}

void PendantDropPresenter::loadSolvents()
{
    QString path;
    try {
        path = getPathTo(QStringLiteral("\\") + kSolventFile);
    } catch (const std::exception& error) {
        Q_EMIT consoleMessage(QStringLiteral("Unable to open the solvent library (%1); using the built-in solvents")
                                  .arg(QString::fromLocal8Bit(error.what())),
                              QStringLiteral("r"));
        // Nothing is saved on this path: saveSolvents needs the same path that could not be
        // obtained, so the built-in solvents live in memory only.
        useBuiltInSolvents();
        showSolvents(0);
        return;
    }

    if (!QFileInfo::exists(path)) {
        useBuiltInSolvents();
        saveSolvents();
        showSolvents(0);
        return;
    }

    QFile file(path);
    QList<CsvRow> rows;
    bool readable = file.open(QIODevice::ReadOnly);
    QString readError = file.errorString();
    if (readable) {
        QString text = QString::fromLocal8Bit(file.readAll());
        // readAll returns whatever it got even when reading fails, so the error is checked
        // afterwards. Rows from a partial read are still parsed and used, but the file then counts
        // as unreadable and is backed up below.
        if (file.error() != QFileDevice::NoError) {
            readable = false;
            readError = file.errorString();
        }
        file.close();
        // Editors on some systems start the file with a byte-order mark.
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        rows = parseCsv(text);
    }

    solvent.clear();
    // True when the file may hold something that the library does not. An unreadable file counts
    // from the start, so it is moved aside before anything is written in its place. Blank lines do
    // not set it and cause no backup.
    bool dropped = !readable;
    if (!readable)
        Q_EMIT consoleMessage(QStringLiteral("Unable to read %1: %2").arg(kSolventFile, readError), QStringLiteral("r"));
    for (const CsvRow& row : rows) {
        if (isBlank(row.fields))
            continue;
        const QString problem = rowProblem(row.fields);
        if (problem.isEmpty()) {
            solvent << row.fields;
        } else {
            dropped = true;
            Q_EMIT consoleMessage(QStringLiteral("Skipped line %1 of %2: %3").arg(row.line).arg(kSolventFile, problem),
                                  QStringLiteral("r"));
        }
    }

    // Taken before the built-in solvents are filled in, because afterwards the list is no longer
    // empty and the messages below could not tell the two cases apart.
    const bool useBuiltIn = solvent.isEmpty();
    if (useBuiltIn)
        useBuiltInSolvents();

    if (dropped) {
        // What could not be used stays in a backup; the library file then holds
        // exactly the library, so the next start reads it cleanly.
        const QString backup = freeBackupPath(path);
        // The rename comes before the save, so the new file is written only once the original is
        // kept under another name. If the rename fails, nothing is written here and the usable
        // rows are still shown from memory.
        if (QFile::rename(path, backup)) {
            const QString kept = QFileInfo(backup).fileName();
            if (useBuiltIn)
                Q_EMIT consoleMessage(QStringLiteral("No usable solvent in %1, using the built-in solvents; the "
                                                     "original file is kept as %2")
                                          .arg(kSolventFile, kept),
                                      QStringLiteral("r"));
            else
                Q_EMIT consoleMessage(QStringLiteral("Unusable lines removed from %1; the original file is kept as %2")
                                          .arg(kSolventFile, kept),
                                      QStringLiteral("r"));
            saveSolvents();
        } else {
            Q_EMIT consoleMessage(QStringLiteral("Unable to keep a backup of %1; the file is left as it is")
                                      .arg(kSolventFile),
                                  QStringLiteral("r"));
        }
    } else if (useBuiltIn) {
        // The file was empty: nothing to keep.
        saveSolvents();
    }
    showSolvents(0);
}

void PendantDropPresenter::dropDensity(const QString& selected)
{
    if (selected == kAddNew) {
        addNewSolvent();
        return;
    }
    if (selected == kCustom)
        return;
    // The loop does not stop at a match, so among rows with the same name the last one sets the
    // density. A name that is not in the library leaves the box as it was.
    for (const QStringList& row : std::as_const(solvent)) {
        if (row.value(0) == selected)
            view->drop_density_spinbox->setValue(rowDensity(row).value_or(view->drop_density_spinbox->value()));
    }
}

void PendantDropPresenter::addNewSolvent()
{
    DualInputDialog dialog;
    const auto answer = dialog.exec_();
    if (!answer) {
        // After a cancel the chooser goes back to the first solvent, so "+ Add new" does not stay
        // selected, and the density box is set to match it.
        view->drop_density_combo_box->setCurrentIndex(0);
        view->drop_density_spinbox->setValue(*rowDensity(solvent.first()));
        return;
    }
    solvent << QStringList{answer->first, densityText(answer->second)};
    saveSolvents();
    // The new row was appended, so its index is the size less one: with four solvents before, it
    // is row 4.
    showSolvents(int(solvent.size()) - 1);
}

void PendantDropPresenter::deleteOption(const QString& part, const QString& item)
{
    // These two entries belong to the chooser and are not library rows, so they are turned away
    // before the search.
    if (item == kCustom || item == kAddNew) {
        Q_EMIT consoleMessage(QStringLiteral("Cannot delete ") + item, QString());
        return;
    }
    qsizetype index = -1;
    for (qsizetype i = 0; i < solvent.size() && index < 0; ++i) {
        if (solvent.at(i).value(0) == item)
            index = i;
    }
    if (index < 0)
        return;
    // The panel always shows a solvent's density, so the library keeps at least one.
    if (solvent.size() == 1) {
        Q_EMIT consoleMessage(QStringLiteral("Cannot delete %1: the last %2 cannot be deleted").arg(item, part),
                              QString());
        return;
    }

    QMessageBox question(QMessageBox::Question, QStringLiteral("Delete ") + part + QLatin1Char('?'),
                         QStringLiteral("Are you sure you want to delete this ") + part + QStringLiteral(": ") + item,
                         QMessageBox::Yes | QMessageBox::No, view->main_window);
    question.setWindowIcon(view->main_window ? view->main_window->windowIcon()
                                             : QIcon(QStringLiteral(":/nembra-icon")));
    // No is both the default and the escape button, so pressing Enter at once or closing the box
    // keeps the solvent.
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    if (DialogSeam::instance().exec(question) != QMessageBox::Yes)
        return;

    solvent.removeAt(index);
    saveSolvents();
    showSolvents(0);
}

bool PendantDropPresenter::saveSolvents()
{
    QString error;
    try {
        nembra::writeWholeFile(getPathTo(QStringLiteral("\\") + kSolventFile).toStdString(),
                               csvText(solvent).toStdString(), true);
        return true;
    } catch (const nembra::OutputFileError& failure) {
        error = QString::fromStdString(failure.reason);
    } catch (const std::exception& failure) {
        error = QString::fromLocal8Bit(failure.what());
    }
    // Both handlers end here, so a failure to find the path or to write the file becomes one red
    // console line and a false result instead of an exception in the caller.
    Q_EMIT consoleMessage(QStringLiteral("Unable to save %1: %2").arg(kSolventFile, error), QStringLiteral("r"));
    return false;
}

void PendantDropPresenter::showSolvents(int index)
{
    // The chooser is refilled before the selection, since index refers to the new list. The same
    // index picks the chooser entry and the library row, so it must be a valid row, and that row
    // must have a usable density because the result is dereferenced unchecked.
    view->drop_density_combo_box->updateItems(solvent);
    view->drop_density_combo_box->setCurrentIndex(index);
    view->drop_density_spinbox->setValue(*rowDensity(solvent.at(index)));
}

void PendantDropPresenter::useBuiltInSolvents()
{
    // Changes the list in memory only; the caller decides whether the file is written too.
    solvent.clear();
    for (const auto& [name, density] : SOLVENTS)
        solvent << QStringList{name, densityText(density)};
}
