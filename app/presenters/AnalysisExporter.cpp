// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/AnalysisExporter.h"

#include "AnalysisTable.h"
#include "ExperimentClass.h"
#include "NumberFormat.h"
#include "util/HelperFunctions.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const QString kNothingLoaded = QStringLiteral("Nothing to save: no file is loaded");

// Appends a record column to the table, one entry per row; frames beyond the column's
// end stay empty.
void appendColumn(std::vector<std::vector<nembra::CsvNumber>>& table, const nembra::NumberColumn& column)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i].push_back(i < column.size() ? nembra::toCsvNumber(column[i]) : nembra::CsvNumber{});
}

std::string csvLine(const QStringList& fields)
{
    std::vector<std::string> written;
    written.reserve(static_cast<std::size_t>(fields.size()));
    for (const QString& field : fields)
        written.push_back(field.toStdString());
    return nembra::csvLine(written);
}

} // namespace

AnalysisExporter::AnalysisExporter(QObject* parent)
    : QObject(parent), default_save_dir(QDir::homePath())
{
}

AnalysisExporter::SaveData AnalysisExporter::createSaveData(nembra::AnalysisType type,
                                                            const nembra::contExperiment* cont,
                                                            const nembra::pendExperiment* pend)
{
    const bool pendant = type == nembra::AnalysisType::Pendant;
    if (pendant)
        Q_EMIT consoleMessage(QStringLiteral("Saving Pendant Drop Data..."), QString());

    if (!cont || cont->alldata().empty() || (pendant && (!pend || pend->alldata().empty())))
        throw std::runtime_error(kNothingLoaded.toStdString());

    // A row for every frame the records hold: up to the last frame read, not every frame a
    // header claims.
    const int rows = std::max(cont->heldFrames(), pend ? pend->heldFrames() : 0);
    std::vector<std::vector<nembra::CsvNumber>> table(static_cast<std::size_t>(rows));
    SaveData data;
    for (const nembra::TableColumn& column : nembra::tableColumns(type)) {
        data.titles << QString::fromUtf8(column.title);
        appendColumn(table, column.pendantRecord ? pend->column(column.key) : cont->numbers(column.key));
    }

    // A column names the measurement that produced each row; empty for a frame without one.
    data.titles.insert(static_cast<qsizetype>(nembra::tableLeadingColumns(type)),
                       QString::fromUtf8(nembra::tableMethodTitle));
    const nembra::NumberColumn& methods = pendant ? pend->column("method") : cont->numbers("method");
    const bool anyEmpty = std::any_of(table.begin(), table.end(),
                                      [type](const auto& row) { return nembra::hasEmptyLeadingField(type, row); });
    std::size_t frame = 0;
    for (const std::vector<nembra::CsvNumber>& numbers : table) {
        const bool measured = frame < methods.size() && methods[frame];
        const std::string method = measured ? nembra::methodName(nembra::methodFromNumber(*methods[frame])) : "";
        QStringList fields;
        for (const std::string& field : nembra::tableFields(type, nembra::formatCsvRow(numbers, anyEmpty), method))
            fields << QString::fromStdString(field);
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

bool AnalysisExporter::saveAnalysis(QWidget* parent, nembra::AnalysisType type, const nembra::contExperiment* cont,
                                    const nembra::pendExperiment* pend)
{
    SaveData data;
    try {
        data = createSaveData(type, cont, pend);
    } catch (const std::runtime_error& error) {
        Q_EMIT consoleMessage(QString::fromStdString(error.what()), QStringLiteral("r"));
        return false;
    }

    std::optional<SaveName> name = getSaveName(parent);
    if (!name) {
        Q_EMIT consoleMessage(QStringLiteral("Saving Cancelled"), QString());
        return false;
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
        return false;
    }

    const QString path = folder.filePath(file_name);
    std::string content = csvLine(data.titles);
    for (const QStringList& row : data.rows)
        content += csvLine(row);
    // Never over another file, also one that appeared since the name was chosen.
    const QString failure = writeWholeFile(path, content, false);
    if (!failure.isEmpty()) {
        Q_EMIT consoleMessage(failure, QStringLiteral("r"));
        return false;
    }
    Q_EMIT consoleMessage(QStringLiteral("Save complete"), QStringLiteral("g"));
    return true;
}

std::optional<QString> AnalysisExporter::setDefaultSaveDirectory(QWidget* parent)
{
    std::optional<QString> folder = getFolder(parent, QStringLiteral("Save Directory"), startFolder());
    if (folder)
        save_dir = *folder;
    return folder;
}
