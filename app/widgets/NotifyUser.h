// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMessageBox>

// A modal information notice with a title, a short message and one OK button.
// Lives for one call: construct, show(), discard.
class NotifyUser : public QMessageBox {
    Q_OBJECT
public:
    NotifyUser(QWidget* parent, const QString& window_title, const QString& message);

    // Runs the notice modally through the dialog seam; returns once the user has
    // pressed OK or closed it, with the button pressed (always OK).
    QMessageBox::StandardButton show();
};
