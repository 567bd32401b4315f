// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/AnalysisExporter.h"

#include "AnalysisTable.h"
#include "ExperimentClass.h"
#include "NumberFormat.h"
#include "OutputFile.h"
#include "util/HelperFunctions.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

const QString kNothingLoaded = QStringLiteral("Nothing to save: no file is loaded");

} // namespace

// A save being written: its file, and where its lines come from.
struct AnalysisExporter::PendingSave {
    PendingSave(const QString& path, nembra::AnalysisType type, const nembra::contExperiment& cont,
                const nembra::pendExperiment* pend)
        : path(path), file(path.toStdString(), false), type(type)
    {
        const bool pendant = type == nembra::AnalysisType::Pendant;
        for (const nembra::TableColumn& column : nembra::tableColumns(type))
            columns.push_back(column.pendantRecord ? &pend->column(column.key) : &cont.numbers(column.key));
        // A column names the measurement that produced each row; empty for a frame without one.
        methods = pendant ? &pend->column("method") : &cont.numbers("method");
        // A row for every frame the records hold when the save starts: up to the last frame
        // read, not every frame a header claims.
        frames = static_cast<std::size_t>(std::max(cont.heldFrames(), pend ? pend->heldFrames() : 0));
        // Whole numbers keep their decimal part unless a field of the leading columns is
        // empty (hasEmptyLeadingField); the later columns are real numbers only.
        const std::size_t leading = std::min(nembra::tableLeadingColumns(type), columns.size());
        for (std::size_t c = 0; c < leading && !any_empty; ++c) {
            const nembra::NumberColumn& entries = *columns[c];
            // Walked in order: a million frames are scanned here before the first line.
            any_empty = entries.size() < frames
                        || std::any_of(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(frames),
                                       [](const auto& entry) { return !entry; });
        }
        file.write(nembra::csvLine(nembra::tableTitles(type)));
    }

    // The lines of frames next .. next + count - 1.
    void writeLines(std::size_t count)
    {
        std::string lines;
        std::vector<nembra::CsvNumber> numbers(columns.size());
        const std::size_t end = std::min(frames, next + count);
        for (; next < end; ++next) {
            // Frames beyond a column's end have no value.
            for (std::size_t c = 0; c < columns.size(); ++c)
                numbers[c] = next < columns[c]->size() ? nembra::toCsvNumber((*columns[c])[next]) : nembra::CsvNumber{};
            const bool measured = next < methods->size() && (*methods)[next];
            std::string method = measured ? nembra::methodName(nembra::methodFromNumber(*(*methods)[next])) : "";
            lines += nembra::csvLine(
                nembra::tableFields(type, nembra::formatCsvRow(numbers, any_empty), std::move(method)));
        }
        file.write(lines);
    }
    bool done() const { return next >= frames; }

    QString path;
    nembra::OutputFile file;
    nembra::AnalysisType type;
    std::vector<const nembra::NumberColumn*> columns;
    const nembra::NumberColumn* methods = nullptr;
    std::size_t frames = 0;
    std::size_t next = 0;
    bool any_empty = false;
};

AnalysisExporter::AnalysisExporter(QObject* parent)
    : QObject(parent), default_save_dir(QDir::homePath()), next_slice(new QTimer(this))
{
    next_slice->setSingleShot(true);
    next_slice->setInterval(0);
    connect(next_slice, &QTimer::timeout, this, &AnalysisExporter::writeSlice);
}

AnalysisExporter::~AnalysisExporter()
{
    if (committing)
        committing->wait();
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
    if (saving()) {
        const QString& path = pending ? pending->path : committing_save->path;
        Q_EMIT consoleMessage(QStringLiteral("Still saving %1").arg(QDir::toNativeSeparators(path)),
                              QStringLiteral("r"));
        return;
    }
    const bool pendant = type == nembra::AnalysisType::Pendant;
    if (pendant)
        Q_EMIT consoleMessage(QStringLiteral("Saving Pendant Drop Data..."), QString());
    if (!cont || cont->alldata().empty() || (pendant && (!pend || pend->alldata().empty()))) {
        Q_EMIT consoleMessage(kNothingLoaded, QStringLiteral("r"));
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
    try {
        // Never over another file, also one that appears while it is written.
        pending = std::make_unique<PendingSave>(path, type, *cont, pend);
    } catch (const nembra::OutputFileError& error) {
        Q_EMIT consoleMessage(writeFailure(path, error.reason), QStringLiteral("r"));
        return;
    }
    Q_EMIT saveStarted();
    writeSlice();
}

void AnalysisExporter::writeSlice()
{
    if (!pending)
        return;
    const bool first = pending->next == 0;
    pending->writeLines(kLinesAtOnce);
    if (!pending->done()) {
        next_slice->start();
        return;
    }
    if (first) {
        // A table written at once is in place when saveAnalysis returns.
        const std::unique_ptr<PendingSave> save = std::move(pending);
        std::exception_ptr failure;
        try {
            save->file.commit();
        } catch (const nembra::OutputFileError&) {
            failure = std::current_exception();
        }
        reportCommit(save->path, failure);
        return;
    }
    committing_save = std::move(pending);
    commit_failure = nullptr;
    committing = QThread::create([this, save = committing_save] {
        try {
            save->file.commit();
        } catch (const nembra::OutputFileError&) {
            commit_failure = std::current_exception();
        }
    });
    connect(committing, &QThread::finished, this, &AnalysisExporter::commitEnded);
    committing->start();
}

void AnalysisExporter::commitEnded()
{
    if (!committing)
        return;
    committing->wait();
    delete committing;
    committing = nullptr;
    const std::shared_ptr<PendingSave> save = std::move(committing_save);
    reportCommit(save->path, std::exchange(commit_failure, nullptr));
}

void AnalysisExporter::reportCommit(const QString& path, std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const nembra::OutputFileError& error) {
        Q_EMIT consoleMessage(writeFailure(path, error.reason), QStringLiteral("r"));
        return;
    }
    Q_EMIT consoleMessage(QStringLiteral("Save complete"), QStringLiteral("g"));
    Q_EMIT saved();
}

void AnalysisExporter::finishSave()
{
    next_slice->stop();
    while (pending)
        writeSlice();
    commitEnded();
}

void AnalysisExporter::abandonSave(const QString& why)
{
    if (!pending)
        return;
    next_slice->stop();
    const QString path = pending->path;
    pending.reset(); // the temporary file goes with it
    Q_EMIT consoleMessage(QStringLiteral("Saving %1 stopped: %2").arg(QDir::toNativeSeparators(path), why),
                          QStringLiteral("r"));
}

std::optional<QString> AnalysisExporter::setDefaultSaveDirectory(QWidget* parent)
{
    std::optional<QString> folder = getFolder(parent, QStringLiteral("Save Directory"), startFolder());
    if (folder)
        save_dir = *folder;
    return folder;
}
