// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/AnalysisExporter.h"

#include "ExperimentClass.h"
#include "NumberFormat.h"
#include "util/HelperFunctions.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

const QString kContactAngle = QStringLiteral("Contact Angle");
const QString kPendantDrop = QStringLiteral("Pendant Drop");
const QString kNothingLoaded = QStringLiteral("Nothing to save: no file is loaded");

// Column title and record key of each exported column, in file order.
struct ExportColumn {
    QString title;
    const char* key;
};

const QList<ExportColumn> kContactAngleColumns{
    {QStringLiteral("Frame Number"), "framenum"},
    {QStringLiteral("Time (s)"), "time"},
    {QStringLiteral("Left Angle (\u00B0)"), "angle1"},
    {QStringLiteral("Right Angle (\u00B0)"), "angle2"},
    {QStringLiteral("Average Angle (\u00B0)"), "average_angle"},
    {QStringLiteral("Left RMSE"), "left rmse"},
    {QStringLiteral("Right RMSE"), "right rmse"},
    {QStringLiteral("Left Contact Point (Pixel)"), "left contact point"},
    {QStringLiteral("Right Contact Point (Pixel)"), "right contact point"},
    {QStringLiteral("Droplet Width (Pixels)"), "drop width"},
};

// Frame number and time come from the contact-angle record, the rest from the
// pendant-drop record.
const QList<ExportColumn> kPendantTimeColumns{
    {QStringLiteral("Frame Number"), "framenum"},
    {QStringLiteral("Time (s)"), "time"},
};
const QList<ExportColumn> kPendantResultColumns{
    {QStringLiteral("Surface Tension (mN/m)"), "surface tension"},
    {QStringLiteral("RMSE"), "rmse"},
    {QStringLiteral("Drop Volume (\u00B5L)"), "drop volume"},
};

// Appends a record column to the table, one entry per row; frames beyond the column's
// end stay empty.
void appendColumn(std::vector<std::vector<nembra::CsvNumber>>& table, const nembra::NumberColumn& column)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i].push_back(i < column.size() ? nembra::toCsvNumber(column[i]) : nembra::CsvNumber{});
}

QByteArray csvLine(const QStringList& fields)
{
    QStringList written;
    written.reserve(fields.size());
    for (const QString& field : fields)
        written << csvField(field);
    return written.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

} // namespace

AnalysisExporter::AnalysisExporter(QObject* parent)
    : QObject(parent), default_save_dir(QDir::homePath())
{
}

AnalysisExporter::SaveData AnalysisExporter::createSaveData(const QString& analysis_type,
                                                            const nembra::contExperiment* cont,
                                                            const nembra::pendExperiment* pend)
{
    const bool pendant = analysis_type == kPendantDrop;
    if (pendant)
        Q_EMIT consoleMessage(QStringLiteral("Saving Pendant Drop Data..."), QString());
    else if (analysis_type != kContactAngle)
        throw std::runtime_error("Unknown analysis type " + analysis_type.toStdString());

    if (!cont || cont->alldata().empty() || (pendant && (!pend || pend->alldata().empty())))
        throw std::runtime_error(kNothingLoaded.toStdString());

    std::vector<std::vector<nembra::CsvNumber>> table(static_cast<std::size_t>(std::max(cont->length, 0)));
    SaveData data;
    for (const ExportColumn& column : pendant ? kPendantTimeColumns : kContactAngleColumns) {
        data.titles << column.title;
        appendColumn(table, cont->numbers(column.key));
    }
    if (pendant) {
        for (const ExportColumn& column : kPendantResultColumns) {
            data.titles << column.title;
            appendColumn(table, pend->column(column.key));
        }
    }

    // A last column names the measurement that produced each row; empty for a frame without one.
    data.titles << QStringLiteral("Method");
    const nembra::NumberColumn& methods = pendant ? pend->column("method") : cont->numbers("method");
    std::size_t frame = 0;
    for (const std::vector<std::string>& row : nembra::formatCsvNumbers(table)) {
        QStringList fields;
        fields.reserve(static_cast<qsizetype>(row.size()) + 1);
        for (const std::string& field : row)
            fields << QString::fromStdString(field);
        const bool measured = frame < methods.size() && methods[frame];
        fields << (measured ? QString::fromLatin1(nembra::methodName(nembra::methodFromNumber(*methods[frame])))
                            : QString());
        data.rows << fields;
        ++frame;
    }
    return data;
}

QString AnalysisExporter::startFolder() const
{
    return save_dir.value_or(default_save_dir);
}

std::optional<AnalysisExporter::SaveName> AnalysisExporter::getSaveName(QWidget* parent)
{
    const std::optional<FileChoice> choice = getFileName(parent, QStringLiteral("Save Analysis"), startFolder(),
                                                         QStringLiteral("CSV (Comma delimited) (*.csv)"));
    if (!choice)
        return std::nullopt;

    QString path = choice->path;
    // The dialog's default suffix: a name typed without extension is a CSV file.
    if (QFileInfo(path).suffix().isEmpty()) {
        while (path.endsWith(QLatin1Char('.')))
            path.chop(1);
        path += QStringLiteral(".csv");
    }
    const QFileInfo info(path);
    SaveName name{info.completeBaseName(), info.absolutePath(), info.suffix()};
    save_dir = name.folder;
    return name;
}

void AnalysisExporter::saveAnalysis(QWidget* parent, const QString& analysis_type,
                                    const nembra::contExperiment* cont, const nembra::pendExperiment* pend)
{
    SaveData data;
    try {
        data = createSaveData(analysis_type, cont, pend);
    } catch (const std::runtime_error& error) {
        Q_EMIT consoleMessage(QString::fromStdString(error.what()), QStringLiteral("r"));
        return;
    }

    std::optional<SaveName> name = getSaveName(parent);
    if (!name) {
        Q_EMIT consoleMessage(QStringLiteral("Saving Cancelled"), QString());
        return;
    }

    // First free name: results.csv, results (2).csv, results (3).csv ...
    const QDir folder(name->folder);
    QString file_name = name->base_name + QLatin1Char('.') + name->extension;
    int i = 1;
    while (QFileInfo::exists(folder.filePath(file_name))) {
        ++i;
        file_name = name->base_name + QStringLiteral(" (%1).").arg(i) + name->extension;
    }
    if (i > 1)
        name->base_name += QStringLiteral(" (%1)").arg(i);

    const SaveCheck check = validSaveCheck(name->folder, name->base_name, name->extension);
    if (!check.valid) {
        Q_EMIT consoleMessage(check.error, QString());
        return;
    }

    const QString path = folder.filePath(file_name);
    QByteArray content = csvLine(data.titles);
    for (const QStringList& row : data.rows)
        content += csvLine(row);
    QString reason;
    if (!writeFileAtomically(path, content, &reason)) {
        Q_EMIT consoleMessage(QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), reason),
                              QStringLiteral("r"));
        return;
    }
    Q_EMIT consoleMessage(QStringLiteral("Save complete"), QStringLiteral("g"));
}

std::optional<QString> AnalysisExporter::setDefaultSaveDirectory(QWidget* parent)
{
    std::optional<QString> folder = getFolder(parent, QStringLiteral("Save Directory"), startFolder());
    if (folder)
        save_dir = *folder;
    return folder;
}
