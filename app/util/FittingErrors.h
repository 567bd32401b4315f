// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The errors met during a play-through or a whole-video run, shown together in "Fitting
// Errors Encountered" at its end. A long video may fail on most of its frames: the first
// kListed lines are kept and the others only counted, so that neither the list nor the
// window at the end grows with the video (a million lines made a window of gigabytes).
class FittingErrors {
public:
    static constexpr int kListed = 1000;

    void add(const QString& line);
    void clear();
    bool isEmpty() const { return lines.isEmpty(); }
    // Lines added, those beyond kListed included.
    int count() const { return static_cast<int>(lines.size()) + more; }
    // The lines kept, one a line, and for the others "... and N more frames could not be
    // measured".
    QString text() const;

private:
    QStringList lines;
    int more = 0;
};
