// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/SaveLine.h"

#include "util/HelperFunctions.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

// Builds the tool tip and the validator from the same kIllegalNameCharacters, so the characters
// shown to the user and those refused while typing stay in step.
SaveLine::SaveLine(QWidget* parent, const QString& text)
    : QLineEdit(text, parent)
{
    QStringList listed;
    for (const QChar c : kIllegalNameCharacters)
        listed << QString(c);
    setToolTip(QStringLiteral("Cannot contain any of the following:\n") + listed.join(QLatin1Char(' ')));
    // Escaping keeps characters such as the backslash literal inside the brackets.
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[^") + QRegularExpression::escape(kIllegalNameCharacters) + QStringLiteral("]*")),
        this));
}
