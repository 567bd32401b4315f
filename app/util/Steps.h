// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <functional>

// A step of a sequence that must run to its end, such as the application's close:
// `name` says what it does as a verb phrase ("stop the camera"), for the report when
// it fails.
struct NamedStep {
    QString name;
    std::function<void()> run;
};

// Runs every step in order. A step that throws is reported on standard output and as
// a WARNING log record ("Could not stop the camera: <reason>"), and the next step runs
// all the same. Returns the number of steps that failed.
int runEveryStep(const QList<NamedStep>& steps);
