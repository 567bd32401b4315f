// SPDX-License-Identifier: GPL-3.0-or-later
// The video module's entry: the one name the media layer looks up once it has loaded the
// module.
#include "VideoModule.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdlib>

namespace nembra {

VideoDecoder* openWithFfmpeg(const std::string& path, int threads, std::string& error);
std::optional<VideoFacts> probeWithFfmpeg(const std::string& path);

} // namespace nembra

extern "C" __attribute__((visibility("default"))) const nembra::VideoModule* nembra_video_module()
{
    // FFmpeg's own messages would mix with the programs' output; every failure is reported
    // by the program in its own words. NEMBRA_FFMPEG_LOGLEVEL (FFmpeg's numbers) shows them.
    const char* level = std::getenv("NEMBRA_FFMPEG_LOGLEVEL");
    av_log_set_level(level ? std::atoi(level) : AV_LOG_QUIET);
    static const nembra::VideoModule module{nembra::openWithFfmpeg, nembra::probeWithFfmpeg};
    return &module;
}
