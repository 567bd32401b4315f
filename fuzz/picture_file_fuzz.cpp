// SPDX-License-Identifier: GPL-3.0-or-later
// The picture reader shared by the application and the command line, over arbitrary file
// contents: header parsing, the size limit and decoding.

#include "ImageFile.h"
#include "InputError.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const unsigned char> bytes(data, size);
    const auto stated = nembra::pictureSize(bytes);
    try {
        const cv::Mat picture = nembra::decodePicture(bytes);
        // Only pictures with a readable header within the limit are decoded: blue-green-red
        // or (TIFF pages) grey, 8-bit or 16-bit.
        const int type = picture.type();
        const bool held = type == CV_8UC3 || type == CV_16UC3 || type == CV_8UC1 || type == CV_16UC1;
        if (!stated || !held || static_cast<std::int64_t>(picture.rows) * picture.cols > nembra::kMaxPicturePixels)
            __builtin_trap();
    } catch (const nembra::InputError&) {
    }
    return 0;
}
