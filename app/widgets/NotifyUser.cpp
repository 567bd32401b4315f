// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/NotifyUser.h"

#include "util/DialogSeam.h"

#include <QIcon>

NotifyUser::NotifyUser(QWidget* parent, const QString& window_title, const QString& message)
    : QMessageBox(parent)
{
    setWindowIcon(QIcon(QStringLiteral(":/nembra-icon")));
    setIcon(QMessageBox::Information);
    setWindowTitle(window_title);
    setText(message);
    setStandardButtons(QMessageBox::Ok);
}

QMessageBox::StandardButton NotifyUser::show()
{
    // The notice belongs to its parent window and carries that window's icon.
    if (parentWidget())
        setWindowIcon(parentWidget()->window()->windowIcon());
    // With a single button, closing the box answers with that button too.
    return static_cast<QMessageBox::StandardButton>(DialogSeam::instance().exec(*this));
}
