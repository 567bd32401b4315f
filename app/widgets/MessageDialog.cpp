// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/MessageDialog.h"

#include "util/DialogSeam.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QTextEdit>
#include <QVBoxLayout>

// Stacks a read-only text area over an OK button in a top-level window, which show() passes to
// DialogSeam; QDialog gets nullptr, so the caller's widget does not own the dialog.
MessageDialog::MessageDialog(QWidget* parent, const QString& window_title, const QString& message)
    : QDialog(nullptr)
    , caller_parent(parent)
    , message_text(new QTextEdit(this))
    , button_box(new QDialogButtonBox(QDialogButtonBox::Ok, this))
{
    setWindowTitle(window_title);
    setWindowIcon(QIcon(QStringLiteral(":/nembra-icon")));
    resize(400, 300);

    message_text->setObjectName(QStringLiteral("message_text"));
    message_text->setReadOnly(true);
    // setText() guesses the format, so a message that looks like HTML is rendered as rich text.
    message_text->setText(message);
    button_box->setObjectName(QStringLiteral("button_box"));
    connect(button_box, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_text);
    layout->addWidget(button_box);
}

int MessageDialog::show()
{
    return DialogSeam::instance().exec(*this);
}
