// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FramePart.h"

#include <opencv2/core.hpp>

#include <span>
#include <vector>

namespace nembra {

// PNG pictures through libpng.
//
// decodePng gives the pixels OpenCV's PNG reader gives for a colour picture of any depth
// (palettes expanded, pictures of 1, 2 or 4 bits widened to 8, alpha and transparency
// dropped, 16 bits kept, an eXIf orientation applied), in blue-green-red order, except that
// a grey picture stays one channel: its three equal channels would convert to the same grey.
// Throws InputError when libpng refuses the data.
//
// With a part (MediaInput::part), a common picture (8 or 16 bits, not interlaced, no palette
// or EXIF data) is decoded only as far as the part needs: its pixels as above, the rest of
// the picture undefined.
cv::Mat decodePng(std::span<const unsigned char> bytes, const FramePart& part = {});

// A PNG file of an 8- or 16-bit picture of 1 (grey), 3 (blue-green-red) or 4 (with alpha)
// channels, compressed at zlib's `level` (0 to 9). Throws std::runtime_error when it cannot
// be encoded.
std::vector<unsigned char> encodePng(const cv::Mat& picture, int level = 1);

} // namespace nembra
