// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

#include <span>

namespace nembra {

// A picture's EXIF orientation (1 to 8, the value of tag 0x0112 in the first directory of
// the TIFF-structured EXIF data), or 1 (as stored) when the data holds none or is damaged.
int exifOrientation(std::span<const unsigned char> tiffData);

// Turns or mirrors a decoded picture so that it stands as its EXIF orientation says, as
// OpenCV's readers do: 2 mirrors it left to right, 3 turns it half round, 4 mirrors it top to
// bottom, 5 to 8 transpose it first.
void applyExifOrientation(cv::Mat& picture, int orientation);

} // namespace nembra
