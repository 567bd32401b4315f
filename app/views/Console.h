// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui_Console.h"

#include <QString>
#include <QWidget>

class ConsolePresenter;

// The message console: a running list of time-stamped user messages in
// `console_edit` (a MessageText). Every message reaches it through updateConsole().
class Console : public QWidget, public Ui::Console {
    Q_OBJECT
public:
    explicit Console(QWidget* parent = nullptr);

    ConsolePresenter* console_presenter = nullptr;

public Q_SLOTS:
    // `colour`: "b", "g", "r" or empty for the default text colour.
    void updateConsole(const QString& message, const QString& colour = QString());
};
