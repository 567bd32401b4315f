// SPDX-License-Identifier: GPL-3.0-or-later
// The picture reader shared by the application and the command line, over arbitrary file
// contents: header parsing, the size limit and decoding, of the whole picture and of a part
// of it (the first input byte places the part, as the measurement's ROI would).

#include "ImageFile.h"
#include "InputError.h"

#include <algorithm>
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
    if (size == 0)
        return 0;
    // A part from the first byte: its corner and size as eighths of the picture.
    const unsigned place = data[0];
    const nembra::FramePart part = [place](cv::Size frame, int) -> std::optional<cv::Rect> {
        const int x = frame.width * static_cast<int>(place & 3u) / 8, y = frame.height * static_cast<int>((place >> 2) & 3u) / 8;
        const int w = std::max(1, frame.width * static_cast<int>(1 + ((place >> 4) & 3u)) / 8);
        const int h = std::max(1, frame.height * static_cast<int>(1 + ((place >> 6) & 3u)) / 8);
        return cv::Rect(x, y, w, h) & cv::Rect(0, 0, frame.width, frame.height);
    };
    try {
        const cv::Mat picture = nembra::decodePicture(bytes, part);
        const int type = picture.type();
        const bool held = type == CV_8UC3 || type == CV_16UC3 || type == CV_8UC1 || type == CV_16UC1;
        if (!stated || !held || static_cast<std::int64_t>(picture.rows) * picture.cols > nembra::kMaxPicturePixels)
            __builtin_trap();
    } catch (const nembra::InputError&) {
    }
    return 0;
}
