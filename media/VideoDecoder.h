// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace nembra {

// A video's first video stream decoded by FFmpeg (libavformat, libavcodec, libswscale) with
// its decoder's own threads, frame by frame as OpenCV's FFmpeg reader decodes it: the same
// frame count and rate, the frames converted to blue-green-red by the same swscale call (the
// decoder's own pixel format, bicubic flags, the coded size, no colour-range setting), the same
// frame numbers after a seek. The code that calls FFmpeg is a module of its own
// (libnembra_video.so), loaded when the first video is opened, so that a program that reads
// no video loads none of FFmpeg's libraries.
//
// Threading: a decoder belongs to one thread at a time; decoders of one file on several
// threads are independent.
class VideoDecoder {
public:
    struct Stream {
        int width = 0;
        int height = 0;
        double fps = 0.0;              // as OpenCV reports it: the average rate, else a guess
        std::int64_t frameCount = 0;   // the container's count, else duration x rate
        bool intraOnly = false;        // every frame is a picture of its own (FFmpeg's codec list)
        int fourcc = 0;                // the container's four-character code of the codec
    };

    // Opens a file; nothing and `error` when FFmpeg cannot open it as a video. `threads` is
    // the decoder's thread count (0: FFmpeg's choice, one per processor).
    static std::unique_ptr<VideoDecoder> open(const std::string& path, int threads, std::string& error);
    virtual ~VideoDecoder() = default;

    virtual const Stream& stream() const = 0;
    // Decodes the next frame without converting it; false at the end or when it cannot be.
    virtual bool grab() = 0;
    // The frame grabbed last, converted to 8-bit blue-green-red and written into `frame`
    // (reallocated unless it has the size and type already, and room for the coded rows
    // below the frame's, which the conversion writes into).
    bool retrieve(cv::Mat& frame) { return retrievePart(frame, std::nullopt); }
    // The same for the part `part` of the frame alone: a block of rows and columns about it
    // is converted, the rest of the frame is left undefined. The part's pixels are those of
    // the whole conversion.
    virtual bool retrievePart(cv::Mat& frame, const std::optional<cv::Rect>& part) = 0;
    bool read(cv::Mat& frame, const std::optional<cv::Rect>& part = std::nullopt)
    {
        return grab() && retrievePart(frame, part);
    }
    // Moves so that the next grab gives frame `index`: to a key frame before it by the time
    // stamps and on by decoding. Returns the frame number now reached (`index` unless the
    // stream's time stamps do not lead there).
    virtual std::int64_t seek(std::int64_t index) = 0;
    // The number of the frame the next grab gives.
    virtual std::int64_t position() const = 0;
    // The time stamp of the frame grabbed last, in seconds from the stream's start; nothing
    // before the first grab or when the frame has none.
    virtual std::optional<double> timestamp() const = 0;
};

} // namespace nembra
