// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FramePart.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace nembra {

// Reading still pictures, shared by the application and the command line. Every refusal is
// an InputError whose text says why without naming the file ("no such file", "is a folder",
// "is empty", "not a PNG, JPEG, BMP or TIFF picture", ...), so the caller can put the file in
// front.

// Pictures, and the frames of videos, sequences and stacks, larger than this are refused
// before they are decoded: one such frame and the copies its analysis makes already take
// gigabytes.
inline constexpr std::int64_t kMaxPicturePixels = 100'000'000;

// Throws the refusal of a frame of width x height pixels when it is above kMaxPicturePixels:
// "<subject> W x H pixels, more than the 100 megapixels that are read", the subject being
// for instance "the picture is" or "the video's frames are".
void checkPixelLimit(std::int64_t width, std::int64_t height, const std::string& subject);

// Width and height as a PNG (IHDR), JPEG (first start-of-frame marker), BMP (its bitmap
// header) or TIFF (its first page's directory) header states them, whatever the file's name
// says; nothing when the bytes are none of these or the header is cut short.
std::optional<cv::Size> pictureSize(std::span<const unsigned char> bytes);

// Decodes a PNG, JPEG, BMP or TIFF picture (a TIFF's first page) as the program holds
// frames: blue-green-red as OpenCV's readers give colour (alpha dropped), or one channel for
// grey pictures (whose three equal channels would give the same grey); 8-bit, and 16-bit when
// the picture has more than 8 bits per sample. PNG through libpng, JPEG through
// libjpeg-turbo, TIFF through libtiff, BMP here. Refuses other formats, pictures above kMaxPicturePixels, data without its end
// (a cut-off JPEG decodes to a picture whose lower part is invented, a cut-off BMP to one
// whose rows are missing) and undecodable data. With a part (MediaInput::part), PNG and JPEG
// pictures are decoded as far as the part needs, the rest of the picture left undefined.
cv::Mat decodePicture(std::span<const unsigned char> bytes, const FramePart& part = {});

// Throws unless `path` names an existing, readable, non-empty regular file.
void checkReadableFile(const std::string& path);

// checkReadableFile, then reads the whole file and decodes it with decodePicture.
cv::Mat readImageFile(const std::string& path, const FramePart& part = {});

} // namespace nembra
