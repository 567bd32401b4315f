// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FramePart.h"

#include <opencv2/core.hpp>

#include <span>
#include <vector>

namespace nembra {

// JPEG pictures through libjpeg-turbo.
//
// decodeJpeg gives the pixels OpenCV's JPEG reader gives for a colour picture (libjpeg's
// accurate integer transform and smooth upsampling, blue-green-red out of the library, CMYK
// converted as OpenCV converts it, the orientation of the first APP1 segment applied),
// except that a grey picture stays one channel. Throws InputError when libjpeg refuses the
// data.
//
// With a part (MediaInput::part) of a grey or colour picture without an orientation, only the
// rows and columns about the part are decoded, through libjpeg-turbo's partial decoding, and
// the decoding stops below it: the part's pixels as above, the rest of the picture undefined.
cv::Mat decodeJpeg(std::span<const unsigned char> bytes, const FramePart& part = {});

// A baseline JPEG of an 8-bit blue-green-red picture at `quality` (1 to 100), encoded as
// OpenCV's writer encodes it at that quality. Throws std::runtime_error when it cannot be.
std::vector<unsigned char> encodeJpeg(const cv::Mat& picture, int quality);

} // namespace nembra
