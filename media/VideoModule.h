// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "VideoDecoder.h"
#include "VideoProbe.h"

#include <memory>
#include <optional>
#include <string>

namespace nembra {

// What the video module (libnembra_video.so, the code that calls FFmpeg) offers, found by the
// name kVideoModuleEntry once the module is loaded.
struct VideoModule {
    VideoDecoder* (*open)(const std::string& path, int threads, std::string& error);
    std::optional<VideoFacts> (*probe)(const std::string& path);
};

inline constexpr const char* kVideoModuleEntry = "nembra_video_module";

// The module, loaded at the first call: from the executable's folder (a build), else from
// the installed module folder beside it. Throws InputError when it cannot be loaded.
const VideoModule& videoModule();

} // namespace nembra
