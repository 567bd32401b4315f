// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nembra {

// What a video's container says before any frame is decoded, read with FFmpeg's demuxer
// alone (no decoder runs, nothing is allocated for frames): the size of its first video
// stream's frames as the container gives it, how many frames its index lists, and for
// 16-bit grey streams how many of the bits are used.
struct VideoFacts {
    std::string container;          // FFmpeg's name for it: "avi", "cine", "matroska,webm", ...
    int width = 0;                  // 0 when the container does not say
    int height = 0;
    std::int64_t indexedFrames = 0; // frames of the stream in the container's index; 0 without
    bool sixteenBitGrey = false;    // frames of 16-bit grey samples
    int significantBits = 0;        // of those samples, when the container says (0 otherwise)
};

// The facts of a file, or nothing when FFmpeg cannot open it or it has no video stream.
std::optional<VideoFacts> probeVideo(const std::string& path);

} // namespace nembra
