// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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
cv::Mat decodePng(std::span<const unsigned char> bytes);

// A PNG file of an 8- or 16-bit picture of 1 (grey), 3 (blue-green-red) or 4 (with alpha)
// channels, compressed at zlib's `level` (0 to 9). Throws std::runtime_error when it cannot
// be encoded.
std::vector<unsigned char> encodePng(const cv::Mat& picture, int level = 1);

} // namespace nembra
