// SPDX-License-Identifier: GPL-3.0-or-later
// The video decoder over FFmpeg, in the video module. Its reading follows OpenCV's FFmpeg
// reader step by step where that decides what comes out (which packets are decoded, how a
// frame's number follows from its time stamp, how a seek finds its frame, the conversion to
// blue-green-red), so that the frames and their numbers are those OpenCV gave.
#include "VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace nembra {

namespace {

constexpr double kEpsilon = 0.000025;
// Packets of other streams, and failed decodes, read past before a grab gives up.
constexpr int kReadAttempts = 4096;
constexpr int kDecodeAttempts = 64;

double ratio(AVRational r)
{
    return r.num == 0 || r.den == 0 ? 0.0 : static_cast<double>(r.num) / r.den;
}

class FfmpegVideoDecoder final : public VideoDecoder {
public:
    ~FfmpegVideoDecoder() override
    {
        sws_freeContext(convert_);
        av_frame_free(&converted_);
        av_frame_free(&picture_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
        avformat_close_input(&format_);
    }

    bool open(const std::string& path, int threads, std::string& error)
    {
        if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) != 0) {
            error = "FFmpeg cannot open it";
            return false;
        }
        if (avformat_find_stream_info(format_, nullptr) < 0) {
            error = "FFmpeg finds no stream in it";
            return false;
        }
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            AVStream* stream = format_->streams[i];
            const AVCodecParameters* parameters = stream->codecpar;
            if (parameters->codec_type != AVMEDIA_TYPE_VIDEO)
                continue;
            const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
            if (!codec)
                continue;
            context_ = avcodec_alloc_context3(codec);
            if (!context_)
                break;
            context_->thread_count = threads;
            avcodec_parameters_to_context(context_, parameters);
            if (avcodec_open2(context_, codec, nullptr) < 0) {
                avcodec_free_context(&context_);
                continue;
            }
            // The decoder may alter the size (vp6f does); the stream's counts.
            if (parameters->width && context_->width != parameters->width)
                context_->width = parameters->width;
            if (parameters->height && context_->height != parameters->height)
                context_->height = parameters->height;
            video_ = stream;
            index_ = static_cast<int>(i);
            break;
        }
        if (!video_) {
            error = "it holds no video stream FFmpeg can decode";
            return false;
        }
        picture_ = av_frame_alloc();
        converted_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!picture_ || !converted_ || !packet_) {
            error = "FFmpeg's decoder cannot be set up";
            return false;
        }
        stream_.width = context_->width;
        stream_.height = context_->height;
        stream_.fps = fps();
        stream_.frameCount = totalFrames();
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(video_->codecpar->codec_id);
        stream_.intraOnly = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
        stream_.fourcc = static_cast<int>(video_->codecpar->codec_tag);
        return true;
    }

    const Stream& stream() const override { return stream_; }

    bool grab() override
    {
        bool valid = avcodec_receive_frame(context_, picture_) >= 0;
        pts_ = AV_NOPTS_VALUE;
        int reads = 0, decodes = 0;
        while (!valid) {
            av_packet_unref(packet_);
            const int read = av_read_frame(format_, packet_);
            if (read == AVERROR(EAGAIN))
                continue;
            if (read == AVERROR_EOF) {
                // Flush the frames the decoder still holds.
                packet_->data = nullptr;
                packet_->size = 0;
                packet_->stream_index = index_;
            } else if (read < 0) {
                break;
            }
            if (packet_->stream_index != index_) {
                av_packet_unref(packet_);
                if (++reads > kReadAttempts)
                    break;
                continue;
            }
            if (avcodec_send_packet(context_, read == AVERROR_EOF ? nullptr : packet_) < 0)
                break;
            const int decoded = avcodec_receive_frame(context_, picture_);
            if (decoded >= 0)
                valid = true;
            else if (decoded == AVERROR(EAGAIN))
                continue;
            else if (++decodes > kDecodeAttempts)
                break;
        }
        if (!valid)
            return false;
        const std::int64_t best = picture_->best_effort_timestamp;
        pts_ = best != AV_NOPTS_VALUE && best != 0 ? best : picture_->pkt_dts;
        ++frame_;
        if (first_ < 0)
            first_ = frameNumberAt(pts_);
        return true;
    }

    bool retrieve(cv::Mat& frame) override
    {
        if (!picture_->data[0])
            return false;
        // OpenCV converts at the coded size into a buffer of its own and hands out the
        // stream's size of it.
        const int codedWidth = context_->coded_width, codedHeight = context_->coded_height;
        if (!convert_ || converted_->width != codedWidth || converted_->height != codedHeight
            || format_of_converted_ != picture_->format) {
            convert_ = sws_getCachedContext(convert_, codedWidth, codedHeight,
                                            static_cast<AVPixelFormat>(picture_->format), codedWidth, codedHeight,
                                            AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (!convert_)
                return false;
            av_frame_unref(converted_);
            converted_->format = AV_PIX_FMT_BGR24;
            converted_->width = codedWidth;
            converted_->height = codedHeight;
            if (av_frame_get_buffer(converted_, 32) != 0)
                return false;
            format_of_converted_ = picture_->format;
        }
        sws_scale(convert_, picture_->data, picture_->linesize, 0, picture_->height, converted_->data,
                  converted_->linesize);
        const int width = std::min(stream_.width, codedWidth), height = std::min(stream_.height, codedHeight);
        frame.create(height, width, CV_8UC3);
        const cv::Mat out(height, width, CV_8UC3, converted_->data[0], static_cast<std::size_t>(converted_->linesize[0]));
        out.copyTo(frame);
        return true;
    }

    std::int64_t seek(std::int64_t target) override
    {
        target = std::min(target, totalFrames());
        int delta = 16;
        // The first frame's number is what the others are counted from.
        if (first_ < 0 && totalFrames() > 1)
            grab();
        while (true) {
            const std::int64_t from = std::max<std::int64_t>(target - delta, 0);
            const double seconds = static_cast<double>(from) / fps();
            std::int64_t stamp = video_->start_time;
            stamp += static_cast<std::int64_t>(seconds / ratio(video_->time_base) + 0.5);
            if (totalFrames() > 1)
                av_seek_frame(format_, index_, stamp, AVSEEK_FLAG_BACKWARD);
            avcodec_flush_buffers(context_);
            if (target <= 0) {
                frame_ = 0;
                pts_ = AV_NOPTS_VALUE;
                return frame_;
            }
            grab();
            if (target == 1) {
                frame_ = 1;
                return frame_;
            }
            frame_ = frameNumberAt(pts_) - first_;
            if (frame_ < 0 || frame_ > target - 1) {
                if (from == 0 || delta >= INT_MAX / 4)
                    return frame_;
                delta = delta < 16 ? delta * 2 : delta * 3 / 2;
                continue;
            }
            while (frame_ < target - 1)
                if (!grab())
                    break;
            ++frame_;
            return frame_;
        }
    }

    std::int64_t position() const override { return frame_; }

    std::optional<double> timestamp() const override
    {
        if (pts_ == AV_NOPTS_VALUE)
            return std::nullopt;
        return secondsAt(pts_);
    }

private:
    double fps() const
    {
        double rate = ratio(video_->avg_frame_rate);
        if (rate < kEpsilon)
            rate = ratio(av_guess_frame_rate(format_, video_, nullptr));
        if (rate < kEpsilon)
            rate = 1.0 / ratio(video_->time_base);
        return rate;
    }
    double durationSeconds() const
    {
        double seconds = static_cast<double>(format_->duration) / AV_TIME_BASE;
        if (seconds < kEpsilon)
            seconds = static_cast<double>(video_->duration) * ratio(video_->time_base);
        return seconds;
    }
    std::int64_t totalFrames() const
    {
        std::int64_t frames = video_->nb_frames;
        if (frames == 0)
            frames = static_cast<std::int64_t>(std::floor(durationSeconds() * fps() + 0.5));
        return frames;
    }
    double secondsAt(std::int64_t pts) const
    {
        return static_cast<double>(pts - video_->start_time) * ratio(video_->time_base);
    }
    std::int64_t frameNumberAt(std::int64_t pts) const
    {
        return static_cast<std::int64_t>(fps() * secondsAt(pts) + 0.5);
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVStream* video_ = nullptr;
    int index_ = -1;
    AVFrame* picture_ = nullptr;
    AVFrame* converted_ = nullptr;
    int format_of_converted_ = AV_PIX_FMT_NONE;
    AVPacket* packet_ = nullptr;
    SwsContext* convert_ = nullptr;
    Stream stream_;
    std::int64_t pts_ = AV_NOPTS_VALUE;
    std::int64_t first_ = -1;
    std::int64_t frame_ = 0;
};

} // namespace

VideoDecoder* openWithFfmpeg(const std::string& path, int threads, std::string& error)
{
    auto decoder = std::make_unique<FfmpegVideoDecoder>();
    if (!decoder->open(path, threads, error))
        return nullptr;
    return decoder.release();
}

} // namespace nembra
