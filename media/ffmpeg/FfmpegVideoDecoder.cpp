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
#include <libavutil/pixdesc.h>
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
        sws_freeContext(whole_.context);
        sws_freeContext(part_.context);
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

    bool grab() override { return next(true); }

    bool retrievePart(cv::Mat& frame, const std::optional<cv::Rect>& part) override
    {
        if (!picture_->data[0])
            return false;
        // OpenCV converts at the coded size into a buffer of its own and hands out the
        // stream's size of it.
        const int codedWidth = context_->coded_width, codedHeight = context_->coded_height;
        const int width = std::min(stream_.width, codedWidth), height = std::min(stream_.height, codedHeight);
        const auto format = static_cast<AVPixelFormat>(picture_->format);
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
        cv::Rect block(0, 0, codedWidth, codedHeight);
        const bool partial = part && !part->empty() && blockOf(descriptor, block.size(), *part, block);
        SwsContext* convert = converter(partial ? part_ : whole_, format, block.width, block.height);
        if (!convert)
            return false;
        // The source's planes from the block's first row and column.
        const uint8_t* from[4] = {};
        for (int plane = 0; plane < 4 && picture_->data[plane]; ++plane) {
            int component = 0;
            while (component + 1 < descriptor->nb_components && descriptor->comp[component].plane != plane)
                ++component;
            const bool chroma = (component == 1 || component == 2) && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB);
            const std::ptrdiff_t row = block.y >> (chroma ? descriptor->log2_chroma_h : 0);
            const std::ptrdiff_t column = block.x >> (chroma ? descriptor->log2_chroma_w : 0);
            from[plane] = picture_->data[plane] + row * picture_->linesize[plane] + column * descriptor->comp[component].step;
        }

        // Converted straight into the frame when its rows lie as OpenCV's buffer's do (no
        // padding, the coded width), the coded rows below the frame's in the same buffer;
        // else into a buffer of the coded size, whose pixels are copied.
        const std::size_t step = static_cast<std::size_t>(codedWidth) * 3;
        if (codedWidth == width && step % kStrideAlign == 0) {
            const std::ptrdiff_t room = frame.datalimit - frame.data;
            if (frame.type() != CV_8UC3 || frame.cols != width || frame.rows != height || !frame.isContinuous()
                || room < static_cast<std::ptrdiff_t>(step) * codedHeight) {
                const cv::Mat buffer(codedHeight, width, CV_8UC3);
                frame = buffer.rowRange(0, height);
            }
            uint8_t* to[4] = {frame.data + static_cast<std::ptrdiff_t>(block.y) * static_cast<std::ptrdiff_t>(step)
                              + static_cast<std::ptrdiff_t>(block.x) * 3};
            const int toStride[4] = {static_cast<int>(step)};
            sws_scale(convert, from, picture_->linesize, 0, block.height, to, toStride);
            return true;
        }
        if (!converted_->data[0] || converted_->width != codedWidth || converted_->height != codedHeight) {
            av_frame_unref(converted_);
            converted_->format = AV_PIX_FMT_BGR24;
            converted_->width = codedWidth;
            converted_->height = codedHeight;
            if (av_frame_get_buffer(converted_, kStrideAlign) != 0)
                return false;
        }
        const std::ptrdiff_t stride = converted_->linesize[0];
        uint8_t* to[4] = {converted_->data[0] + block.y * stride + static_cast<std::ptrdiff_t>(block.x) * 3};
        sws_scale(convert, from, picture_->linesize, 0, block.height, to, converted_->linesize);
        frame.create(height, width, CV_8UC3);
        const cv::Rect shown = block & cv::Rect(0, 0, width, height);
        if (!shown.empty()) {
            const cv::Mat out(codedHeight, codedWidth, CV_8UC3, converted_->data[0], static_cast<std::size_t>(stride));
            out(shown).copyTo(frame(shown));
        }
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
            // In an intra-only stream decoded without delay each key packet gives one frame
            // by itself: the frames before the one sought are counted by their packets, as
            // decoding them would count them, without decoding them. (A packet damaged
            // without being flagged so counts, where its failed decoding would not.)
            const bool alone = stream_.intraOnly && context_->has_b_frames == 0
                               && !(context_->active_thread_type & FF_THREAD_FRAME);
            while (frame_ < target - 1)
                if (!next(!alone))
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
    // The next frame: decoded (`decode`), or, for a packet that holds a whole frame by
    // itself (see seek), counted by its packet alone. A packet flagged corrupt or empty is
    // decoded in any case, as its decoding may give no frame and so count none.
    bool next(bool decode)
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
            if (!decode && read >= 0 && packet_->size > 0 && (packet_->flags & AV_PKT_FLAG_KEY)
                && !(packet_->flags & (AV_PKT_FLAG_CORRUPT | AV_PKT_FLAG_DISCARD))) {
                pts_ = packet_->pts != AV_NOPTS_VALUE && packet_->pts != 0 ? packet_->pts : packet_->dts;
                av_packet_unref(packet_);
                ++frame_;
                return true;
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

    // A conversion context for pictures of one format, width and height.
    struct Converter {
        SwsContext* context = nullptr;
        int format = AV_PIX_FMT_NONE;
        int width = 0;
        int height = 0;
    };

    // The swscale call OpenCV makes (the decoder's pixel format to blue-green-red, bicubic,
    // no scaling), for pictures of `height` rows.
    static SwsContext* converter(Converter& converter, AVPixelFormat format, int width, int height)
    {
        if (!converter.context || converter.format != format || converter.width != width
            || converter.height != height) {
            converter.context = sws_getCachedContext(converter.context, width, height, format, width, height,
                                                     AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
            converter.format = format;
            converter.width = width;
            converter.height = height;
        }
        return converter.context;
    }

    // The block of the coded picture converted for `part`: the part with margins that hold
    // the chroma the conversion's filters read (vertically; horizontally when it interpolates
    // chroma across the row), cut at whole chroma rows and row pairs (the 4:2:0 conversions
    // go two rows at a time) and at columns of 16 (the conversions' vector steps), so that the
    // filters meet every pixel of the block as they meet it in the whole picture. False (the
    // whole picture) for a picture whose chroma rows or columns of 16 do not divide it evenly,
    // whose filters would then be placed otherwise, and for formats with a palette or bits
    // packed.
    static bool blockOf(const AVPixFmtDescriptor* descriptor, cv::Size coded, const cv::Rect& part, cv::Rect& block)
    {
        if (!descriptor || (descriptor->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)))
            return false;
        const int rowUnit = 2 << descriptor->log2_chroma_h, rowMargin = 8 << descriptor->log2_chroma_h;
        const int columnUnit = std::max(16, 2 << descriptor->log2_chroma_w), columnMargin = 8 << descriptor->log2_chroma_w;
        if (coded.height % rowUnit != 0 || part.x < 0 || part.y < 0 || part.x + part.width > coded.width
            || part.y + part.height > coded.height)
            return false;
        const auto cut = [](int from, int to, int extent, int unit, int margin, int& start, int& length) {
            start = std::max(0, from - margin) / unit * unit;
            length = std::min(extent, (to + margin + unit - 1) / unit * unit) - start;
        };
        cut(part.y, part.y + part.height, coded.height, rowUnit, rowMargin, block.y, block.height);
        if (coded.width % columnUnit == 0)
            cut(part.x, part.x + part.width, coded.width, columnUnit, columnMargin, block.x, block.width);
        else
            block.x = 0, block.width = coded.width;
        return true;
    }

    // Rows of OpenCV's conversion buffer (av_frame_get_buffer's alignment) are padded to this.
    static constexpr int kStrideAlign = 32;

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
    AVFrame* converted_ = nullptr; // OpenCV's buffer, for frames that cannot be converted into
    AVPacket* packet_ = nullptr;
    Converter whole_, part_;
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
