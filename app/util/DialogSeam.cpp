// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/DialogSeam.h"

#include <QDialog>
#include <QFileDialog>

namespace {

// Routes modal questions through one replaceable object: instance() hands out the installed seam,
// or, while none is installed, the RealDialogs object, whose methods forward to Qt's own dialogs.
class RealDialogs final : public DialogSeam {
public:
    int exec(QDialog& dialog) override { return dialog.exec(); }

    QString existingDirectory(QWidget* parent, const QString& caption, const QString& directory) override
    {
        return QFileDialog::getExistingDirectory(parent, caption, directory);
    }

    QString saveFileName(QWidget* parent, const QString& caption, const QString& directory,
                         const QString& filter, QString* selectedFilter) override
    {
        return QFileDialog::getSaveFileName(parent, caption, directory, filter, selectedFilter);
    }

    QString openFileName(QWidget* parent, const QString& caption, const QString& directory,
                         const QString& filter, QString* selectedFilter) override
    {
        return QFileDialog::getOpenFileName(parent, caption, directory, filter, selectedFilter);
    }
};

DialogSeam* installed = nullptr;

} // namespace

DialogSeam& DialogSeam::instance()
{
    static RealDialogs real;
    return installed ? *installed : real;
}

// Only the pointer is kept and no ownership is taken, so a seam must outlive its installation;
// install(nullptr) before destroying it sends later instance() calls back to the real dialogs.
void DialogSeam::install(DialogSeam* seam)
{
    installed = seam;
}
