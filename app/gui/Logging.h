// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

// The application's log file: "Nembra Contact Angle.log" in the user's own data folder
// (beside the solvent library), opened for appending, records of level INFO and above,
// one per line:
//   2024-05-02 14:03:11,512 [    INFO]: message
// A message with line breaks (an error trace) is written unchanged.
// Safe to call from any thread.
namespace Logging {

enum class Level { Info, Warning, Critical };

// The per-user data folder + "Nembra Contact Angle.log". A shared folder such as /tmp
// would let other users read the log or plant a link in its place.
QString defaultLogPath();

// Directs the records to `path` (the file is opened for appending on each write).
void configure(const QString& path);
QString logPath();

// "INFO", "WARNING" or "CRITICAL".
QString levelName(Level level);

// One record as it appears in the file, without the line end.
QString formatRecord(const QDateTime& time, Level level, const QString& message);

// Appends a record; returns false when the file could not be written. The file is
// created readable and writable by the user alone, and never opened through a symbolic
// link: a link in its place makes every write fail.
bool write(Level level, const QString& message);

} // namespace Logging
