// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FrameAnalysis.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>

class QThread;
class QTimer;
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
    ~AnalysisExporter() override;

    // The save dialog's start folder while save_dir is unset: the user's home folder.
    QString default_save_dir;
    // The folder of the last save, or the folder chosen as default.
    std::optional<QString> save_dir;

    struct SaveName {
        QString base_name; // file name without its last extension
        QString folder;
        QString extension; // without the dot
    };

    // Lines a save writes between two turns of the event loop: a longer table is written
    // a slice at a time, so that saving a million frames leaves the window responsive.
    static constexpr std::size_t kLinesAtOnce = 25000;

    // Runs the save dialog from save_dir (else default_save_dir). A name typed without
    // extension gets ".csv". Nothing when cancelled; otherwise save_dir becomes the
    // chosen folder.
    std::optional<SaveName> getSaveName(QWidget* parent);

    // The handler of "Save Analysis": posts "Saving Pendant Drop Data..." for the pendant
    // type, refuses when a record it needs is missing or holds no columns (nothing
    // loaded), asks for a name, picks the first free name and writes the titles and one
    // line per frame the records hold (up to the last frame read). A table of up to
    // kLinesAtOnce frames is written before this returns; a longer one kLinesAtOnce lines
    // at a time between the window's events, each line as the records hold it when it is
    // written, and "Save complete" follows the last (another save is refused meanwhile).
    // The file appears whole or not at all: it is written to a temporary file beside it
    // and renamed into place, so a failed write leaves nothing behind and is reported in
    // red on the console. saveStarted comes when the file is begun, saved once it is in
    // place. A table written in slices is flushed to the disk and renamed into place by a
    // thread of its own: that waits for the disk, a tenth of a second and more for a
    // million lines, and the window goes on meanwhile.
    void saveAnalysis(QWidget* parent, nembra::AnalysisType type, const nembra::contExperiment* cont,
                      const nembra::pendExperiment* pend);
    // A save is still being written.
    bool saving() const { return pending || committing; }
    // Writes the rest of the save at once and waits until it is in place (before the
    // window closes).
    void finishSave();
    // Drops the save being written, with nothing left behind, and says `why` in red: the
    // records it reads are being replaced or cleared.
    void abandonSave(const QString& why);

    // The handler of "Default Analysis Save Directory": a folder chosen (created when
    // missing) becomes save_dir. Nothing when cancelled. A folder that cannot be
    // created throws std::runtime_error (see getFolder).
    std::optional<QString> setDefaultSaveDirectory(QWidget* parent);

Q_SIGNALS:
    // A console line; colour is "", "b", "g" or "r".
    void consoleMessage(const QString& message, const QString& colour);
    // A save has begun writing its file: every result stored before it is in the file once
    // it is saved.
    void saveStarted();
    // The save begun last is in place.
    void saved();

private:
    struct PendingSave;
    QString startFolder() const;
    // Writes the next slice of lines of the pending save, and completes it after the last.
    void writeSlice();
    // Says how the save's commit went; once for each save.
    void reportCommit(const QString& path, std::exception_ptr failure);
    // Takes in the commit thread's outcome once it has ended.
    void commitEnded();

    std::unique_ptr<PendingSave> pending;
    // The thread putting a sliced save in place, with its save and outcome.
    QThread* committing = nullptr;
    std::shared_ptr<PendingSave> committing_save;
    std::exception_ptr commit_failure;
    QTimer* next_slice = nullptr;
};
