// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExifOrientation.h"

#include <cstdint>

namespace nembra {

int exifOrientation(std::span<const unsigned char> tiff)
{
    if (tiff.size() < 8)
        return 1;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!little && !big)
        return 1;
    const auto number = [&](std::size_t at, int count) -> std::uint32_t {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value |= static_cast<std::uint32_t>(tiff[at + i]) << (8 * (little ? i : count - 1 - i));
        return value;
    };
    if (number(2, 2) != 42)
        return 1;
    const std::size_t directory = number(4, 4);
    if (directory > tiff.size() - 2)
        return 1;
    const std::size_t entries = number(directory, 2);
    constexpr std::uint32_t kOrientation = 0x0112, kShort = 3;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + 12 * i;
        if (entry + 12 > tiff.size())
            return 1;
        if (number(entry, 2) != kOrientation)
            continue;
        if (number(entry + 2, 2) != kShort || number(entry + 4, 4) < 1)
            return 1;
        const std::uint32_t value = number(entry + 8, 2);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

void applyExifOrientation(cv::Mat& picture, int orientation)
{
    if (orientation >= 5 && orientation <= 8)
        cv::transpose(picture, picture);
    switch (orientation) {
    case 2:
    case 6:
        cv::flip(picture, picture, 1);
        break;
    case 3:
    case 7:
        cv::flip(picture, picture, -1);
        break;
    case 4:
    case 8:
        cv::flip(picture, picture, 0);
        break;
    default:
        break;
    }
}

} // namespace nembra
