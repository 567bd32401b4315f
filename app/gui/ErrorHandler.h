// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

// The central handler of unhandled errors. Errors that escape a slot or an event
// handler are caught by NembraApplication::notify and errors of the start-up by
// main(); both end in except_hook, after which the application goes on (or, at
// start-up, ends).
namespace ErrorHandler {

// Reads the command line: the argument "dev_mode" limits reports to standard error.
void install(int argc, char** argv);
void setDevMode(bool on);
bool devMode();

// Describes the exception being handled (call inside a catch block): one line per
// call level where it arose, innermost first, then "type: message". Each line ends
// with a line break, so the lines join without a separator.
QStringList describeCurrentException();

// Standard error report; unless in dev mode also a CRITICAL log record and the
// modal ErrorDialog (through the dialog seam).
void except_hook(const QString& type, const QString& value, const QStringList& trace);

// describeCurrentException() and except_hook() in one, for catch blocks.
void handleCurrentException();

} // namespace ErrorHandler

// QApplication whose event dispatch hands escaping errors to the central handler.
class NembraApplication : public QApplication {
    Q_OBJECT
public:
    NembraApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
