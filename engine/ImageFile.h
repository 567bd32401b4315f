// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace nembra {

// Reading still pictures, shared by the application and the command line. Every refusal is
// an EngineError whose text says why without naming the file ("no such file", "is a folder",
// "is empty", "not a PNG or JPEG picture", ...), so the caller can put the file in front.

// Pictures larger than this are refused before decoding: one such frame and the copies its
// analysis makes already take gigabytes.
inline constexpr std::int64_t kMaxPicturePixels = 100'000'000;

// Width and height as a PNG (IHDR) or JPEG (first start-of-frame marker) header states them,
// whatever the file's name says; nothing when the bytes are neither or the header is cut short.
std::optional<cv::Size> pictureSize(std::span<const unsigned char> bytes);

// Decodes a PNG or JPEG picture as the application shows it: 8-bit, three channels in the
// decoder's blue-green-red order (grey pictures are expanded, alpha and 16-bit depth dropped).
// Refuses other formats, pictures above kMaxPicturePixels, data without its end marker (a
// cut-off JPEG decodes to a picture whose lower part is invented) and undecodable data.
cv::Mat decodePicture(std::span<const unsigned char> bytes);

// Throws unless `path` names an existing, readable, non-empty regular file.
void checkReadableFile(const std::string& path);

// checkReadableFile, then reads the whole file and decodes it with decodePicture.
cv::Mat readImageFile(const std::string& path);

} // namespace nembra
