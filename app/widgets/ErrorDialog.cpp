// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/ErrorDialog.h"

#include <QIcon>

// Fills a critical message box from its arguments, leaving it to the caller to show it.
ErrorDialog::ErrorDialog(const QString& softwareName, const QStringList& errorLines, const QString& logPath,
                         QWidget* parent)
    : QMessageBox(parent)
{
    setWindowTitle(softwareName + QStringLiteral(" Error"));
    setWindowIcon(QIcon(QStringLiteral(":/nembra-icon")));
    setIcon(QMessageBox::Critical);
    setStandardButtons(QMessageBox::Ok);
    setText(softwareName + QStringLiteral(" has encountered an unexpected error.\nIt has been logged in ")
            + logPath + QLatin1Char('.'));
    // Joined with nothing in between, so the lines have to bring their own line breaks.
    setDetailedText(errorLines.join(QString()));
}
