// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// While it lives, files this process writes cannot grow past `bytes`, as on a full disk:
// a write beyond the limit fails with an error instead of ending the process (SIGXFSZ is
// ignored meanwhile). Works for root as well, unlike a read-only folder.

#include <sys/resource.h>

#include <csignal>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : previous_handler(std::signal(SIGXFSZ, SIG_IGN))
    {
        active = getrlimit(RLIMIT_FSIZE, &saved) == 0;
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        active = active && setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        if (active)
            setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the limit is in force.
    bool isActive() const { return active; }

private:
    void (*previous_handler)(int);
    rlimit saved{};
    bool active = false;
};
