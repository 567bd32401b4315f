// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/SaveLine.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

const QString SaveLine::BARRED_CHARACTERS = QStringLiteral("\\/:*?\"<>|");

SaveLine::SaveLine(QWidget* parent, const QString& text)
    : QLineEdit(text, parent)
{
    QStringList listed;
    for (const QChar c : BARRED_CHARACTERS)
        listed << QString(c);
    setToolTip(QStringLiteral("Cannot contain any of the following:\n") + listed.join(QLatin1Char(' ')));
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[^") + QRegularExpression::escape(BARRED_CHARACTERS) + QStringLiteral("]*")),
        this));
}
