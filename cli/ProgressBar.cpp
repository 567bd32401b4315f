// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgressBar.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace nembra::cli {

// Keeps one line on the terminal up to date by returning to its start, erasing it and writing it
// again. start() draws at once, step() counts and lets draw() drop calls that come too soon, and
// clear() wipes what is shown. Whether standard error is a terminal is asked once, here.
ProgressBar::ProgressBar(bool allowed) : enabled_(allowed && isatty(STDERR_FILENO) == 1) {}

void ProgressBar::start(const std::string& name, int total)
{
    name_ = std::filesystem::path(name).filename().string();
    total_ = total;
    done_ = 0;
    draw(true);
}

void ProgressBar::step()
{
    ++done_;
    draw(done_ == total_);
}

void ProgressBar::clear()
{
    if (enabled_ && shown_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }
}

void ProgressBar::draw(bool force)
{
    if (!enabled_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100))
        return;
    lastDraw_ = now;
    constexpr int width = 30;
    std::string bar;
    if (total_ > 0) {
        // Multiplied in 64 bits to avoid overflow, and capped at the total: 45 of 90 fills 15 of
        // 30 places.
        const int filled = static_cast<int>(static_cast<long long>(width) * std::min(done_, total_) / total_);
        bar = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] " + std::to_string(done_) + "/"
              + std::to_string(total_);
    } else {
        bar = std::to_string(done_) + " frames";
    }
    std::fprintf(stderr, "\r\033[K%s %s", bar.c_str(), name_.c_str());
    std::fflush(stderr);
    shown_ = true;
}

} // namespace nembra::cli
