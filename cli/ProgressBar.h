// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <string>

namespace nembra::cli {

// A one-line progress bar on standard error, redrawn at most ten times a second. It is
// drawn only when standard error is a terminal and `allowed` (off when the results
// themselves go to that terminal).
class ProgressBar {
public:
    explicit ProgressBar(bool allowed);
    ~ProgressBar() { clear(); }

    // A new input of `total` frames (0 when unknown).
    void start(const std::string& name, int total);
    void step();
    // Removes the bar, so that a message can be printed on a clean line.
    void clear();

private:
    void draw(bool force);

    bool enabled_;
    bool shown_ = false;
    std::string name_;
    int total_ = 0;
    int done_ = 0;
    std::chrono::steady_clock::time_point lastDraw_{};
};

} // namespace nembra::cli
