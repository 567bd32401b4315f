// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QPointer>

class QDialogButtonBox;
class QTextEdit;

// A modal dialog for messages too long for a notice: the text sits in a scrollable,
// selectable, read-only area above a single OK button. The dialog is a top-level
// window of its own; the parent is only kept for the caller's reference.
class MessageDialog : public QDialog {
    Q_OBJECT
public:
    explicit MessageDialog(QWidget* parent = nullptr, const QString& window_title = QString(),
                           const QString& message = QString());

    // Runs the dialog modally through the dialog seam and returns its result code.
    int show();

    QWidget* callerParent() const { return caller_parent; }
    QTextEdit* messageText() const { return message_text; }
    QDialogButtonBox* buttonBox() const { return button_box; }

private:
    QPointer<QWidget> caller_parent;
    QTextEdit* message_text;
    QDialogButtonBox* button_box;
};
