// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/Console.h"

#include "presenters/ConsolePresenter.h"

// Builds the form, then the presenter, which must exist before updateConsole() because messages
// are forwarded through it.
Console::Console(QWidget* parent)
    : QWidget(parent)
{
    setupUi(this);
    console_presenter = new ConsolePresenter(this);
}

void Console::updateConsole(const QString& message, const QString& colour)
{
    console_presenter->updateConsole(message, colour);
}
