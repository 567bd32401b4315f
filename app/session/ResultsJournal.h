// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FrameAnalysis.h"
#include "PointsColumn.h"
#include "RecentFrames.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLockFile>
#include <QSet>
#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

// The results journal of one loaded file: every result the session stores is appended,
// so that a crash, a kill or a power cut loses at most the last moment of an analysis.
// The next start finds the journal and offers to restore it.
//
// A journal is a file in the "journals" folder of the per-user data folder, holding
// records one after another, each with its own checksum: first the file it belongs to
// (its path, size and modification time, and its frame count), then every stored result
// (frame coordinates, as exactly as the records hold them: fitted curves in single
// precision, everything else exactly), and a mark at each Save. A
// record cut short by a crash and everything after it are ignored when it is read.
//
// The records keep the point lists of an overlay (outline, fitted curves) for the frames
// stored last only (PointsColumn), so the journal does too: a result is written with its
// point lists while its frame is one of the last PointsColumn::kRecentFrames contact-angle
// frames appended, and without them once it no longer is. Results restored in their
// order then leave the records as they were: every frame's numbers, and the point lists
// of the frames stored last.
// Nothing is written before the first result. While a journal is in use its lock file
// (".lock" after its name) names the program, so that a second program running at the
// same time never takes it for a crashed one's.
//
// Writes are collected and handed to the file by flush(), which the session calls at
// least once a second; the journal's owner is the only writer. User-interface thread.
class ResultsJournal {
public:
    // `file` is the loaded file with `frames` frames.
    ResultsJournal(const QString& file, int frames);
    // Flushes; the file stays (discard() removes it).
    ~ResultsJournal();
    ResultsJournal(const ResultsJournal&) = delete;
    ResultsJournal& operator=(const ResultsJournal&) = delete;

    // Appends a stored result (one with a contact-angle or a pendant-drop result).
    void append(const nembra::FrameResult& result);
    // A save begins: markSaved then marks the results appended before this as saved, and
    // leaves those appended since unsaved.
    void saveBegins();
    // The results appended so far (since saveBegins, those appended before it) have been
    // saved.
    void markSaved();
    // Writes what was appended since the last flush to the file; false (the bytes kept
    // for the next try) when the file could not be written.
    bool flush();
    // Removes the file and its lock; later appends start a new file.
    void discard();
    // Frames with a result stored since the last save.
    int unsaved() const { return static_cast<int>(unsaved_frames.size()); }
    // The journal's file; empty before the first flush with a result.
    QString path() const { return file_path; }

    // The folder of the journals.
    static QString folder();

    // A journal left by a program that is no longer running, held locked by this program
    // until it is dropped.
    struct LeftOver {
        QString path;
        QString file;             // the loaded file it belongs to
        bool file_unchanged = false; // the file is there with the size and time it had
        int frame_count = 0;      // the file's frames
        std::vector<nembra::FrameResult> results; // in the order they were stored
        int frames = 0;           // frames with a result
        int unsaved = 0;          // of them stored after the last save
        std::shared_ptr<QLockFile> lock;
    };
    // The journals no running program holds, newest first.
    static QList<LeftOver> leftOver();
    // Removes a journal (its lock included).
    static void remove(const LeftOver& journal);

private:
    void writeRecord(quint32 kind, const QByteArray& payload);
    bool createFile();
    // Whether a result's point lists are written: its frame is one of the last frames
    // whose point lists the records keep.
    bool keepsPoints(const nembra::FrameResult& result) const;
    // Writes the waiting results to the buffer, in their order; with `all` false only
    // those at the front that are written without point lists.
    void writeWaiting(bool all);

    QString loaded_file;
    int frame_count = 0;
    QString file_path;
    std::unique_ptr<QLockFile> lock;
    QByteArray buffer;
    QSet<int> unsaved_frames;
    // Results appended and not yet in the buffer: those whose frames may still be among the
    // last frames with point lists when they are written.
    std::deque<nembra::FrameResult> waiting;
    // The contact-angle frames appended last, as the records' point lists hold them.
    nembra::RecentFrames<bool> point_frames{nembra::PointsColumn::kRecentFrames};
    // Results appended to this file (written or waiting).
    qint64 appended = 0;
    // Since saveBegins: the results appended before it, and the frames appended since.
    std::optional<qint64> save_began_at;
    QSet<int> appended_while_saving;
};
