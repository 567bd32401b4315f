// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <csignal>
#include <functional>
#include <mutex>
#include <pthread.h>

namespace nembra::cli {

// Turns the first SIGINT, SIGTERM or SIGHUP (the terminal closed) into a call of a handler
// on a thread of its own, so that the program can stop its work and still write what it has
// finished. A second one ends the program at once, as it would have without this.
//
// Construct it before any other thread is started: it blocks the three signals in the
// calling thread, every thread started later inherits that, and only the watching thread
// takes them. It also ignores SIGPIPE, so that a closed output pipe is a failed write the
// program can handle rather than its end. Not copyable; the handler runs on the watching
// thread.
class InterruptWatcher {
public:
    InterruptWatcher();
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

    // The handler to call on the first signal; called at once when one has already come.
    // It runs under the watcher's lock, so once this returns a replaced handler is no longer
    // running; it must be quick and must not call the watcher.
    void onInterrupt(std::function<void()> handler);
    bool interrupted() const;

private:
    void watch();

    pthread_t thread_{};
    sigset_t signals_{};
    sigset_t previousMask_{};
    void (*previousPipeAction_)(int) = SIG_DFL;
    mutable std::mutex mutex_;
    std::function<void()> handler_;
    bool interrupted_ = false;
    bool closing_ = false;
};

} // namespace nembra::cli
