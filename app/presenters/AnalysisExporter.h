// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FrameAnalysis.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace nembra {
class contExperiment;
class pendExperiment;
} // namespace nembra

// Writes the results stored for the loaded file to a CSV file the user chooses, and
// keeps the folder the save dialog starts in. Owned by the main presenter, which
// connects consoleMessage to its console. User-interface thread only.
//
// The file is UTF-8 without byte-order mark, comma-separated, every line ended by
// CR LF: the column titles, then one line per frame of the loaded file. An existing
// file is never replaced: " (2)", " (3)" ... is added to the name until it is free.
class AnalysisExporter : public QObject {
    Q_OBJECT
public:
    explicit AnalysisExporter(QObject* parent = nullptr);

    // The save dialog's start folder while save_dir is unset: the user's home folder.
    QString default_save_dir;
    // The folder of the last save, or the folder chosen as default.
    std::optional<QString> save_dir;

    struct SaveData {
        QStringList titles;
        QList<QStringList> rows; // one per frame, fields already written as text
    };

    struct SaveName {
        QString base_name; // file name without its last extension
        QString folder;
        QString extension; // without the dot
    };

    // Titles and rows of the given analysis type, one row per frame of the contact-angle
    // record. Posts "Saving Pendant Drop Data..." for the pendant type. Throws
    // std::runtime_error when a record it needs is missing or holds no columns (nothing
    // loaded).
    SaveData createSaveData(nembra::AnalysisType type, const nembra::contExperiment* cont,
                            const nembra::pendExperiment* pend);

    // Runs the save dialog from save_dir (else default_save_dir). A name typed without
    // extension gets ".csv". Nothing when cancelled; otherwise save_dir becomes the
    // chosen folder.
    std::optional<SaveName> getSaveName(QWidget* parent);

    // The handler of "Save Analysis": prepares the rows, asks for a name, picks the
    // first free name and writes the file. The file appears whole or not at all: it is
    // written to a temporary file beside it and renamed into place, so a failed write
    // leaves nothing behind and is reported in red on the console. True once the file
    // has been written.
    bool saveAnalysis(QWidget* parent, nembra::AnalysisType type, const nembra::contExperiment* cont,
                      const nembra::pendExperiment* pend);

    // The handler of "Default Analysis Save Directory": a folder chosen (created when
    // missing) becomes save_dir. Nothing when cancelled. A folder that cannot be
    // created throws std::runtime_error (see getFolder).
    std::optional<QString> setDefaultSaveDirectory(QWidget* parent);

Q_SIGNALS:
    // A console line; colour is "", "b", "g" or "r".
    void consoleMessage(const QString& message, const QString& colour);

private:
    QString startFolder() const;
};
