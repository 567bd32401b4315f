// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QDialog;
class QWidget;

// The one way the application asks the user something modally: every notice, modal
// dialog and file or folder chooser goes through DialogSeam::instance(). The real
// seam runs Qt's dialogs; tests install a scripted seam that answers at once.
// Used on the user-interface thread only.
class DialogSeam {
public:
    virtual ~DialogSeam() = default;
    // Runs a modal dialog (QMessageBox, QDialog ...) and returns its result code.
    virtual int exec(QDialog& dialog) = 0;
    virtual QString existingDirectory(QWidget* parent, const QString& caption, const QString& directory) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                 const QString& filter, QString* selectedFilter) = 0;
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& directory,
                                 const QString& filter, QString* selectedFilter) = 0;
    static DialogSeam& instance();          // the installed seam, else the real one (QDialog::exec, QFileDialog statics)
    static void install(DialogSeam* seam);  // nullptr restores the real one
};
