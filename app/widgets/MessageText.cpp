// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/MessageText.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

MessageText::MessageText(QWidget* parent)
    : QTextEdit(parent)
{
}

QString MessageText::formatLine(const QString& text, const QString& colour, const QTime& time)
{
    QString line = text.toHtmlEscaped();
    if (!colour.isEmpty()) {
        QString value = QStringLiteral("000000");
        if (colour == QLatin1String("b"))
            value = QStringLiteral("39499C");
        else if (colour == QLatin1String("g"))
            value = QStringLiteral("009639");
        else if (colour == QLatin1String("r"))
            value = QStringLiteral("AC1B2C");
        line = QStringLiteral("<span style='color:#") + value + QStringLiteral("'>") + line + QStringLiteral("</span>");
    }
    return time.toString(QStringLiteral("HH:mm")) + QStringLiteral(": ") + line;
}

void MessageText::addText(const QString& text, const QString& colour)
{
    // A view scrolled to the bottom stays there and shows the new line; a user reading
    // older lines keeps their place.
    QScrollBar* bar = verticalScrollBar();
    const bool at_bottom = bar->value() == bar->maximum();
    // Inserted as markup whatever it holds: append() guesses, and would take an uncoloured
    // line whose escaped text looks like no markup as plain text, showing "&lt;".
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (!document()->isEmpty())
        cursor.insertBlock();
    cursor.insertHtml(formatLine(text, colour, QTime::currentTime()));
    if (!at_bottom)
        return;
    // Asking for the document's size finishes its layout, so the scroll range is current.
    document()->documentLayout()->documentSize();
    bar->setValue(bar->maximum());
}
