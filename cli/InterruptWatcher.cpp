// SPDX-License-Identifier: GPL-3.0-or-later
#include "InterruptWatcher.h"

#include <stdexcept>

namespace nembra::cli {

namespace {

// Wakes the watching thread when the watcher goes.
constexpr int kWake = SIGUSR2;

} // namespace

// Blocks the signals before starting the thread, which inherits the mask: sigwait() needs them
// blocked, or their usual action could strike first. The old mask and SIGPIPE action are kept for
// the destructor.
InterruptWatcher::InterruptWatcher()
{
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGHUP);
    sigaddset(&signals_, kWake);
    pthread_sigmask(SIG_BLOCK, &signals_, &previousMask_);
    previousPipeAction_ = std::signal(SIGPIPE, SIG_IGN);
    const int failed = pthread_create(
        &thread_, nullptr,
        [](void* self) -> void* {
            static_cast<InterruptWatcher*>(self)->watch();
            return nullptr;
        },
        this);
    // The destructor does not run when a constructor throws, so the changes are undone here.
    if (failed) {
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        std::signal(SIGPIPE, previousPipeAction_);
        throw std::runtime_error("cannot start the thread that watches for Ctrl+C");
    }
}

// Sets closing_ before waking the thread; otherwise watch() would ignore the wake and the join
// would never end. The mask belongs to a thread, so destroy the watcher on the thread that built
// it.
InterruptWatcher::~InterruptWatcher()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    pthread_kill(thread_, kWake);
    pthread_join(thread_, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    std::signal(SIGPIPE, previousPipeAction_);
}

void InterruptWatcher::onInterrupt(std::function<void()> handler)
{
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    // In this case the handler runs on the caller's thread, not the watching one.
    if (interrupted_ && handler_)
        handler_();
}

bool InterruptWatcher::interrupted() const
{
    std::lock_guard lock(mutex_);
    return interrupted_;
}

void InterruptWatcher::watch()
{
    pthread_setname_np(pthread_self(), "nembra-signals");
    while (true) {
        int number = 0;
        if (sigwait(&signals_, &number) != 0)
            continue;
        std::unique_lock lock(mutex_);
        if (number == kWake) {
            if (closing_)
                return;
            continue; // not ours
        }
        // Any of the three counts as the second: SIGINT followed by SIGTERM ends the program.
        if (interrupted_) {
            // The second one: the default action, now.
            lock.unlock();
            std::signal(number, SIG_DFL);
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, number);
            // This thread inherited the block, so without lifting it the raised signal would stay
            // pending.
            pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            raise(number);
            return;
        }
        interrupted_ = true;
        if (handler_)
            handler_();
    }
}

} // namespace nembra::cli
