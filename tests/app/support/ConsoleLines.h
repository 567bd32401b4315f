// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading back the message console of a main window: a line's text after the time
// stamp ("HH:mm: ") and the colour it was written in (invalid for the default colour).

#include "gui/MainWindow.h"
#include "views/Console.h"
#include "widgets/MessageText.h"

#include <QColor>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>

struct ConsoleLine {
    QString text;
    QColor colour;
};

inline ConsoleLine lastConsoleLine(const MainWindow& window)
{
    const QTextBlock block = window.console->console_edit->document()->lastBlock();
    ConsoleLine line;
    line.text = block.text().mid(7);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().position() >= block.position() + 7 && it.fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush))
            line.colour = it.fragment().charFormat().foreground().color();
    }
    return line;
}

// The red of error lines, #AC1B2C.
inline const QColor CONSOLE_RED(172, 27, 44);
