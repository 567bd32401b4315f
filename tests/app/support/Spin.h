// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Waiting in the event loop outside Qt Test's own waits (a child process, a benchmark).

#include <QCoreApplication>
#include <QElapsedTimer>

// Runs the event loop until `condition` holds or `ms` have passed; whether it holds.
template <typename Condition>
bool spinUntil(Condition condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}
