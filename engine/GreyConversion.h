// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

namespace nembra {

// The grey picture every frame enters analysis as: OpenCV's RGB-to-grey weights
// applied to the frame exactly as it was decoded (blue, green, red order), so 0.299
// falls on the blue channel, 0.587 on green and 0.114 on red. A grey frame is
// returned as it is (shared); a four-channel frame drops its alpha channel first.
// Throws EngineError for an empty frame or one that is not 8-bit.
cv::Mat toGrey(const cv::Mat& decoded);

} // namespace nembra
