// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

// How a 16-bit frame is shown on an 8-bit screen: the grey levels of a window, its middle
// (level) and its width, spread over the screen's 256 levels; below it black, above it
// white. The measurement never sees this: it works on the 16-bit frame itself.
struct DisplayWindow {
    double level = 0.0;
    double width = 1.0;
};

// The window from the frame's own levels: from the 0.5th to the 99.5th percentile, so
// that a few hot or dead pixels do not flatten the picture; at least one level wide.
DisplayWindow automaticWindow(const cv::Mat& frame);

// The frame as the screen shows it: an 8-bit frame as it is (shared), a 16-bit one
// through its automatic window.
cv::Mat forDisplay(const cv::Mat& frame);
