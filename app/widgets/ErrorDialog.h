// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMessageBox>
#include <QStringList>

// The critical notice of an unhandled error: what happened in a sentence, where it
// was logged, and the full trace in the expandable details.
class ErrorDialog : public QMessageBox {
    Q_OBJECT
public:
    ErrorDialog(const QString& softwareName, const QStringList& errorLines, const QString& logPath,
                QWidget* parent = nullptr);
};
