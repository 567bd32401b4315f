// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/FittingErrors.h"

void FittingErrors::add(const QString& line)
{
    if (lines.size() < kListed)
        lines << line;
    else
        ++more;
}

void FittingErrors::clear()
{
    lines.clear();
    more = 0;
}

QString FittingErrors::text() const
{
    QString text = lines.join(QLatin1Char('\n'));
    if (more > 0)
        text += QStringLiteral("\n... and %1 more frames could not be measured").arg(more);
    return text;
}
