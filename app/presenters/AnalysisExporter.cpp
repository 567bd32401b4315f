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

} // namespace

AnalysisExporter::AnalysisExporter(QObject* parent)
    : QObject(parent), default_save_dir(QDir::homePath())
{
}

void AnalysisExporter::checkSaveData(nembra::AnalysisType type, const nembra::contExperiment* cont,
                                     const nembra::pendExperiment* pend)
{
    const bool pendant = type == nembra::AnalysisType::Pendant;
    if (pendant)
        Q_EMIT consoleMessage(QStringLiteral("Saving Pendant Drop Data..."), QString());
    if (!cont || cont->alldata().empty() || (pendant && (!pend || pend->alldata().empty())))
        throw std::runtime_error(kNothingLoaded.toStdString());
}

std::string AnalysisExporter::saveContent(nembra::AnalysisType type, const nembra::contExperiment& cont,
                                          const nembra::pendExperiment* pend)
{
    const bool pendant = type == nembra::AnalysisType::Pendant;
    std::vector<std::string> titles;
    std::vector<const nembra::NumberColumn*> columns;
    for (const nembra::TableColumn& column : nembra::tableColumns(type)) {
        titles.emplace_back(column.title);
        columns.push_back(column.pendantRecord ? &pend->column(column.key) : &cont.numbers(column.key));
    }
    // A last column names the measurement that produced each row; empty for a frame without one.
    titles.emplace_back(nembra::tableMethodTitle);
    const nembra::NumberColumn& methods = pendant ? pend->column("method") : cont.numbers("method");

    const std::size_t frames = static_cast<std::size_t>(std::max(cont.length, 0));
    // Frames beyond a column's end have no value.
    const auto entry = [](const nembra::NumberColumn& column, std::size_t i) {
        return i < column.size() ? nembra::toCsvNumber(column[i]) : nembra::CsvNumber{};
    };
    // Whole numbers keep their decimal part unless a field of the table is empty.
    bool anyEmpty = false;
    for (const nembra::NumberColumn* column : columns)
        for (std::size_t i = 0; i < frames && !anyEmpty; ++i)
            anyEmpty = i >= column->size() || !(*column)[i];

    std::string content = nembra::csvLine(titles);
    std::vector<nembra::CsvNumber> numbers(columns.size());
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < columns.size(); ++c)
            numbers[c] = entry(*columns[c], i);
        std::vector<std::string> fields = nembra::formatCsvRow(numbers, anyEmpty);
        const bool measured = i < methods.size() && methods[i];
        fields.emplace_back(measured ? nembra::methodName(nembra::methodFromNumber(*methods[i])) : "");
        content += nembra::csvLine(fields);
    }
    return content;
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

void AnalysisExporter::saveAnalysis(QWidget* parent, nembra::AnalysisType type, const nembra::contExperiment* cont,
                                    const nembra::pendExperiment* pend)
{
    try {
        checkSaveData(type, cont, pend);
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
    // Never over another file, also one that appeared since the name was chosen.
    const QString failure = writeWholeFile(path, saveContent(type, *cont, pend), false);
    if (!failure.isEmpty()) {
        Q_EMIT consoleMessage(failure, QStringLiteral("r"));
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
