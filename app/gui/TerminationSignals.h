// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGHUP (a logout, a session ending, `kill`) as a Qt signal on the
// user-interface thread, so that the program ends as its window's close does instead of
// being cut off: the signal handler only writes the signal's number to a socket pair,
// which the event loop watches. One object per program; the handlers stay until it goes.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    // Restores the default handlers.
    ~TerminationSignals() override;

Q_SIGNALS:
    // The first SIGTERM or SIGHUP that came; later ones are ignored.
    void received(int signal);

private:
    void readSignal();

    QSocketNotifier* notifier = nullptr;
    bool delivered = false;
};
