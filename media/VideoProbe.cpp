// SPDX-License-Identifier: GPL-3.0-or-later
#include "VideoProbe.h"

#include "VideoModule.h"

namespace nembra {

std::optional<VideoFacts> probeVideo(const std::string& path)
{
    return videoModule().probe(path);
}

} // namespace nembra
