// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window and nembra-ca on the same file: runs in the window (a play-through, Analyse
// Whole Video, Save Analysis), nembra-ca's table of the file, and where the two differ.

#include "SyntheticDrop.h"
#include "gui/MainWindow.h"
#include "presenters/VideoControlsPresenter.h"
#include "presenters/WholeVideoPresenter.h"
#include "session/AnalysisSession.h"
#include "ScriptedDialogs.h"
#include "views/VideoControlsView.h"
#include "views/WholeVideoProgressView.h"

#include <QAction>
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <optional>
#include <set>

namespace front_ends {

using Frames = std::set<int>;

// Waits until every analysis worker is done and the signals they sent have been handled
// (a pendant drop's search starts a second worker when it ends).
inline bool settled(MainWindow& window)
{
    const QThreadPool* pool = window.session->analysisPool();
    for (int round = 0; round < 100; ++round) {
        if (!QTest::qWaitFor([pool] { return pool->activeThreadCount() == 0; }, 60000))
            return false;
        QTest::qWait(50);
        if (pool->activeThreadCount() == 0)
            return true;
    }
    return false;
}

// Play, and waits for the play-through to end.
inline bool playThrough(MainWindow& window)
{
    window.video_controls()->play_button->click();
    VideoControlsPresenter* presenter = window.video_controls()->video_controls_presenter;
    return presenter->playThroughRunning()
           && QTest::qWaitFor([presenter] { return !presenter->playThroughRunning(); }, 120000);
}

// Tools > Analyse Whole Video, and waits for the run to end.
inline bool analyseWholeVideo(MainWindow& window)
{
    WholeVideoPresenter* presenter = window.whole_video_view->whole_video_presenter;
    window.analyse_whole_video_action->trigger();
    return presenter->running() && QTest::qWaitFor([presenter] { return !presenter->running(); }, 120000);
}

// File > Save Analysis into `path`, the chooser answered; the file's bytes.
inline QByteArray saveAnalysis(MainWindow& window, ScriptedDialogs& dialogs, const QString& path)
{
    dialogs.answerPath(path);
    window.save_action->trigger();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// nembra-ca analyse `input` with the ROI and `extra`, its CSV table written to `output`;
// empty when it failed.
inline QByteArray commandLineTable(const QString& input, const nembra::synth::Roi& roi, const QStringList& extra,
                                   const QString& output)
{
    QProcess cli;
    cli.start(QStringLiteral(NEMBRA_CLI_PATH),
              QStringList{QStringLiteral("analyse"), input, QStringLiteral("--roi"),
                          QString::fromStdString(nembra::synth::roiArgument(roi)), QStringLiteral("--output"), output}
                  + extra);
    if (!cli.waitForFinished(120000) || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
        qWarning("nembra-ca: %s", cli.readAllStandardError().constData());
        return {};
    }
    QFile file(output);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines of a CSV file (each must end with CR LF) split into fields, quotes removed.
// Nothing when a line does not end with CR LF.
inline std::optional<QList<QStringList>> csvRows(const QByteArray& bytes)
{
    if (!bytes.endsWith("\r\n"))
        return std::nullopt;
    QList<QStringList> rows;
    const QString text = QString::fromUtf8(bytes);
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"')
                field += text.at(++i);
            else if (c == u'"')
                quoted = false;
            else
                field += c;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            fields << field;
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            fields << field;
            rows << fields;
            fields.clear();
            field.clear();
            ++i;
        } else if (c == u'\n' || c == u'\r') {
            return std::nullopt;
        } else {
            field += c;
        }
    }
    return rows;
}

// Where the window's saved analysis and nembra-ca's CSV of the same file differ, or an empty
// text: the same titles (nembra-ca's with its last column "Error" more), a line for every
// frame up to the last one measured (the frames the window read; nembra-ca's table goes on
// to the file's end), the lines of the `measured` frames equal field for field (but "Error";
// the frame number by value, as nembra-ca writes it whole where the saved table may write
// "0.0"), and no value on the other frames' lines of the saved file.
inline QString tableDifference(const QByteArray& saved, const QByteArray& commandLine, const Frames& measured)
{
    const auto app = csvRows(saved);
    const auto cli = csvRows(commandLine);
    if (!app || !cli)
        return QStringLiteral("a line without CR LF");
    if (app->isEmpty() || cli->isEmpty() || app->first() + QStringList{QStringLiteral("Error")} != cli->first())
        return QStringLiteral("titles: ") + (app->isEmpty() ? QString() : app->first().join(u','));
    const qsizetype frames = measured.empty() ? 0 : *measured.rbegin() + 1;
    if (app->size() != frames + 1 || cli->size() < app->size())
        return QStringLiteral("%1 lines saved for %2 frames, %3 from nembra-ca")
            .arg(app->size())
            .arg(frames)
            .arg(cli->size());
    for (qsizetype line = 1; line < app->size(); ++line) {
        const int frame = int(line - 1);
        const QStringList& a = app->at(line);
        const QStringList c = cli->at(line).mid(0, cli->at(line).size() - 1);
        const bool sameFrame = !a.isEmpty() && !c.isEmpty() && a.first().toDouble() == c.first().toDouble()
                               && c.first() == QString::number(frame);
        const bool same = sameFrame && a.mid(1) == c.mid(1);
        if (measured.contains(frame) ? !same : a.mid(2) != QStringList(a.size() - 2, QString()))
            return QStringLiteral("frame %1:\n  saved      %2\n  nembra-ca  %3")
                .arg(frame)
                .arg(a.join(u','), c.join(u','));
    }
    return {};
}

} // namespace front_ends
