// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

#include <span>

namespace nembra {

// Windows bitmaps, decoded here: palettes of 1, 4 and 8 bits (uncompressed, and 4- and 8-bit
// run-length data), 16-bit 5-5-5 and 5-6-5 pixels, 24 and 32 bits (alpha dropped), stored
// bottom-up or top-down, with the old 12-byte header or an info header of 40 bytes or more.
// The pixels are those OpenCV's bitmap reader gives for a colour picture, in blue-green-red
// order, except that a picture whose palette is all grey stays one channel. Throws InputError
// for anything else and for data that ends early.
cv::Mat decodeBmp(std::span<const unsigned char> bytes);

} // namespace nembra
