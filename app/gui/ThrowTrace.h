// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// Call stack of the most recent C++ throw on the calling thread, recorded at the
// throw itself, so that an error caught far away (in the application's event
// dispatch) still reports where it arose. Innermost call first, one line a level.
namespace ThrowTrace {
// Called by the throw hook (ThrowHook.cpp) at every throw.
void recordThrow();
QStringList lastThrowFrames();
// The calling thread's own stack, for errors that carry no recorded throw.
QStringList currentFrames(int skip = 0);
} // namespace ThrowTrace
