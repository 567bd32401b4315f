// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/ConsolePresenter.h"

#include "views/Console.h"
#include "widgets/MessageText.h"

// Passes messages with their colour to the console view's text area; the view is also this
// object's Qt parent.
ConsolePresenter::ConsolePresenter(Console* console_view)
    : QObject(console_view)
    , console_view(console_view)
{
}

void ConsolePresenter::updateConsole(const QString& message, const QString& colour)
{
    console_view->console_edit->addText(message, colour);
}
