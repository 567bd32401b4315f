// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/Steps.h"

#include "gui/Logging.h"

#include <cstdio>
#include <exception>

// Runs a list of named actions to the end, turning an exception from one into a report and a count
// so that the later ones still get their turn.
int runEveryStep(const QList<NamedStep>& steps)
{
    int failed = 0;
    for (const NamedStep& step : steps) {
        QString reason;
        try {
            step.run();
            continue;
        } catch (const std::exception& error) {
            reason = QString::fromLocal8Bit(error.what());
        } catch (...) {
            reason = QStringLiteral("unknown error");
        }
        ++failed;
        // Both places are filled in one pass, so a "%1" inside a step's name is not replaced by
        // the reason.
        const QString report = QStringLiteral("Could not %1: %2").arg(step.name, reason);
        std::printf("%s\n", report.toLocal8Bit().constData());
        std::fflush(stdout);
        Logging::write(Logging::Level::Warning, report);
    }
    return failed;
}
