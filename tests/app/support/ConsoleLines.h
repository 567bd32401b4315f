// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading back the message console of a main window: a line's text after the time
// stamp ("HH:mm: ") and the colour it was written in (invalid for the default colour).

#include "gui/MainWindow.h"
#include "views/Console.h"
#include "widgets/MessageText.h"

#include <QColor>
#include <QList>
#include <QStringList>
#include <QtGlobal>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>

struct ConsoleLine {
    QString text;
    QColor colour;
};

inline bool operator==(const ConsoleLine& a, const ConsoleLine& b)
{
    return a.text == b.text && a.colour == b.colour;
}

// For QCOMPARE's failure message.
inline char* toString(const ConsoleLine& line)
{
    const QString colour = line.colour.isValid() ? line.colour.name() : QStringLiteral("default");
    return qstrdup(QStringLiteral("\"%1\" (%2)").arg(line.text, colour).toUtf8().constData());
}

inline ConsoleLine consoleLine(const QTextBlock& block)
{
    ConsoleLine line;
    line.text = block.text().mid(7);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().position() >= block.position() + 7 && it.fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush))
            line.colour = it.fragment().charFormat().foreground().color();
    }
    return line;
}

inline ConsoleLine lastConsoleLine(const MainWindow& window)
{
    return consoleLine(window.console->console_edit->document()->lastBlock());
}

// Every line, oldest first.
inline QList<ConsoleLine> consoleLines(const MainWindow& window)
{
    QList<ConsoleLine> lines;
    const QTextDocument* document = window.console->console_edit->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines << consoleLine(block);
    return lines;
}

inline QStringList consoleTexts(const MainWindow& window)
{
    QStringList texts;
    for (const ConsoleLine& line : consoleLines(window))
        texts << line.text;
    return texts;
}

// The red of error lines, #AC1B2C, and the green of "Loading File" and the like, #009639.
inline const QColor CONSOLE_RED(172, 27, 44);
inline const QColor CONSOLE_GREEN(0, 150, 57);
