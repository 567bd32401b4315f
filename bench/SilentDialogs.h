// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "util/DialogSeam.h"

#include <QDialog>
#include <QString>

// For benchmarks of the window: answers every notice and chooser at once, as if it had
// been closed.
class SilentDialogs : public DialogSeam {
public:
    int exec(QDialog&) override { return QDialog::Rejected; }
    QString existingDirectory(QWidget*, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, QString*) override { return {}; }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, QString*) override { return {}; }
};
