// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

namespace nembra {

// The grey picture every frame enters analysis as: OpenCV's RGB-to-grey weights
// applied to the frame exactly as it was decoded (blue, green, red order), so 0.299
// falls on the blue channel, 0.587 on green and 0.114 on red. A grey frame is
// returned as it is (shared); a four-channel frame drops its alpha channel first. 16-bit
// frames stay 16-bit (a grey level of 257 x v is the 8-bit level v).
// Throws EngineError for an empty frame or one that is neither 8- nor 16-bit.
cv::Mat toGrey(const cv::Mat& decoded);

// A 16-bit frame that holds an 8-bit picture, as that 8-bit picture: every level a multiple
// of 257 (v widened to the full 16-bit range, as most programs save 8 bits at 16) or of 256
// (v shifted up by 8 bits). Such a frame has nothing beyond 8 bits, and measured at 8 bits
// it gives exactly the results of its 8-bit reduction; the 16-bit measurement, which keeps
// the fractions its blur produces, would round them elsewhere. Any other frame is returned
// as it is (shared). Decides on the whole frame, every channel included.
cv::Mat reducedIfEightBit(const cv::Mat& frame);

} // namespace nembra
