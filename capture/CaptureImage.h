// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core/mat.hpp>

namespace nembra {

// A camera frame in the colour space of a capture: as captured, or its grey (the engine's
// grey conversion of the frame as captured) in three equal channels, as photos, recorded
// frames and the live picture take it. Throws cv::Exception for a frame that cannot be
// converted.
cv::Mat captureImage(const cv::Mat& frame, bool greyscale);

} // namespace nembra
