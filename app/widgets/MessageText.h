// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTextEdit>
#include <QTime>

// The console's text area: one time-stamped line per message, optionally coloured.
// The document holds every line; nothing is kept besides it. User-interface thread only.
class MessageText : public QTextEdit {
    Q_OBJECT
public:
    explicit MessageText(QWidget* parent = nullptr);

    // The line addText() appends at `time`, as markup: "HH:mm: " then the text, wrapped in
    // "<span style='color:#RRGGBB'>...</span>" when a colour code is given. Codes "b",
    // "g" and "r" are blue, green and red; any other non-empty code is black. The text is
    // plain text and is escaped: a file name holding "<b>" shows as it is.
    static QString formatLine(const QString& text, const QString& colour, const QTime& time);

    // Appends the line for the current local time as a new paragraph and scrolls to it.
    void addText(const QString& text, const QString& colour = QString());
};
