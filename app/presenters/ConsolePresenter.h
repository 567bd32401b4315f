// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class Console;

// Writes messages into the console view's text area.
class ConsolePresenter : public QObject {
    Q_OBJECT
public:
    explicit ConsolePresenter(Console* console_view);

    void updateConsole(const QString& message, const QString& colour = QString());

private:
    Console* console_view;
};
