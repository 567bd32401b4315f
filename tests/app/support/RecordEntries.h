// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The result columns of a session's records as text, entry by entry, so that tests can
// compare two sessions that stored the same results (a finished run and one restored from
// its journal, two runs of the same analysis).

#include "session/AnalysisSession.h"

#include <QString>
#include <QStringList>

#include <functional>

// Every result column of both records, entry by entry, as text: two runs that stored the
// same give the same list. With `keep`, only the entries of the frames it accepts.
inline QStringList recordEntries(const AnalysisSession& session, const std::function<bool(int frame)>& keep = {})
{
    QStringList entries;
    const auto number = [](const std::optional<nembra::RecordNumber>& entry) {
        if (!entry)
            return QStringLiteral("-");
        return std::holds_alternative<std::int64_t>(*entry)
                   ? QStringLiteral("%1").arg(std::get<std::int64_t>(*entry))
                   : QString::number(std::get<double>(*entry), 'g', 17);
    };
    for (const auto& [name, column] : session.contactRecord()->alldata()) {
        if (const auto* numbers = std::get_if<nembra::NumberColumn>(&column)) {
            for (std::size_t i = 0; i < numbers->size(); ++i)
                if (!keep || keep(int(i)))
                    entries << QStringLiteral("%1[%2] = %3").arg(QString::fromStdString(name)).arg(i).arg(number((*numbers)[i]));
        } else if (const auto* points = std::get_if<nembra::PointsColumn>(&column)) {
            for (std::size_t i = 0; i < points->size(); ++i) {
                if (keep && !keep(int(i)))
                    continue;
                QString text = QStringLiteral("%1[%2] =").arg(QString::fromStdString(name)).arg(i);
                if (!(*points)[i])
                    text += QStringLiteral(" -");
                else
                    for (const cv::Point2d& p : (*points)[i]->points())
                        text += QStringLiteral(" (%1, %2)").arg(p.x, 0, 'g', 17).arg(p.y, 0, 'g', 17);
                entries << text;
            }
        }
    }
    for (const auto& [name, column] : session.pendantRecord()->alldata())
        for (std::size_t i = 0; i < column.size(); ++i)
            if (!keep || keep(int(i)))
                entries << QStringLiteral("pendant %1[%2] = %3").arg(QString::fromStdString(name)).arg(i).arg(number(column[i]));
    return entries;
}

