// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The socket pair: the handler writes to [0], the event loop reads [1].
int pipe_ends[2] = {-1, -1};

void handler(int signal)
{
    const unsigned char number = static_cast<unsigned char>(signal);
    // Only async-signal-safe calls here; a full socket drops the byte (one suffices).
    [[maybe_unused]] const ssize_t written = ::write(pipe_ends[0], &number, 1);
}

void setHandler(int signal, void (*function)(int))
{
    struct sigaction action {};
    action.sa_handler = function;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipe_ends) != 0) {
        std::perror("Signals to end the program cannot be watched");
        return;
    }
    ::fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
    notifier = new QSocketNotifier(pipe_ends[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    setHandler(SIGTERM, handler);
    setHandler(SIGHUP, handler);
}

TerminationSignals::~TerminationSignals()
{
    if (pipe_ends[0] < 0)
        return;
    setHandler(SIGTERM, SIG_DFL);
    setHandler(SIGHUP, SIG_DFL);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    pipe_ends[0] = pipe_ends[1] = -1;
}

void TerminationSignals::readSignal()
{
    unsigned char number = 0;
    if (::read(pipe_ends[1], &number, 1) != 1 || delivered)
        return;
    delivered = true;
    Q_EMIT received(number);
}
