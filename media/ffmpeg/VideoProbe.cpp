// SPDX-License-Identifier: GPL-3.0-or-later
#include "VideoProbe.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

namespace nembra {

std::optional<VideoFacts> probeWithFfmpeg(const std::string& path)
{
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0)
        return std::nullopt;
    struct Close {
        AVFormatContext*& context;
        ~Close() { avformat_close_input(&context); }
    } close{context};
    const AVStream* stream = nullptr;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            stream = context->streams[i];
            break;
        }
    if (!stream)
        return std::nullopt;
    VideoFacts facts;
    facts.container = context->iformat->name;
    facts.width = stream->codecpar->width;
    facts.height = stream->codecpar->height;
    facts.indexedFrames = avformat_index_get_entries_count(stream);
    const auto format = static_cast<AVPixelFormat>(stream->codecpar->format);
    facts.sixteenBitGrey = format == AV_PIX_FMT_GRAY16LE || format == AV_PIX_FMT_GRAY16BE;
    if (facts.sixteenBitGrey)
        facts.significantBits = stream->codecpar->bits_per_coded_sample;
    return facts;
}

} // namespace nembra
